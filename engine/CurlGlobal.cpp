#include "CurlGlobal.h"

#include <curl/curl.h>
#include <mutex>
#include <string>

Status ensureCurlGlobalInit() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    // curl_global_init is not thread-safe in every build of libcurl; call_once serialises it.
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        return Status::failure(std::string("libcurl initialisation failed: ") + curl_easy_strerror(result));
    return Status::success();
}
