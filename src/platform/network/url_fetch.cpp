// URL bodies on libcurl's easy interface.
#include "platform/network/url_fetch.h"

#include <algorithm>

#include "platform/network/curl_handles.h"

namespace vellumark {

namespace {

constexpr size_t kBlock = 4096;

// Lives on FetchUrl's stack during the transfer. The flag separates a refusal by the sink from
// other errors.
struct SinkState {
  const UrlBodySink* sink;
  bool refused = false;
};

// Cuts what libcurl delivers into sink blocks: 10000 bytes become 4096, 4096 and 1808.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<SinkState*>(user);
  const size_t total = size * count;
  for (size_t done = 0; done < total;) {
    const size_t n = std::min(kBlock, total - done);
    if (!(*state->sink)(reinterpret_cast<const uint8_t*>(data) + done, n)) {
      state->refused = true;
      return CURL_WRITEFUNC_ERROR;
    }
    done += n;
  }
  return total;
}

}  // namespace

// Blocks until the transfer ends. The sink may have received part of the body before an error, so
// the body is complete only on Ok.
UrlFetchResult FetchUrl(const std::string& url, const UrlBodySink& sink, const UrlFetchSettings& settings) {
  CurlEasy easy = NewCurlEasy();
  if (!easy) return UrlFetchResult::InternetError;
  CURL* h = easy.get();
  SinkState state{&sink};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // A redirect may not lead to a local file: only the network schemes.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,ftp,file");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
  // Without this the page of a 404 answer would reach the sink as the body and count as success.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
  // Together with the next option: less than one byte per second for idleSeconds ends the
  // transfer.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, settings.idleSeconds);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kBlock));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  const CURLcode rc = curl_easy_perform(h);
  // Checked before rc, which also reports an error when the sink has refused.
  if (state.refused) return UrlFetchResult::SinkRefused;
  return rc == CURLE_OK ? UrlFetchResult::Ok : UrlFetchResult::InternetError;
}

}  // namespace vellumark
