#pragma once

#include "engine/net/CurlLibrary.h"
#include "platform/Status.h"

#include <curl/curl.h>
#include <memory>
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
};

// One FTP connection made with libcurl: connect and log in, enter a folder, store a file, quit.
// Failures carry the server's reply text when the server gave one, otherwise libcurl's description.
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

    // Called by libcurl's debug hook with what crossed the control connection.
    void noteTraffic(curl_infotype type, const char* data, size_t size);

private:
    struct CurlDeleter {
        const CurlLibrary* curl;
        void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
    };
    struct SlistDeleter {
        const CurlLibrary* curl;
        void operator()(curl_slist* list) const { curl->slist_free_all(list); }
    };
    using Commands = std::unique_ptr<curl_slist, SlistDeleter>;

    CURLcode perform(const std::string& path, bool noBody, curl_slist* afterCommands);
    CURLcode store(FILE* file, curl_off_t size, const std::string& remoteName, curl_slist* afterCommands);
    Status renameReplacing(const std::string& from, const std::string& to);
    std::string errorText(CURLcode code) const;
    std::string url(const std::string& path) const;
    Commands commands(std::initializer_list<std::string> lines) const;

    const CurlLibrary& m_api;
    FtpEndpoint m_endpoint;
    std::unique_ptr<CURL, CurlDeleter> m_curl;
    std::string m_folderPath; // URL path of the working folder, ending in "/"
    bool m_connected = false;
    std::string m_lastReply;   // last reply line of the server in the current transfer
    std::string m_lastCommand; // verb of the last command sent (never its argument)
    char m_error[CURL_ERROR_SIZE] = {};
};
