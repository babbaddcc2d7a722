#include "platform/trophies/GameJoltSigning.h"

#include "platform/net/TextEncoding.h"

#ifndef __EMSCRIPTEN__
#include <openssl/evp.h>
#endif

namespace velmora
{

#ifndef __EMSCRIPTEN__
// (The web build has no OpenSSL: its Md5Hex is in platform/web/Md5.cpp.)
std::string Md5Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i)
    {
        hex += HEX_DIGITS[digest[i] >> 4];
        hex += HEX_DIGITS[digest[i] & 0x0F];
    }
    return hex;
}
#endif

std::string GameJoltSignedUrl(std::string_view baseUrl, std::string_view endpoint, const UrlParameters& parameters,
                              std::string_view privateKey)
{
    std::string url(baseUrl);
    if (url.empty() || url.back() != '/')
        url += '/';
    url += endpoint;
    char separator = '?';
    for (const auto& [name, value] : parameters)
    {
        url += separator;
        url += name;
        url += '=';
        url += UrlEncode(value);
        separator = '&';
    }
    // The service recomputes the hash over the URL it received, so it must cover exactly what is sent.
    std::string signedText = url;
    signedText += privateKey;
    url += separator;
    url += "signature=";
    url += Md5Hex(signedText);
    return url;
}

} // namespace velmora
