// ParallelRows: chunks handed out from one counter to threads started for
// the call.
#include "platform/threads/parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vellumark {

namespace {
thread_local int tBudget = 1;
thread_local int tWorker = 0;
}  // namespace

int ThreadBudget() { return tBudget; }
int ParallelWorkerIndex() { return tWorker; }

ThreadBudgetScope::ThreadBudgetScope(int threads) : previous_(tBudget) {
  tBudget = std::clamp(threads, 1, kMaxThreads);
}

ThreadBudgetScope::~ThreadBudgetScope() { tBudget = previous_; }

bool ParallelRows(int count, const std::function<void(int, int)>& work, const std::function<bool(int)>& afterChunk) {
  if (count <= 0) return true;
  const int threads = std::min(ThreadBudget(), count);
  // Without a caller to hear of progress, one chunk per thread. With one,
  // chunks small enough to balance the threads and to let the caller hear
  // often (every item on one thread), large enough that handing them out
  // costs nothing.
  const int chunk = !afterChunk    ? (count + threads - 1) / threads
                    : threads == 1 ? 1
                                   : std::max(1, count / (threads * 16));
  std::atomic<int> next{0}, done{0};
  std::atomic<bool> stop{false};
  bool stopped = false;  // by afterChunk
  std::exception_ptr failure;
  std::mutex failureMutex;

  // The caller hears of progress after each of its chunks, and once more
  // when it has no chunk left and when every thread is done (when the other
  // threads took every chunk, it still hears, and may still stop the call).
  int reported = -1;
  auto report = [&](int now) {
    if (!afterChunk || now == reported || stop.load(std::memory_order_relaxed)) return;
    reported = now;
    if (!afterChunk(now)) {
      stopped = true;
      stop = true;
    }
  };
  auto runChunks = [&](int worker) {
    const bool caller = worker == 0;
    tWorker = worker;
    while (!stop.load(std::memory_order_relaxed)) {
      const int begin = next.fetch_add(chunk, std::memory_order_relaxed);
      if (begin >= count) return;
      const int end = std::min(count, begin + chunk);
      try {
        work(begin, end);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
        stop = true;
        return;
      }
      const int now = done.fetch_add(end - begin, std::memory_order_acq_rel) + (end - begin);
      if (caller) report(now);
    }
  };

  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) {
    try {
      workers.emplace_back([&runChunks, i] { runChunks(i); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the caller does the rest
    }
  }
  runChunks(0);
  report(done.load());
  for (std::thread& t : workers) t.join();
  report(done.load());
  if (failure) std::rethrow_exception(failure);
  return !stopped;
}

}  // namespace vellumark
