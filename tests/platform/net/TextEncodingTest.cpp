/*
 * Runs the text conversions of TextEncoding.h against known byte strings: Base64, UTF-8 to
 * Latin-1, UTF-8 validity, escaping of control and bidirectional characters, and URL encoding.
 * Apart from the URL checks, a test walks a local table of cases and marks the running one with
 * SCOPED_TRACE, so a failure tells which row broke. Non-ASCII input is spelled in hex escapes,
 * which keeps the tested bytes independent of the source file's encoding. The tests share no state
 * and need no order.
 */
#include "platform/net/TextEncoding.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

TEST(TextEncodingTest, Base64MatchesKnownValues)
{
    struct Case
    {
        // A std::string with an explicit length can hold the last case's leading zero byte, where
        // a plain literal would end at once. Its bytes 00 FF FE split into the six-bit values 0,
        // 15, 63 and 62, giving "AP/+", which covers both symbols of the alphabet.
        std::string input;
        const char* encoded;
    };
    // RFC 4648 section 10 test vectors plus the HTTP Basic examples of RFC 7617.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"test:123\xa3", "dGVzdDoxMjOj"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(Base64Encode(c.input), c.encoded);
    }
}

TEST(TextEncodingTest, Utf8ToLatin1ConvertsOrRefuses)
{
    struct Case
    {
        const char* name;
        std::string utf8;
        bool ok;
        // Refused input gives an empty string, just as empty input does, so only the flag tells
        // the two apart.
        std::string latin1;
    };
    const Case cases[] = {
        {"ASCII", "user:pass", true, "user:pass"},
        {"pound sign", "test:123\xc2\xa3", true, "test:123\xa3"},
        {"highest Latin-1 letter", "\xc3\xbf", true, "\xff"},
        {"empty", "", true, ""},
        {"euro sign is beyond U+00FF", "\xe2\x82\xac", false, ""},
        {"emoji", "\xf0\x9f\x98\x80", false, ""},
        {"bare continuation byte", "a\xa3", false, ""},
        {"truncated sequence", "\xc2", false, ""},
        {"overlong slash", "\xc0\xaf", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so a flag that is left unwritten fails the
        // check.
        bool ok = !c.ok;
        EXPECT_EQ(Utf8ToLatin1(c.utf8, &ok), c.latin1);
        EXPECT_EQ(ok, c.ok);
    }
    // The flag may be null. C2 A3 shrinks to the single byte A3, hence the same Base64 text as for
    // "test:123\xa3" in the first test.
    EXPECT_EQ(Base64Encode(Utf8ToLatin1("test:123\xc2\xa3", nullptr)), "dGVzdDoxMjOj");
}

TEST(TextEncodingTest, Utf8ValidityFollowsTheStandard)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    // F4 90 80 80 would decode to 0x110000, one past the last code point; ED A0 80 to U+D800, the
    // first surrogate; E0 80 AF spells the slash in three bytes where one is enough. E2 82 is a
    // euro sign without its last byte.
    const Case cases[] = {
        {"plain", true},
        {"Z\xc3\xbcrich", true},
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xf4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\xed\xa0\x80", false},     // surrogate
        {"\xe0\x80\xaf", false},     // overlong
        {"\xff", false},
        {"\xe2\x82", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(IsValidUtf8(c.text), c.valid);
    }
}

TEST(TextEncodingTest, ControlCharactersAreFoundAndEscaped)
{
    struct Case
    {
        const char* name;
        std::string text;
        // Kept apart from the escaped text because escaping reaches further than this check:
        // backslashes, stray bytes and bidirectional marks are rewritten although they count as no
        // control.
        bool hasControl;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain", "ab-cd 12", false, "ab-cd 12"},
        {"letters beyond ASCII stay", "Z\xc3\xbcrich \xe2\x82\xac", false, "Z\xc3\xbcrich \xe2\x82\xac"},
        {"terminal colour", "\x1b[31mred", true, "\\x1B[31mred"},
        {"line ends and tab", "a\r\nb\tc\n", true, "a\\r\\nb\\tc\\n"},
        {"zero byte and DEL", std::string("a\0b\x7f", 4), true, "a\\x00b\\x7F"},
        {"C1 control in UTF-8 (CSI)", "a\xc2\x9b" "31m", true, "a\\xC2\\x9B31m"},
        {"no-break space is no control", "a\xc2\xa0" "b", false, "a\xc2\xa0" "b"},
        {"8-bit CSI byte", "a\x9b" "31m", true, "a\\x9B31m"},
        {"stray byte above C1", "a\xe9", false, "a\\xE9"},
        {"a backslash cannot fake an escape", "a\\x1B", false, "a\\\\x1B"},
        {"right-to-left override", "ab\xe2\x80\xae" "dc", false, "ab\\u202Edc"},
        {"isolates and marks", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c", false,
         "\\u2066x\\u2069\\u200F\\u061C"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HasControlCharacters(c.text), c.hasControl);
        const std::string escaped = EscapeControlCharacters(c.text);
        EXPECT_EQ(escaped, c.escaped);
        // Whatever came in, the escaped text has no controls left and is valid UTF-8, even for a
        // lone byte such as E9.
        EXPECT_FALSE(HasControlCharacters(escaped));
        EXPECT_FALSE(HasBidiControls(escaped));
        EXPECT_TRUE(IsValidUtf8(escaped));
    }
}

TEST(TextEncodingTest, BidirectionalControlsAreFoundAndEscapedAlone)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool hasBidi;
        std::string escaped;
    };
    // The neighbours are U+2029 and U+202F, just outside the range U+202A to U+202E, and U+2065
    // and U+206A, just outside U+2066 to U+2069; they catch a range that is one too wide.
    const Case cases[] = {
        {"plain", "ab-cd", false, "ab-cd"},
        {"every embedding and override", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae", true,
         "\\u202A\\u202B\\u202C\\u202D\\u202E"},
        {"marks", "a\xe2\x80\x8e" "b\xd8\x9c", true, "a\\u200Eb\\u061C"},
        {"isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", true, "\\u2066\\u2067\\u2068\\u2069"},
        {"neighbours that are no controls", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", false,
         "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"other bytes are kept, broken ones too", "a\n\xff\xe2\x80\xae", true, "a\n\xff\\u202E"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HasBidiControls(c.text), c.hasBidi);
        EXPECT_EQ(EscapeBidiControls(c.text), c.escaped);
    }
}

TEST(TextEncodingTest, UrlEncodeKeepsOnlyUnreservedCharacters)
{
    EXPECT_EQ(UrlEncode("AZaz09-._~"), "AZaz09-._~");
    // A space becomes %20 and a literal plus %2B, so the two stay distinct to a reader that takes
    // a plus for a space.
    EXPECT_EQ(UrlEncode("a b&c=d/e?f+g%"), "a%20b%26c%3Dd%2Fe%3Ff%2Bg%25");
    // Encoding goes by bytes, so one two-byte letter gives two escapes.
    EXPECT_EQ(UrlEncode("\xc3\xbc"), "%C3%BC");
}

} // namespace
} // namespace velmora
