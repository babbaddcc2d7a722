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

// Whether the text holds a control character: C0 (U+0000 to U+001F), DEL, or C1 (U+0080 to U+009F). A
// byte that is not part of well-formed UTF-8 counts as its ISO-8859-1 character, as an 8-bit terminal
// would read it.
bool HasControlCharacters(std::string_view text);

// The bidirectional formatting controls: the marks U+061C, U+200E and U+200F, the embeddings and
// overrides U+202A to U+202E, the isolates U+2066 to U+2069. Shown, they reorder the text around them, so
// a line can read other than it is.
bool IsBidiControl(char32_t codePoint);
// Whether the well-formed UTF-8 parts of the text hold a bidirectional control.
bool HasBidiControls(std::string_view text);
// The text with each bidirectional control written as \uXXXX; everything else, malformed bytes too, is
// kept as it is.
std::string EscapeBidiControls(std::string_view text);

// The text with every control character (as above) and every byte outside well-formed UTF-8 written as
// an escape: \n, \r, \t, or \xNN for each of its bytes; a bidirectional control becomes \uXXXX and a
// backslash \\. Text from a server passes through this before it reaches the log, so it can neither
// drive the terminal, nor forge or reorder a log line.
std::string EscapeControlCharacters(std::string_view text);

} // namespace velmora
