#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora
{

using UrlParameters = std::vector<std::pair<std::string, std::string>>;

// Lower-case hex MD5 of the bytes.
std::string Md5Hex(std::string_view bytes);

// The Game Jolt Game API request URL: baseUrl (a '/' is added if missing) + endpoint + '?' + the
// parameters in the given order with URL-encoded values, then "&signature=" and the MD5 hex of that whole
// URL followed directly by the private key.
std::string GameJoltSignedUrl(std::string_view baseUrl, std::string_view endpoint, const UrlParameters& parameters,
                              std::string_view privateKey);

} // namespace velmora
