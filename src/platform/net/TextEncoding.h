#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velmora
{

// Standard Base64 with padding (RFC 4648 section 4), as HTTP Basic authentication needs it.
std::string Base64Encode(std::span<const unsigned char> bytes);
std::string Base64Encode(std::string_view bytes);

// Converts UTF-8 text to ISO-8859-1 bytes. *ok becomes false (and the result is empty) when the text is
// not valid UTF-8 or holds a character beyond U+00FF; ok may be null when the caller knows the text fits.
std::string Utf8ToLatin1(std::string_view utf8, bool* ok);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values beyond U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Percent-encodes everything but the unreserved characters of RFC 3986 (A-Z a-z 0-9 - . _ ~), so the
// result can stand as a query parameter value.
std::string UrlEncode(std::string_view text);

} // namespace velmora
