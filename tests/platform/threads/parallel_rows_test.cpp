// Splitting a call's rows over the worker pool: coverage, stops, failures,
// nested and concurrent calls, forked children and the parallel copy.
#include "platform/threads/parallel_rows.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vellumark {
namespace {

// Every item once, by a worker index inside the budget, for calls with and
// without progress.
TEST(ParallelRows, RunsEveryItemOnceOnTheBudgetsThreads) {
  for (int threads : {1, 3, 8, 64})
    for (int count : {1, 7, 1000})
      for (bool progress : {false, true}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " items, progress " << progress);
        const ThreadBudgetScope budget(threads);
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        std::atomic<bool> indexInBudget{true};
        int lastDone = 0;
        const bool finished = ParallelRows(
            count,
            [&](int begin, int end) {
              if (ParallelWorkerIndex() < 0 || ParallelWorkerIndex() >= threads) indexInBudget = false;
              for (int i = begin; i < end; ++i) ++seen[size_t(i)];
            },
            progress ? std::function<bool(int)>([&](int done) {
              EXPECT_GE(done, lastDone);
              lastDone = done;
              return true;
            })
                     : std::function<bool(int)>());
        EXPECT_TRUE(finished);
        EXPECT_TRUE(indexInBudget);
        for (int i = 0; i < count; ++i) ASSERT_EQ(seen[size_t(i)], 1) << "item " << i;
        if (progress) EXPECT_EQ(lastDone, count);
      }
}

// A stop asked for by the caller starts no further chunk; a chunk's
// exception comes back to the caller; either way the pool serves the next
// call in full.
TEST(ParallelRows, StopsAndFailuresEndTheCallAndLeaveThePoolWorking) {
  const ThreadBudgetScope budget(8);
  // The other threads hold their first chunk until the caller has asked to
  // stop, so however the system schedules them, no more than one chunk per
  // thread runs.
  std::atomic<int> ran{0};
  std::atomic<bool> asked{false};
  EXPECT_FALSE(ParallelRows(
      1000,
      [&](int begin, int end) {
        for (int wait = 0; ParallelWorkerIndex() != 0 && !asked && wait < 5000; ++wait)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ran += end - begin;
      },
      [&](int) {
        asked = true;
        return false;
      }));
  EXPECT_LE(ran.load(), 8 * (1000 / (8 * 16)));

  EXPECT_THROW(ParallelRows(1000,
                            [](int begin, int) {
                              if (begin >= 500) throw std::runtime_error("chunk failed");
                            }),
               std::runtime_error);

  std::atomic<int> total{0};
  EXPECT_TRUE(ParallelRows(1000, [&](int begin, int end) { total += end - begin; }));
  EXPECT_EQ(total, 1000);
}

// A chunk that splits work again (run on its own thread, as workers have a
// budget of 1) keeps its worker index for the scratch memory it uses after.
TEST(ParallelRows, ANestedCallKeepsTheWorkerIndexOfTheOuterChunk) {
  const ThreadBudgetScope budget(4);
  std::atomic<int> changed{0};
  ParallelRows(64, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const int before = ParallelWorkerIndex();
      ParallelRows(3, [](int, int) {});
      if (ParallelWorkerIndex() != before) ++changed;
    }
  });
  EXPECT_EQ(changed, 0);
}

// Calls from two threads at once: one gets the pool, the other threads of
// its own; both cover all their items.
TEST(ParallelRows, CallsFromTwoThreadsAtOnceBothFinish) {
  std::atomic<long> sums[2] = {0, 0};
  auto call = [&](int which) {
    const ThreadBudgetScope budget(6);
    for (int round = 0; round < 50; ++round)
      ParallelRows(200, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) sums[which] += i;
      });
  };
  std::thread other(call, 1);
  call(0);
  other.join();
  EXPECT_EQ(sums[0], 50L * 199 * 200 / 2);
  EXPECT_EQ(sums[1], 50L * 199 * 200 / 2);
}

// A child made by fork after the pool started has none of its threads and
// must still finish a split call.
TEST(ParallelRows, AForkedChildFinishesASplitCall) {
  const ThreadBudgetScope budget(4);
  ParallelRows(100, [](int, int) {});  // the parent's pool is running
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> total{0};
    ParallelRows(1000, [&](int begin, int end) { total += end - begin; });
    _exit(total == 1000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ParallelCopy, CopiesEveryByteAroundTheBlockSize) {
  constexpr size_t kBlock = size_t(2) << 20;
  std::vector<uint8_t> source(5 * kBlock + 3);
  std::iota(source.begin(), source.end(), uint8_t(7));
  for (int threads : {1, 8})
    for (size_t bytes : {size_t(0), size_t(1), kBlock - 1, kBlock + 1, 5 * kBlock + 3}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << bytes << " bytes");
      const ThreadBudgetScope budget(threads);
      std::vector<uint8_t> target(source.size(), 0);
      ParallelCopy(target.data(), source.data(), bytes);
      EXPECT_EQ(std::memcmp(target.data(), source.data(), bytes), 0);
      EXPECT_TRUE(std::all_of(target.begin() + bytes, target.end(), [](uint8_t b) { return b == 0; }));
    }
}

}  // namespace
}  // namespace vellumark
