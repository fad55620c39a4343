/*
 * Runs libcurl's global set-up under a once flag; later calls return.
 */
#include "platform/Transfer.h"

#include <curl/curl.h>

#include <mutex>

namespace kx {

void NetGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace kx
