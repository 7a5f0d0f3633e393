#pragma once

#include "platform/Status.h"

// Initialises libcurl for the whole process exactly once, from whichever thread comes first.
// Every user of libcurl calls it before its first curl_easy_init; later calls return the first outcome.
Status ensureCurlGlobalInit();
