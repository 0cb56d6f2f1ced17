#pragma once
// The one pool of worker threads: stelvar-cli's --batch and Python's
// orient_many run their photographs on it. A photograph takes tens of
// microseconds, about what waking a thread costs, so work is handed over in
// runs: one lock and at most one wake-up of every idle worker per run.
//
// The workers take no asynchronous signal (Ctrl-C and the like): those stay
// with the threads of the caller, which decides what they mean.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stelvar {

class ThreadPool {
 public:
  using Task = std::function<void()>;

  // Starts `threads` workers. A system that refuses a thread leaves fewer:
  // Threads() says how many run, StartFailure() why one did not start.
  explicit ThreadPool(std::size_t threads);
  // Runs every task still queued, then ends the workers.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  std::size_t Threads() const { return workers_.size(); }
  const std::string& StartFailure() const { return startFailure_; }

  // Queues the tasks in their order (emptying `tasks`). A task must not
  // throw: an exception that leaves one ends the program, as on any thread.
  void Submit(std::vector<Task>& tasks);
  void Submit(Task task);

  // Drops the tasks no worker has started yet, the last queued ones, and
  // says how many they were.
  std::size_t DiscardQueued();

  // One worker per core.
  static std::size_t Cores();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable work_;  // a task came, or the pool ends
  std::deque<Task> queue_;
  std::size_t idle_ = 0;
  bool ending_ = false;
  std::vector<std::thread> workers_;
  std::string startFailure_;
};

// Calls body(i) for every i in [0, count), on up to `threads` threads (0:
// one per core) of which the calling thread is one, and returns when every
// call has returned. The first exception a call throws is rethrown here,
// after the others have run.
void ParallelFor(std::size_t threads, std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace stelvar
