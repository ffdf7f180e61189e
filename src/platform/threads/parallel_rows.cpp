// ParallelRows: chunks handed out from one counter to the caller and the
// pool's workers.
#include "platform/threads/parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>

#include "platform/threads/worker_pool.h"

namespace vellumark {

namespace {
thread_local int tBudget = 1;
thread_local int tWorker = 0;
// Chunks per thread of a call without progress.
constexpr int kChunksPerThread = 4;
// ParallelCopy's block: one huge page.
constexpr size_t kCopyBlock = size_t(2) << 20;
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
  // Chunks small enough to balance the threads (a thread the system holds
  // back leaves its share to the others) and, with a caller to hear of
  // progress, to let it hear often (every item on one thread); large enough
  // that handing them out costs nothing.
  const int chunk =
      threads == 1 ? (afterChunk ? 1 : count) : std::max(1, count / (threads * (afterChunk ? 16 : kChunksPerThread)));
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
    // A chunk that splits work in turn (on one thread: workers have a budget
    // of 1) must find its own index again afterwards.
    struct WorkerIndexScope {
      int outer = tWorker;
      explicit WorkerIndexScope(int index) { tWorker = index; }
      ~WorkerIndexScope() { tWorker = outer; }
    } index(worker);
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
  RunOnWorkers(threads, [&](int worker) {
    runChunks(worker);
    // The caller hears once more when it has no chunk left, before it waits
    // for the others.
    if (worker == 0) report(done.load());
  });
  report(done.load());
  if (failure) std::rethrow_exception(failure);
  return !stopped;
}

void ParallelCopy(void* target, const void* source, size_t bytes) {
  const size_t blocks = (bytes + kCopyBlock - 1) / kCopyBlock;
  if (ThreadBudget() <= 1 || blocks < 2 || blocks > size_t(INT32_MAX)) {
    std::memcpy(target, source, bytes);
    return;
  }
  ParallelRows(int(blocks), [&](int begin, int end) {
    const size_t from = size_t(begin) * kCopyBlock, to = std::min(bytes, size_t(end) * kCopyBlock);
    std::memcpy(static_cast<uint8_t*>(target) + from, static_cast<const uint8_t*>(source) + from, to - from);
  });
}

}  // namespace vellumark
