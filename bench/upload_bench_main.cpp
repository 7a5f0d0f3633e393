// Driver of bench/upload_bench.sh: one upload by the engine's FtpSession, as the FTP step makes it (temporary name,
// rename), timed from the connection to the end of the rename.
//
//   upload_bench none|explicit|implicit|sftp HOST PORT USER FOLDER FILE
//
// The password comes from UPLOAD_BENCH_PASSWORD, never the command line; UPLOAD_BENCH_CA names a CA file (TLS),
// UPLOAD_BENCH_HOSTKEY the pinned host key and UPLOAD_BENCH_KEY a private key file (SFTP).
#include "engine/net/CurlLibrary.h"
#include "engine/net/FtpSession.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char** argv) {
    const std::map<std::string, FtpSecurity> kinds = {{"none", FtpSecurity::None},
                                                      {"explicit", FtpSecurity::ExplicitTls},
                                                      {"implicit", FtpSecurity::ImplicitTls},
                                                      {"sftp", FtpSecurity::Sftp}};
    if (argc != 7 || !kinds.count(argv[1])) {
        std::fprintf(stderr, "usage: upload_bench none|explicit|implicit|sftp HOST PORT USER FOLDER FILE\n");
        return 2;
    }
    const auto& curl = CurlLibrary::get();
    if (!curl) {
        std::fprintf(stderr, "%s\n", curl.error().c_str());
        return 1;
    }
    FtpEndpoint endpoint;
    endpoint.security = kinds.at(argv[1]);
    endpoint.host = argv[2];
    endpoint.port = std::atoi(argv[3]);
    endpoint.user = argv[4];
    endpoint.password = environment("UPLOAD_BENCH_PASSWORD");
    endpoint.caFile = environment("UPLOAD_BENCH_CA");
    endpoint.hostKey = environment("UPLOAD_BENCH_HOSTKEY");
    endpoint.keyFile = environment("UPLOAD_BENCH_KEY");
    const std::string folder = argv[5];
    const std::string file = argv[6];
    const auto start = std::chrono::steady_clock::now();
    FtpSession session(**curl, endpoint);
    Status done = session.connect();
    if (done && !folder.empty())
        done = session.enterFolder(folder);
    if (done)
        done = session.upload(file, std::filesystem::path(file).filename().string());
    session.close();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (!done) {
        std::fprintf(stderr, "upload failed: %s\n", done.error().c_str());
        return 1;
    }
    std::printf("%.3f\n", seconds.count());
    return 0;
}
