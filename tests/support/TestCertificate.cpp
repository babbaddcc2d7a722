/*
 * Generates a key and a certificate signed with it, then writes both as PEM files into the
 * object's temporary folder. The constructor does all the work: it fills in the fields, adds the
 * extensions, signs, and only then writes. A failed check throws, and the smart pointers and the
 * folder member clean up after it.
 */
#include "support/TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace velmora::test
{

namespace
{
template <auto Free> struct Deleter
{
    template <typename T> void operator()(T* pointer) const { Free(pointer); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPointer = std::unique_ptr<X509, Deleter<X509_free>>;

void Require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// The certificate is both issuer and subject in the context because it signs itself. Its public
// key must already be set, since the "hash" key identifier is computed from it.
void AddExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Require(extension != nullptr, "extension");
    // This stores a copy, so the extension made here still has to be freed.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

template <typename Write> void WritePem(const std::filesystem::path& path, Write write)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    Require(file != nullptr, "cannot write PEM file");
    // The result is kept until the file is closed, so that a failed write does not leak the handle
    // when Require throws.
    const bool written = write(file);
    std::fclose(file);
    Require(written, "PEM encoding");
}
} // namespace

TestCertificate::TestCertificate()
{
    // P-256 keys take microseconds to make, so every test can have its own.
    KeyPointer key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "key generation");

    CertPointer cert(X509_new());
    Require(cert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 version 3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting an hour in the past tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), name);
    AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), NID_subject_key_identifier, "hash");
    AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
    // Signing comes last because the signature covers everything set above.
    Require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

    WritePem(folder.Path() / "cert.pem", [&](std::FILE* file) { return PEM_write_X509(file, cert.get()) == 1; });
    WritePem(folder.Path() / "key.pem", [&](std::FILE* file) {
        return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

} // namespace velmora::test
