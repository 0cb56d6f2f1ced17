#include "numeric/thread_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <utility>

namespace stelvar {

namespace {

// Every signal a thread may block except those a fault of the thread itself
// raises, which must reach the thread that caused them.
sigset_t AsynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&set, fault);
  return set;
}

}  // namespace

ThreadPool::ThreadPool(std::size_t threads) {
  // A new thread starts with its creator's mask: block, start, restore.
  const sigset_t block = AsynchronousSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error& error) {
      startFailure_ = error.what();
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    work_.wait(lock, [&] { return ending_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    // The task's captures go before the lock is taken again.
    task = nullptr;
    lock.lock();
  }
}

void ThreadPool::Submit(std::vector<Task>& tasks) {
  if (tasks.empty()) return;
  std::size_t idle = 0;
  {
    std::lock_guard lock(mutex_);
    for (Task& task : tasks) queue_.push_back(std::move(task));
    idle = idle_;
  }
  // One worker for one task; every idle one for a run, each of which takes
  // the next task as it comes free.
  if (idle > 1 && tasks.size() > 1) {
    work_.notify_all();
  } else if (idle > 0) {
    work_.notify_one();
  }
  tasks.clear();
}

void ThreadPool::Submit(Task task) {
  std::vector<Task> one;
  one.push_back(std::move(task));
  Submit(one);
}

std::size_t ThreadPool::DiscardQueued() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
  return dropped.size();
}

std::size_t ThreadPool::Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void ParallelFor(std::size_t threads, std::size_t count, const std::function<void(std::size_t)>& body) {
  if (threads == 0) threads = ThreadPool::Cores();
  threads = std::min(threads, count);
  std::atomic<std::size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  // Each thread takes the next index as it comes free, so a slow call holds
  // up no other.
  const auto loop = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        body(i);
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  {
    ThreadPool pool(threads > 1 ? threads - 1 : 0);
    for (std::size_t t = 0; t < pool.Threads(); ++t) pool.Submit(loop);
    loop();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace stelvar
