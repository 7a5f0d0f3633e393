#include "TestCerts.h"

#include "ChildProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// openssl's output is appended to log whether or not it succeeded, so a failure message shows
// every step taken.
bool openssl(const std::vector<std::string>& arguments, std::string& log) {
    std::vector<std::string> argv{"/usr/bin/openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output;
    const int rc = runProgram(argv, {}, &output);
    log += output;
    return rc == 0;
}

bool makeCa(const std::string& dir, const std::string& name, std::string& log) {
    // An EC P-256 key without a passphrase (-nodes), with CA constraints marked critical so that
    // TLS libraries accept it as an issuer.
    return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem", "-days", "2", "-subj",
                    "/CN=Quorvel test " + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"},
                   log);
}

bool makeServerCert(const std::string& dir, const std::string& name, const std::string& altNames, std::string& log) {
    const std::string base = dir + "/" + name;
    // The steps run in order and stop at the first failure: the extension file, then key and
    // request, then signing. The signing step reads ca.pem and ca.key, so makeCa for "ca" must
    // have run first.
    return writeFile(base + ".ext",
                     "subjectAltName=" + altNames + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n") &&
           openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    base + ".key", "-out", base + ".csr", "-subj", "/CN=" + name},
                   log) &&
           openssl({"x509", "-req", "-in", base + ".csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
                    "-set_serial", "2", "-days", "2", "-extfile", base + ".ext", "-out", base + ".pem"},
                   log);
}

} // namespace

const TestCerts& testCerts() {
    static std::unique_ptr<TempDir> dir;
    static TestCerts certs;
    static std::string failure;
    static std::once_flag once;
    // The lambda runs once even with concurrent callers; a recorded failure stays and is reported
    // on every later call.
    std::call_once(once, [] {
        dir = std::make_unique<TempDir>();
        const std::string d = dir->path();
        std::string log;
        if (makeCa(d, "ca", log) && makeCa(d, "other-ca", log) &&
            makeServerCert(d, "server", "IP:127.0.0.1,DNS:localhost", log) &&
            makeServerCert(d, "wrongname", "DNS:wrong.example", log))
            certs = {d + "/ca.pem",        d + "/server.pem",    d + "/server.key",
                     d + "/wrongname.pem", d + "/wrongname.key", d + "/other-ca.pem"};
        else
            failure = "openssl could not make the test certificates:\n" + log;
    });
    // EXPECT_EQ is non-fatal, so the calling test goes on with the empty paths of a default
    // TestCerts.
    EXPECT_EQ(failure, "");
    return certs;
}
