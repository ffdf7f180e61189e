// The process's worker threads: started when a call first asks for them and
// kept waiting for the next call, so a split call pays a wake-up instead of
// starting and ending threads.
#pragma once

#include <functional>

namespace vellumark {

// Runs body(0) on the calling thread and body(1) .. body(threads - 1) on
// worker threads at the same time, and returns when every one has returned.
// Fewer workers join when threads cannot be started (body then runs for
// fewer indices: the caller's share must cover what is left). The pool's
// threads serve one call at a time; a call made while they are busy (from
// another thread) starts threads of its own for its length. `body` must not
// throw. Answers the number of indices body ran for.
int RunOnWorkers(int threads, const std::function<void(int worker)>& body);

}  // namespace vellumark
