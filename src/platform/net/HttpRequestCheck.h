#pragma once

#include "platform/net/HttpClient.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora
{

// Why HttpClient refuses to send the request (a method or header name that is no token, a URL that is
// not https://, a header value with a line break), or nullopt. The texts never quote the URL or a header
// value: either may carry a credential. Both clients (libcurl's, the page's Fetch) refuse the same.
std::optional<std::string> RequestRefusal(const HttpRequest& request);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

} // namespace velmora
