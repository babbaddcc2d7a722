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
        bool ok = !c.ok;
        EXPECT_EQ(Utf8ToLatin1(c.utf8, &ok), c.latin1);
        EXPECT_EQ(ok, c.ok);
    }
    EXPECT_EQ(Base64Encode(Utf8ToLatin1("test:123\xc2\xa3", nullptr)), "dGVzdDoxMjOj");
}

TEST(TextEncodingTest, Utf8ValidityFollowsTheStandard)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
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

TEST(TextEncodingTest, UrlEncodeKeepsOnlyUnreservedCharacters)
{
    EXPECT_EQ(UrlEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(UrlEncode("a b&c=d/e?f+g%"), "a%20b%26c%3Dd%2Fe%3Ff%2Bg%25");
    EXPECT_EQ(UrlEncode("\xc3\xbc"), "%C3%BC");
}

} // namespace
} // namespace velmora
