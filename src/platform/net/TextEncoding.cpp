/*
 * Encodes text as Base64, Latin-1 or percent escapes, and finds or escapes characters that could
 * disturb a terminal. The checks and escapes for text share one strict UTF-8 decoder, which moves
 * the position only past a well-formed sequence. On failure the position stays put, so a caller
 * either gives up or handles that single byte and steps over it itself.
 */
#include "platform/net/TextEncoding.h"

#include <cstdint>
#include <optional>

namespace velmora
{

namespace
{
constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Decodes the code point starting at text[pos] and advances pos; nullopt for any malformed sequence.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& pos)
{
    // Reads without a bounds check, so pos must be below text.size().
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80)
    {
        ++pos;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        value = lead & 0x1F;
        // The smallest value that needs this length. The bytes C0 AF would decode to 0x2F, which
        // is below 0x80, and are refused as overlong.
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    }
    else
        return std::nullopt;
    // A sequence cut short by the end of the text is malformed. The subtraction cannot wrap, as
    // pos is inside the text.
    if (text.size() - pos < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i)
    {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: for C3 A9 the lead leaves 3, and (3 << 6) | 0x29
        // gives 0xE9, é.
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates would let two byte strings stand for one text.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    // Reached only on success; the callers depend on pos being unchanged after a failure.
    pos += length;
    return value;
}
bool IsControl(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

void AppendHexEscape(std::string& out, unsigned char byte)
{
    out += "\\x";
    out += HEX_DIGITS[byte >> 4];
    out += HEX_DIGITS[byte & 0x0F];
}

// \uXXXX: a bidirectional control is a character of its own, not bytes gone wrong.
void AppendCodePointEscape(std::string& out, char32_t codePoint)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += HEX_DIGITS[(codePoint >> shift) & 0x0F];
}

// Stops at the first match. A malformed byte is tested by its own value: a lone 0x9B counts as a
// C1 control, while no single byte can equal a bidirectional control.
template <typename Test> bool AnyCodePoint(std::string_view text, Test test)
{
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const auto byte = static_cast<unsigned char>(text[pos]);
        const auto codePoint = DecodeUtf8(text, pos);
        // The decoder did not move, so without this step the loop would never end.
        if (!codePoint)
            ++pos;
        if (test(codePoint.value_or(byte)))
            return true;
    }
    return false;
}
} // namespace

bool IsBidiControl(char32_t codePoint)
{
    return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

std::string Base64Encode(std::span<const unsigned char> bytes)
{
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3)
    {
        // Three bytes form 24 bits, read out as four 6-bit indexes: "Man" is 0x4D616E and becomes
        // "TWFu".
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += BASE64_ALPHABET[(group >> 18) & 0x3F];
        out += BASE64_ALPHABET[(group >> 12) & 0x3F];
        out += BASE64_ALPHABET[(group >> 6) & 0x3F];
        out += BASE64_ALPHABET[group & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0)
    {
        // One or two bytes remain, with the missing low bits zero: "M" gives "TQ==" and "Ma" gives
        // "TWE=".
        std::uint32_t group = bytes[i] << 16;
        if (rest == 2)
            group |= bytes[i + 1] << 8;
        out += BASE64_ALPHABET[(group >> 18) & 0x3F];
        out += BASE64_ALPHABET[(group >> 12) & 0x3F];
        out += rest == 2 ? BASE64_ALPHABET[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Encode(std::string_view bytes)
{
    // Viewing the bytes as unsigned keeps values from 0x80 up from turning negative when shifted.
    return Base64Encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::string Utf8ToLatin1(std::string_view utf8, bool* ok)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size())
    {
        const auto codePoint = DecodeUtf8(utf8, pos);
        if (!codePoint || *codePoint > 0xFF)
        {
            if (ok)
                *ok = false;
            // Drops what was converted so far, so a caller cannot mistake a partial result for the
            // whole text.
            return {};
        }
        // Latin-1 byte values equal the first 256 code points, so the two bytes C3 A9 become the
        // single byte E9.
        out += static_cast<char>(static_cast<unsigned char>(*codePoint));
    }
    if (ok)
        *ok = true;
    return out;
}

// Empty text counts as valid.
bool IsValidUtf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size())
    {
        if (!DecodeUtf8(text, pos))
            return false;
    }
    return true;
}

std::string UrlEncode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Fixed ASCII ranges keep the result independent of the locale.
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved)
            out += c;
        else
        {
            // Works byte by byte, so é becomes %C3%A9; a space becomes %20, not a plus sign.
            out += '%';
            out += HEX_DIGITS[byte >> 4];
            out += HEX_DIGITS[byte & 0x0F];
        }
    }
    return out;
}

bool HasControlCharacters(std::string_view text)
{
    // Line breaks and tabs count as controls too.
    return AnyCodePoint(text, IsControl);
}

bool HasBidiControls(std::string_view text)
{
    return AnyCodePoint(text, IsBidiControl);
}

std::string EscapeBidiControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
    {
        // Remembers where the sequence began, so its original bytes can be copied after the
        // decoder has moved on.
        const std::size_t start = pos;
        const auto codePoint = DecodeUtf8(text, pos);
        if (!codePoint)
            out += text[pos++];
        else if (IsBidiControl(*codePoint))
            AppendCodePointEscape(out, *codePoint);
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

std::string EscapeControlCharacters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const std::size_t start = pos;
        const auto codePoint = DecodeUtf8(text, pos);
        if (!codePoint)
        {
            // Exactly one byte is escaped and skipped; decoding resumes at the next one, so a
            // valid character after a bad byte survives.
            AppendHexEscape(out, static_cast<unsigned char>(text[pos++]));
            continue;
        }
        switch (*codePoint)
        {
        // Doubling the backslash keeps escapes unambiguous: a typed backslash and n come out as
        // \\n, while a real line break comes out as \n.
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Escapes the bytes rather than the code point, so U+0085, stored as C2 85, becomes
            // \xC2\x85.
            if (IsControl(*codePoint))
                for (std::size_t i = start; i < pos; ++i)
                    AppendHexEscape(out, static_cast<unsigned char>(text[i]));
            else if (IsBidiControl(*codePoint))
                AppendCodePointEscape(out, *codePoint);
            else
                out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

} // namespace velmora
