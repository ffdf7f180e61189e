// Fetching the body of one URL (http, https, ftp, file) block by block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vellumark {

struct UrlFetchSettings {
  // The usual internet defaults; a transfer that moves no byte for
  // `idleSeconds` is given up.
  long connectTimeoutMs = 60000;
  long idleSeconds = 30;
};

enum class UrlFetchResult {
  Ok,
  InternetError,  // unreachable, refused scheme, TLS failure, HTTP status >= 400, time-out
  SinkRefused,    // the sink answered false
};

// Receives the body in order, in blocks of at most 4096 bytes; answers false
// to stop the transfer.
using UrlBodySink = std::function<bool(const uint8_t* data, size_t size)>;

// Fetches `url`, following redirects to http, https or ftp only. Proxies come
// from the environment as libcurl reads it; TLS peers are verified against
// the system store.
UrlFetchResult FetchUrl(const std::string& url, const UrlBodySink& sink, const UrlFetchSettings& settings = {});

}  // namespace vellumark
