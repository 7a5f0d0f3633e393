/*
 * Loads libcurl.so.4 at run time, fills the CurlLibrary function table by dlsym, then runs
 * curl_global_init. get() keeps the outcome in a function-local static, so every later caller
 * shares the one load, failed or not. The other methods use the table to give a handle a merged CA
 * bundle or an HTTP proxy.
 */
#include "CurlLibrary.h"

#include "platform/ReadFile.h"
#include "platform/SystemError.h"

#include <dlfcn.h>

#include <string>
#include <tuple>

struct CurlLoader {
    // A missing symbol leaves the pointer null and records only the first missing name; the
    // remaining binds still run.
    template <typename F> static void bind(void* library, const char* name, F& function, std::string& error) {
        function = reinterpret_cast<F>(::dlsym(library, name));
        if (function == nullptr && error.empty())
            error = std::string("libcurl has no ") + name;
    }

    // The library stays loaded for the life of the process: handles made from it may live until exit.
    static Result<const CurlLibrary*> load() {
        // Returned by address, so the table stays valid for every handle made through it.
        static CurlLibrary curl;
        // Looked up in the library's own handle, never in what the process already has under these names.
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = ::dlerror();
            return failure(why != nullptr ? why : "libcurl.so.4 cannot be loaded");
        }
        std::string error;
        // curl_global_init is needed only here, so it stays local rather than in the table.
        CURLcode (*global_init)(long flags) = nullptr;
        bind(library, "curl_global_init", global_init, error);
        bind(library, "curl_easy_init", curl.easy_init, error);
        bind(library, "curl_easy_setopt", curl.m_easy_setopt, error);
        bind(library, "curl_easy_perform", curl.easy_perform, error);
        bind(library, "curl_easy_cleanup", curl.easy_cleanup, error);
        bind(library, "curl_easy_getinfo", curl.m_easy_getinfo, error);
        bind(library, "curl_easy_strerror", curl.easy_strerror, error);
        bind(library, "curl_slist_append", curl.slist_append, error);
        bind(library, "curl_slist_free_all", curl.slist_free_all, error);
        bind(library, "curl_url", curl.url, error);
        bind(library, "curl_url_set", curl.url_set, error);
        bind(library, "curl_url_cleanup", curl.url_cleanup, error);
        bind(library, "curl_mime_init", curl.mime_init, error);
        bind(library, "curl_mime_free", curl.mime_free, error);
        bind(library, "curl_mime_addpart", curl.mime_addpart, error);
        bind(library, "curl_mime_data", curl.mime_data, error);
        bind(library, "curl_mime_filedata", curl.mime_filedata, error);
        bind(library, "curl_mime_type", curl.mime_type, error);
        bind(library, "curl_mime_encoder", curl.mime_encoder, error);
        // Any missing function fails the load before curl_global_init runs, naming the first one
        // missing.
        if (!error.empty())
            return failure(error);
        // curl_global_init is not thread-safe in every build of libcurl; get() calls this once.
        if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
            return Result<const CurlLibrary*>::failure(std::string("libcurl initialisation failed: ") +
                                                       curl.easy_strerror(code));
        return &curl;
    }

    static Result<const CurlLibrary*> failure(const std::string& why) {
        return Result<const CurlLibrary*>::failure("libcurl could not be loaded: " + why);
    }
};

const Result<const CurlLibrary*>& CurlLibrary::get() {
    static const Result<const CurlLibrary*> library = CurlLoader::load(); // once, whichever thread comes first
    return library;
}

Result<std::string> CurlLibrary::caBundleWith(CURL* handle, const std::string& extraCaFile) const {
    std::string extra;
    if (const int error = ReadWholeFile(extraCaFile, extra); error != 0)
        return Result<std::string>::failure("Can't read the CA file " + extraCaFile + ": " + SystemErrorText(error));
    std::string bundle;
    char* defaultBundle = nullptr;
    // CURLINFO_CAINFO gives the handle's default bundle path. With no handle, no path or an
    // unreadable file, the result is the extra file's text after a newline.
    if (handle && easy_getinfo(handle, CURLINFO_CAINFO, &defaultBundle) == CURLE_OK && defaultBundle)
        std::ignore = ReadWholeFile(defaultBundle, bundle);
    // The newline keeps the first extra certificate off the default bundle's last line when that
    // line has no final newline.
    return bundle + "\n" + extra;
}

void CurlLibrary::setCaBundle(CURL* handle, const std::string& bundle) const {
    // CURL_BLOB_NOCOPY makes libcurl use bundle's bytes in place; the const_cast only fits
    // curl_blob's non-const data field.
    curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_NOCOPY};
    easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
}

void CurlLibrary::setHttpProxy(CURL* handle, const std::string& host, int port, const std::string& user,
                               const std::string& password) const {
    if (host.empty()) {
        // An empty proxy string makes libcurl use no proxy, overriding the proxy environment
        // variables.
        easy_setopt(handle, CURLOPT_PROXY, "");
        return;
    }
    const std::string url =
        host.find(':') != std::string::npos && host.front() != '[' ? "http://[" + host + "]" : "http://" + host;
    easy_setopt(handle, CURLOPT_PROXY, url.c_str());
    // The port goes as long, since easy_setopt rejects an int.
    easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(port));
    easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    if (!user.empty()) {
        easy_setopt(handle, CURLOPT_PROXYUSERNAME, user.c_str());
        easy_setopt(handle, CURLOPT_PROXYPASSWORD, password.c_str());
        // CURLAUTH_ANY lets libcurl pick whichever method the proxy offers.
        easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
}
