#pragma once

#include "Peer.h"
#include "platform/Status.h"

#include <memory>
#include <string>

// OpenSSH's sshd on 127.0.0.1 and a free port, with its own configuration, an ed25519 host key and a user key
// made for the test, serving SFTP with the start folder given. It logs in the user running the test, by the user
// key and, when the test runs as root, by a password: sshd then reads a shadow file of the test's, mounted over
// /etc/shadow in a mount namespace of its own, so the system's accounts stay untouched. Stopped with the object.
class SshPeer {
public:
    struct Keys {
        std::string hostKeyFingerprint; // as `ssh-keygen -lf` prints it: "SHA256:..."
        std::string userKey;            // private key file, protected by userKeyPassphrase
        std::string userKeyPassphrase;
    };

    // folder holds the keys, the configuration and the server's output.
    explicit SshPeer(std::string folder);
    ~SshPeer();
    SshPeer(const SshPeer&) = delete;
    SshPeer& operator=(const SshPeer&) = delete;

    // Makes the keys (once) and starts the server, waiting (bounded) until it listens. deniedRequests: SFTP
    // requests the server refuses (sftp-server -P, e.g. "rename").
    Status start(const std::string& sftpFolder, const std::string& password, const std::string& deniedRequests = {});
    void stop() { m_server.reset(); }
    int port() const { return m_port; }
    const Keys& keys() const { return m_keys; }
    // The login name: the user running the test.
    const std::string& user() const { return m_user; }
    // Whether sshd takes the password given to start (only when the test runs as root).
    bool passwordLogin() const { return m_passwordLogin; }
    std::string output() const { return m_server ? m_server->output() : std::string(); }

private:
    Status makeKeys();

    std::string m_folder;
    std::string m_user;
    Keys m_keys;
    bool m_passwordLogin = false;
    std::unique_ptr<PeerProcess> m_server;
    int m_port = 0;
};
