// libcurl, loaded on first use. libcurl brings some thirty libraries with it (TLS, Kerberos, LDAP, SSH, IDN)
// that cost an idle service several MB of resident memory, while only runs that upload or mail need them. The
// programs therefore do not link libcurl: these are the libcurl entry points the engine uses, each loading the
// library on its first call and handing the call on to it. A libcurl that cannot be loaded fails like an
// initialisation failure of libcurl itself (CURLE_FAILED_INIT, null handles), with the loader's reason in
// curl_easy_strerror's text.
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <string>

namespace {

struct Curl {
    std::string error; // empty when loaded
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_mime_init) mime_init = nullptr;
    decltype(&curl_mime_free) mime_free = nullptr;
    decltype(&curl_mime_addpart) mime_addpart = nullptr;
    decltype(&curl_mime_data) mime_data = nullptr;
    decltype(&curl_mime_filedata) mime_filedata = nullptr;
    decltype(&curl_mime_type) mime_type = nullptr;
    decltype(&curl_mime_encoder) mime_encoder = nullptr;

    bool loaded() const { return error.empty(); }
};

template <typename F> void bind(void* library, const char* name, F& function, std::string& error) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (function == nullptr && error.empty())
        error = std::string("libcurl has no ") + name;
}

Curl load() {
    Curl curl;
    // Looked up in the library's own handle: its definitions, not these.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        curl.error = why != nullptr ? why : "libcurl.so.4 cannot be loaded";
        return curl;
    }
    bind(library, "curl_global_init", curl.global_init, curl.error);
    bind(library, "curl_easy_init", curl.easy_init, curl.error);
    bind(library, "curl_easy_setopt", curl.easy_setopt, curl.error);
    bind(library, "curl_easy_perform", curl.easy_perform, curl.error);
    bind(library, "curl_easy_cleanup", curl.easy_cleanup, curl.error);
    bind(library, "curl_easy_getinfo", curl.easy_getinfo, curl.error);
    bind(library, "curl_easy_strerror", curl.easy_strerror, curl.error);
    bind(library, "curl_slist_append", curl.slist_append, curl.error);
    bind(library, "curl_slist_free_all", curl.slist_free_all, curl.error);
    bind(library, "curl_url", curl.url, curl.error);
    bind(library, "curl_url_set", curl.url_set, curl.error);
    bind(library, "curl_url_cleanup", curl.url_cleanup, curl.error);
    bind(library, "curl_mime_init", curl.mime_init, curl.error);
    bind(library, "curl_mime_free", curl.mime_free, curl.error);
    bind(library, "curl_mime_addpart", curl.mime_addpart, curl.error);
    bind(library, "curl_mime_data", curl.mime_data, curl.error);
    bind(library, "curl_mime_filedata", curl.mime_filedata, curl.error);
    bind(library, "curl_mime_type", curl.mime_type, curl.error);
    bind(library, "curl_mime_encoder", curl.mime_encoder, curl.error);
    return curl;
}

const Curl& curl() {
    static const Curl library = load(); // once, whichever thread comes first
    return library;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return curl().loaded() ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    return curl().loaded() ? curl().easy_init() : nullptr;
}

// The option's number tells the type of its value, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().loaded())
        return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = curl().easy_setopt(handle, option, va_arg(values, long));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        result = curl().easy_setopt(handle, option, va_arg(values, curl_off_t));
    else // objects, strings, lists, callbacks and their data, blobs: pointers
        result = curl().easy_setopt(handle, option, va_arg(values, void*));
    va_end(values);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    return curl().loaded() ? curl().easy_perform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
    if (curl().loaded())
        curl().easy_cleanup(handle);
}

// Every information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().loaded())
        return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, info);
    const CURLcode result = curl().easy_getinfo(handle, info, va_arg(values, void*));
    va_end(values);
    return result;
}

const char* curl_easy_strerror(CURLcode code) {
    if (curl().loaded())
        return curl().easy_strerror(code);
    static const std::string text = "libcurl could not be loaded: " + curl().error;
    return text.c_str();
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().loaded() ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (curl().loaded())
        curl().slist_free_all(list);
}

CURLU* curl_url() {
    return curl().loaded() ? curl().url() : nullptr;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    return curl().loaded() ? curl().url_set(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU* url) {
    if (curl().loaded())
        curl().url_cleanup(url);
}

curl_mime* curl_mime_init(CURL* handle) {
    return curl().loaded() ? curl().mime_init(handle) : nullptr;
}

void curl_mime_free(curl_mime* mime) {
    if (curl().loaded())
        curl().mime_free(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
    return curl().loaded() ? curl().mime_addpart(mime) : nullptr;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
    return curl().loaded() ? curl().mime_data(part, data, size) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* part, const char* filename) {
    return curl().loaded() ? curl().mime_filedata(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
    return curl().loaded() ? curl().mime_type(part, type) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding) {
    return curl().loaded() ? curl().mime_encoder(part, encoding) : CURLE_FAILED_INIT;
}

} // extern "C"
