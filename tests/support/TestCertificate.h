#pragma once

#include "support/TempFolder.h"

#include <filesystem>
#include <string>

namespace velmora::test
{

// A fresh self-signed certificate for 127.0.0.1 (subjectAltName IP:127.0.0.1) and its key, written as PEM
// into a temporary folder that is removed again with the object. Nothing in the system trusts it, so a
// client accepts it only when given certFile() as its CA file.
class TestCertificate
{
public:
    TestCertificate();

    const std::filesystem::path& Folder() const { return folder.Path(); }
    std::string CertFile() const { return (folder.Path() / "cert.pem").string(); }
    std::string KeyFile() const { return (folder.Path() / "key.pem").string(); }

private:
    TempFolder folder;
};

} // namespace velmora::test
