/*
 * Checks a request before it reaches libcurl, in the order method, URL, headers, and returns the
 * first reason to refuse it. The name checks matter because names and values are joined into raw
 * header lines.
 */
#include "platform/net/HttpRequestCheck.h"

#include <algorithm>
#include <cctype>

namespace velmora
{

namespace
{
bool IsToken(std::string_view text)
{
    // The characters RFC 9110 allows in a method or header name.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        // The cast is needed because isalnum is undefined for negative char values.
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) !=
                                                                  std::string_view::npos;
    });
}
} // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // Sizes are compared first, so std::equal cannot read past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> RequestRefusal(const HttpRequest& request)
{
    if (!IsToken(request.method))
        return "invalid request method";
    if (request.url.size() < 8 || !EqualsIgnoringCase(std::string_view(request.url).substr(0, 8), "https://"))
        return "only https:// URLs are accepted";
    for (const auto& [name, value] : request.headers)
    {
        if (!IsToken(name))
            return "invalid header name";
        // The explicit length 3 keeps the zero byte in the search set; built from the bare
        // literal, the view would stop before it.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return "header " + name + " holds a line break";
    }
    return std::nullopt;
}

} // namespace velmora
