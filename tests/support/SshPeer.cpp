#include "SshPeer.h"

#include "ChildProgram.h"
#include "TempDir.h"

#include <filesystem>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Turns a non-zero exit code into a failure carrying the program's output; when output is given,
// it receives that text on failure as well.
Status run(const std::vector<std::string>& argv, std::string* output = nullptr) {
    std::string text;
    const int rc = runProgram(argv, {}, &text);
    if (output)
        *output = text;
    if (rc != 0)
        return Status::failure(argv[0] + " failed: " + text);
    return Status::success();
}

// The password's hash in the form of /etc/shadow, read by openssl from its standard input.
Status shadowHash(const std::string& folder, const std::string& password, std::string& hash) {
    const std::string input = folder + "/password";
    if (!writeFile(input, password + "\n"))
        return Status::failure("Can't write " + input);
    // The password reaches openssl through a file and the shell's redirection, so it never appears
    // in an argv; "$0" is the file name passed as the next argument. The file is removed whatever
    // openssl answered.
    Status made = run({"/bin/sh", "-c", "exec /usr/bin/openssl passwd -6 -stdin < \"$0\"", input}, &hash);
    std::filesystem::remove(input);
    // Strips the line end openssl prints so the hash can be placed inside a shadow line.
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    return made;
}

} // namespace

SshPeer::SshPeer(std::string folder) : m_folder(std::move(folder)) {
    // getpwuid can find no entry for the uid; the login name is then empty.
    const passwd* account = ::getpwuid(::getuid());
    m_user = account ? account->pw_name : "";
}

SshPeer::~SshPeer() = default;

Status SshPeer::makeKeys() {
    // A non-empty fingerprint means this object already made the keys, so a second start reuses
    // them.
    if (!m_keys.hostKeyFingerprint.empty())
        return Status::success();
    const std::string host = m_folder + "/host_key";
    const std::string user = m_folder + "/user_key";
    m_keys.userKeyPassphrase = "Key-pass 7!";
    // ssh-keygen asks before overwriting an existing file, so files from an earlier run are
    // removed first.
    for (const std::string& file : {host, host + ".pub", user, user + ".pub"})
        std::filesystem::remove(file);
    std::string listing;
    Status made = run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "quorvel test host", "-f", host});
    if (made)
        made = run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", m_keys.userKeyPassphrase, "-C",
                    "quorvel test user", "-f", user});
    if (made)
        made = run({"/usr/bin/ssh-keygen", "-lf", host + ".pub"}, &listing);
    if (!made)
        return made;
    // "256 SHA256:... comment (ED25519)"
    std::istringstream fields(listing);
    std::string bits;
    // The first field is the key's bit count and is skipped; the second is the "SHA256:..."
    // fingerprint kept in Keys.
    fields >> bits >> m_keys.hostKeyFingerprint;
    m_keys.userKey = user;
    if (!writeFile(m_folder + "/authorized_keys", readFile(user + ".pub")))
        return Status::failure("Can't write the authorized keys.");
    return Status::success();
}

Status SshPeer::start(const std::string& sftpFolder, const std::string& password, const std::string& deniedRequests) {
    if (Status made = makeKeys(); !made)
        return made;
    // The shadow mount below is done only when the effective user is root; otherwise sshd offers
    // key login alone.
    m_passwordLogin = ::geteuid() == 0;
    m_port = freePort();
    std::ostringstream config;
    config << "Port " << m_port << "\nListenAddress 127.0.0.1\nHostKey " << m_folder << "/host_key\n"
           << "PidFile none\nUsePAM no\nStrictModes no\nAuthorizedKeysFile " << m_folder << "/authorized_keys\n"
           << "PasswordAuthentication " << (m_passwordLogin ? "yes" : "no") << "\nKbdInteractiveAuthentication no\n"
           << "PermitRootLogin yes\nLoginGraceTime 20\nClientAliveInterval 10\nLogLevel VERBOSE\n"
           << "Subsystem sftp internal-sftp -l VERBOSE -d \"" << sftpFolder << "\""
           << (deniedRequests.empty() ? "" : " -P " + deniedRequests) << "\n";
    const std::string configFile = m_folder + "/sshd_config";
    if (!writeFile(configFile, config.str()))
        return Status::failure("Can't write " + configFile);
    std::vector<std::string> argv = {"/usr/sbin/sshd", "-D", "-e", "-f", configFile};
    if (m_passwordLogin) {
        // sshd checks passwords against /etc/shadow: the test's own copy is mounted there for sshd only.
        std::string hash;
        if (Status hashed = shadowHash(m_folder, password, hash); !hashed)
            return hashed;
        const std::string shadow = m_folder + "/shadow";
        if (!writeFile(shadow, m_user + ":" + hash + ":19000:0:99999:7:::\n"))
            return Status::failure("Can't write " + shadow);
        ::chmod(shadow.c_str(), 0600);
        // Privilege separation needs its folder; a system without a running sshd may lack it.
        std::filesystem::create_directories("/run/sshd");
        // unshare gives the shell a private mount namespace, so the bind mount over /etc/shadow is
        // seen only by what runs inside it. The shell then execs sshd, whose arguments arrive as
        // "$@", with the shadow file as "$0".
        argv = {"/usr/bin/unshare",
                "--mount",
                "--propagation",
                "private",
                "/bin/sh",
                "-c",
                "mount --bind \"$0\" /etc/shadow && exec \"$@\"",
                shadow};
        argv.insert(argv.end(), {"/usr/sbin/sshd", "-D", "-e", "-f", configFile});
    }
    // Ended by the kernel when the test process dies without stopping it; setpriv and unshare replace themselves
    // by what they run, so sshd stays the test's own child.
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"});
    m_server = std::make_unique<PeerProcess>(argv, m_folder + "/sshd.log");
    // m_server is already set here, so on a timeout the process stays owned by the object and
    // output() can show its log.
    if (!waitForListening(m_port, 10s))
        return Status::failure("sshd does not listen:\n" + output());
    return Status::success();
}
