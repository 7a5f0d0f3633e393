#pragma once

#include <string>

// Certificates made once per test program with openssl: a test CA, a server certificate it signed for
// 127.0.0.1 and localhost, one it signed for another name only, and an unrelated second CA.
struct TestCerts {
    std::string caFile;
    std::string serverCert, serverKey;
    std::string wrongNameCert, wrongNameKey;
    std::string otherCaFile;
};
// Fails the calling test (and returns empty paths) when openssl cannot make them.
const TestCerts& testCerts();
