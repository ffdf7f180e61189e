// The process-wide libcurl initialisation.
#include "platform/network/curl_handles.h"

#include <mutex>

namespace vellumark {

void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace vellumark
