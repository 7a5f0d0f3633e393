#pragma once

#include "platform/Status.h"

#include <curl/curl.h>

#include <memory>
#include <string>
#include <type_traits>

// libcurl, loaded on first use. libcurl brings some thirty libraries with it (TLS, Kerberos, LDAP, SSH, IDN) that
// cost an idle service several MB of resident memory, while only runs that upload or mail need them. The programs
// therefore do not link libcurl: the FTP and SMTP code call it through this table, which get() fills from
// libcurl.so.4 on its first call. Nothing defines libcurl's own symbols, so a libcurl linked into the same process
// by someone else is left alone.
class CurlLibrary {
public:
    // The process's libcurl, loaded and initialised (curl_global_init) exactly once, by whichever thread comes
    // first; later calls return the first outcome. Fails with the reason ("libcurl could not be loaded: ...")
    // when libcurl.so.4 is missing, lacks a function used here or does not initialise.
    static const Result<const CurlLibrary*>& get();
    // The library get() has loaded, for code that holds something made by it (a handle's cleanup).
    static const CurlLibrary& loaded() { return **get(); }

    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_perform)(CURL* handle) = nullptr;
    void (*easy_cleanup)(CURL* handle) = nullptr;
    const char* (*easy_strerror)(CURLcode code) = nullptr;
    curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
    void (*slist_free_all)(curl_slist* list) = nullptr;
    CURLU* (*url)() = nullptr;
    CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* content, unsigned int flags) = nullptr;
    void (*url_cleanup)(CURLU* url) = nullptr;
    curl_mime* (*mime_init)(CURL* handle) = nullptr;
    void (*mime_free)(curl_mime* mime) = nullptr;
    curl_mimepart* (*mime_addpart)(curl_mime* mime) = nullptr;
    CURLcode (*mime_data)(curl_mimepart* part, const char* data, size_t size) = nullptr;
    CURLcode (*mime_filedata)(curl_mimepart* part, const char* filename) = nullptr;
    CURLcode (*mime_type)(curl_mimepart* part, const char* type) = nullptr;
    CURLcode (*mime_encoder)(curl_mimepart* part, const char* encoding) = nullptr;

    // curl_easy_setopt. libcurl reads an option's value by the option's type, as a long, a curl_off_t or a
    // pointer; the value is handed on with the type the caller gave it, and any other type (an int, which libcurl
    // would misread) does not compile.
    template <typename T> CURLcode easy_setopt(CURL* handle, CURLoption option, T value) const {
        static_assert(std::is_same_v<T, long> || std::is_same_v<T, unsigned long> || std::is_same_v<T, curl_off_t> ||
                          std::is_pointer_v<T> || std::is_null_pointer_v<T>,
                      "a libcurl option takes a long, a curl_off_t or a pointer");
        if constexpr (std::is_null_pointer_v<T>)
            return m_easy_setopt(handle, option, static_cast<void*>(nullptr));
        else
            return m_easy_setopt(handle, option, value);
    }

    // A CA bundle that trusts libcurl's default CAs and those of extraCaFile, for CURLOPT_CAINFO_BLOB: the blob
    // replaces the default bundle file (the default CA folder stays in use), so it holds the default bundle's text
    // followed by the extra file's. handle tells where the default bundle is. Fails when extraCaFile cannot be read.
    Result<std::string> caBundleWith(CURL* handle, const std::string& extraCaFile) const;
    // Sets bundle (text, kept by the caller while the handle is used) as the handle's certificate bundle.
    void setCaBundle(CURL* handle, const std::string& bundle) const;

    // Sends the handle's requests through the HTTP proxy at host (a name or an address, IPv6 without brackets)
    // and port, logging in when user is not empty. An empty host sets no proxy, so that none is taken from the
    // environment (http_proxy, ftp_proxy, all_proxy) either.
    void setHttpProxy(CURL* handle, const std::string& host, int port, const std::string& user,
                      const std::string& password) const;

    // curl_easy_getinfo: every information is returned through a pointer.
    template <typename T> CURLcode easy_getinfo(CURL* handle, CURLINFO info, T* value) const {
        return m_easy_getinfo(handle, info, value);
    }

private:
    CurlLibrary() = default;
    friend struct CurlLoader;

    CURLcode (*m_easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
    CURLcode (*m_easy_getinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
};

// Owners of what libcurl made; whatever holds one was made by the loaded library.
struct CurlHandleCleanup {
    void operator()(CURL* handle) const { CurlLibrary::loaded().easy_cleanup(handle); }
};
struct CurlListCleanup {
    void operator()(curl_slist* list) const { CurlLibrary::loaded().slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleCleanup>;
using CurlList = std::unique_ptr<curl_slist, CurlListCleanup>;
