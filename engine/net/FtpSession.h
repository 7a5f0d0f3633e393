#pragma once

#include "core/FtpSecurity.h"
#include "engine/net/CurlLibrary.h"
#include "platform/Status.h"

#include <curl/curl.h>
#include <memory>
#include <optional>
#include <string>

// Where and how the FTP control connection goes and which login it sends.
struct FtpEndpoint {
    std::string host; // FTP server, or the FTP proxy that relays the login
    int port = 21;
    std::string user; // empty: anonymous login
    std::string password;
    bool passive = true;
    // HTTP proxy that tunnels the control and data connections (CONNECT); empty host: none.
    std::string httpProxyHost;
    int httpProxyPort = 0;
    std::string httpProxyUser;
    std::string httpProxyPassword;
    FtpSecurity security = FtpSecurity::None;
    // TLS: a CA bundle trusted besides the system's CAs; empty: the system's only.
    std::string caFile;
    // SFTP: the server's host key, pinned by its SHA-256 fingerprint as `ssh-keygen -lf` prints it
    // ("SHA256:" and unpadded Base64). Empty: no key is trusted, and the connection only learns the server's.
    std::string hostKey;
    // SFTP: a private key file to log in with (OpenSSH or PEM format) and its passphrase; empty: password login.
    std::string keyFile;
    std::string keyPassphrase;
};

// One FTP, FTPS or SFTP connection made with libcurl: connect and log in, enter a folder, store a file, quit.
// Failures carry the server's reply text when the server gave one, otherwise libcurl's description.
// TLS is verified against the system's CAs and the endpoint's CA file, host name included; an SFTP server must
// show the pinned host key.
class FtpSession {
public:
    FtpSession(const CurlLibrary& curl, FtpEndpoint endpoint);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    Status connect();
    bool connected() const { return m_connected; }
    // Changes the remote working folder; later uploads go there.
    Status enterFolder(const std::string& folder);
    // Stores the local file as "<remoteName>.part" in image mode, then renames it to remoteName, replacing
    // a file of that name. A transfer that breaks off never leaves anything under remoteName, and remoteName is
    // never written directly: when the server refuses the rename, the complete "<remoteName>.part" stays, a file
    // under remoteName stays as it was, and the failure says so.
    Status upload(const std::string& localPath, const std::string& remoteName);
    // Sends QUIT and releases the connection.
    void close();
    // SFTP: the fingerprint of the host key the server showed ("SHA256:..."), once it showed one.
    const std::string& serverHostKey() const { return m_serverHostKey; }

    // Called by libcurl's debug hook with what crossed the control connection.
    void noteTraffic(curl_infotype type, const char* data, size_t size);

private:
    using Commands = CurlList;

    Status setSecurity();
    Status setSshLogin();
    CURLcode perform(const std::string& path, bool noBody, curl_slist* afterCommands);
    CURLcode listFolder(const std::string& path);
    bool sftp() const { return m_endpoint.security == FtpSecurity::Sftp; }
    bool tls() const {
        return m_endpoint.security == FtpSecurity::ExplicitTls || m_endpoint.security == FtpSecurity::ImplicitTls;
    }
    // SFTP: the path of a file of the working folder in a command, quoted as libcurl reads it.
    std::string quotedSftpPath(const std::string& name) const;
    CURLcode store(FILE* file, curl_off_t size, const std::string& remoteName, curl_slist* afterCommands);
    Status storeWhole(FILE* file, curl_off_t size, const std::string& partName);
    curl_off_t remoteSize(const std::string& name);
    Status renameReplacing(const std::string& from, const std::string& to);
    std::string errorText(CURLcode code) const;
    std::string url(const std::string& path) const;
    Commands commands(std::initializer_list<std::string> lines) const;

    const CurlLibrary& m_api;
    FtpEndpoint m_endpoint;
    CurlHandle m_curl;
    std::string m_folderPath; // URL path of the working folder, ending in "/"
    std::string m_sftpFolder; // SFTP: the working folder as typed, for commands; empty: the login folder
    std::string m_pinnedKey;  // SFTP: the pinned key's Base64 text, as libcurl compares it
    std::string m_serverHostKey;
    std::string m_caBundle; // TLS: the system's CAs and the CA file, handed to libcurl without a copy
    bool m_connected = false;
    std::string m_lastReply;   // last reply line of the server in the current transfer
    std::string m_lastCommand; // verb of the last command sent (never its argument)
    char m_error[CURL_ERROR_SIZE] = {};
};
