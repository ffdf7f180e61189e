// Splitting the rows of one synchronous call over worker threads.
#pragma once

#include <cstddef>
#include <functional>

namespace vellumark {

// Threads the calls running on this thread may use, the caller included (1:
// no workers). A control sets it from its Threads property for the length of
// a call; workers themselves run with 1, so work is never split twice.
int ThreadBudget();

// Sets ThreadBudget() for this thread until the scope ends.
class ThreadBudgetScope {
 public:
  explicit ThreadBudgetScope(int threads);
  ~ThreadBudgetScope();
  ThreadBudgetScope(const ThreadBudgetScope&) = delete;
  ThreadBudgetScope& operator=(const ThreadBudgetScope&) = delete;

 private:
  int previous_;
};

// The most threads a budget may name.
constexpr int kMaxThreads = 64;

// Runs work(begin, end) over consecutive chunks covering [0, count), on up to
// ThreadBudget() threads including the calling one, and returns when every
// started chunk is done. The chunks are independent: `work` must give the
// same result whichever thread runs a chunk and in whatever order. After each
// chunk the calling thread finishes, afterChunk(done) runs on it with the
// number of items done so far by all threads (so a host's progress hears
// from its own thread); when it answers false no further chunk starts and
// ParallelRows answers false. The first exception a chunk throws is thrown
// again here, once every thread has stopped.
// Inside `work`: which of the call's threads runs it, 0 (the caller) to
// ThreadBudget() - 1, for scratch memory of one per thread.
int ParallelWorkerIndex();

bool ParallelRows(int count, const std::function<void(int begin, int end)>& work,
                  const std::function<bool(int done)>& afterChunk = {});

// memcpy of `bytes` bytes split over ThreadBudget() threads in blocks of
// whole huge pages, so that the pages of a fresh target are first touched
// (cleared by the system) on the threads too.
void ParallelCopy(void* target, const void* source, size_t bytes);

}  // namespace vellumark
