// WorkerPool: threads kept waiting on a condition variable for the next job.
#include "platform/threads/worker_pool.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vellumark {

namespace {

class WorkerPool {
 public:
  // The pool of this process, made on first use. A child made by fork has
  // none of its parent's threads: it makes a pool of its own and leaves the
  // copy of the parent's as it is. Null once the pools are destroyed.
  static WorkerPool* Instance();

  // At exit or when the library is unloaded: the threads run code that is
  // about to go away, so they are ended and joined first.
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
      wake_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
  }

  pid_t Owner() const { return owner_; }

  // False when the pool serves another call (of another thread, or of this
  // one when body(0) asks for threads in turn).
  bool TryRun(int threads, const std::function<void(int)>& body, int& ran) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (busy_) return false;
      busy_ = true;
    }
    const int helpers = Grow(threads - 1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      body_ = &body;
      helpers_ = helpers;
      running_ = helpers;
      ++job_;
      if (helpers > 0) wake_.notify_all();
    }
    body(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
    body_ = nullptr;
    busy_ = false;
    ran = helpers + 1;
    return true;
  }

 private:
  WorkerPool() : owner_(getpid()) {}

  // Starts threads until `wanted` wait (as many as can be started); answers
  // how many there are, at most `wanted`.
  int Grow(int wanted) {
    while (int(threads_.size()) < wanted) {
      const int index = int(threads_.size()) + 1;
      try {
        threads_.emplace_back([this, index] { Serve(index); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return std::min(wanted, int(threads_.size()));
  }

  void Serve(int index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return ending_ || job_ != seen; });
      if (ending_) return;
      seen = job_;
      if (index > helpers_) continue;
      const std::function<void(int)>* body = body_;
      lock.unlock();
      (*body)(index);
      lock.lock();
      if (--running_ == 0) done_.notify_one();
    }
  }

  const pid_t owner_;
  std::mutex mutex_;   // guards the fields below
  bool busy_ = false;  // set by the call the pool serves
  std::condition_variable wake_, done_;
  const std::function<void(int)>* body_ = nullptr;
  uint64_t job_ = 0;
  int helpers_ = 0;  // threads 1 .. helpers_ take part in job_
  int running_ = 0;  // of those, the ones not done yet
  bool ending_ = false;
  std::vector<std::thread> threads_;  // changed only by the call that set busy_
};

// The pool of the process, ended with the other static objects.
struct Pools {
  std::mutex mutex;
  WorkerPool* current = nullptr;
  bool gone = false;
  ~Pools() {
    std::lock_guard<std::mutex> lock(mutex);
    gone = true;
    if (current && current->Owner() == getpid()) delete current;  // else not this process's threads
    current = nullptr;
  }
};

WorkerPool* WorkerPool::Instance() {
  static Pools pools;
  std::lock_guard<std::mutex> lock(pools.mutex);
  if (pools.gone) return nullptr;
  if (!pools.current || pools.current->owner_ != getpid()) pools.current = new WorkerPool();
  return pools.current;
}

// Threads started for one call, when the pool is busy or gone.
int RunOnOwnThreads(int threads, const std::function<void(int)>& body) {
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) {
    try {
      workers.emplace_back([&body, i] { body(i); });
    } catch (const std::system_error&) {
      break;
    }
  }
  body(0);
  for (std::thread& t : workers) t.join();
  return int(workers.size()) + 1;
}

}  // namespace

int RunOnWorkers(int threads, const std::function<void(int worker)>& body) {
  if (threads <= 1) {
    body(0);
    return 1;
  }
  int ran = 0;
  if (WorkerPool* pool = WorkerPool::Instance(); pool && pool->TryRun(threads, body, ran)) return ran;
  return RunOnOwnThreads(threads, body);
}

}  // namespace vellumark
