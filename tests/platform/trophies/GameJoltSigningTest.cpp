/*
 * Pins down how a signed request URL is built: Md5Hex is held to fixed digests, and
 * GameJoltSignedUrl to a URL put together by hand. The signature in that URL comes from
 * ReferenceMd5, so a mistake in Md5Hex cannot cancel itself out.
 */
#include "platform/trophies/GameJoltSigning.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>

namespace velmora
{
namespace
{

// MD5 through OpenSSL's one-shot call, a different path from the one under test.
std::string ReferenceMd5(const std::string& text)
{
    unsigned char digest[16];
    std::size_t length = 0;
    EXPECT_EQ(EVP_Q_digest(nullptr, "MD5", nullptr, text.data(), text.size(), digest, &length), 1);
    // Two hex digits for each of the 16 bytes, plus the zero that snprintf writes: 32 + 1. Each
    // call overwrites the zero left by the one before.
    char hex[33];
    for (std::size_t i = 0; i < length; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 2 * length);
}

TEST(GameJoltSigningTest, Md5MatchesRfc1321)
{
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(GameJoltSigningTest, SignatureIsMd5OfTheFullUrlFollowedByTheKey)
{
    // Built by hand: values URL-encoded, parameters in the order given, the key appended with no separator.
    const std::string urlWithoutSignature = "https://api.example.org/api/game/v1_2/trophies/add-achieved/"
                                  "?game_id=42&username=Ann%20Lee&user_token=t%26k%3D1&trophy_id=7";
    // The key goes into the hash only; the URL itself carries the signature and never the key.
    const std::string expected = urlWithoutSignature + "&signature=" + ReferenceMd5(urlWithoutSignature + "k3y/+");
    const UrlParameters parameters = {
        {"game_id", "42"}, {"username", "Ann Lee"}, {"user_token", "t&k=1"}, {"trophy_id", "7"}};

    EXPECT_EQ(GameJoltSignedUrl("https://api.example.org/api/game/v1_2/", "trophies/add-achieved/", parameters,
                                "k3y/+"),
              expected);
    EXPECT_EQ(GameJoltSignedUrl("https://api.example.org/api/game/v1_2", "trophies/add-achieved/", parameters,
                                "k3y/+"),
              expected)
        << "a base URL without its final slash gets one";
}

} // namespace
} // namespace velmora
