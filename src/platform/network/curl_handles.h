// Owners of libcurl handles, and the one process-wide initialisation of the
// library. Private to the network files of the platform layer.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace vellumark {

// Initialises libcurl once for the process (first use), before any handle.
void EnsureCurlInitialised();

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlMultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

inline CurlEasy NewCurlEasy() {
  EnsureCurlInitialised();
  return CurlEasy(curl_easy_init());
}

}  // namespace vellumark
