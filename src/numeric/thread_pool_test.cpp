#include "numeric/thread_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

namespace stelvar {
namespace {

TEST(ThreadPool, ParallelForCallsEveryIndexOnce) {
  // More threads than indices, one, the cores, and none to do.
  for (const std::size_t threads : {0u, 1u, 3u, 50u}) {
    for (const std::size_t count : {0u, 1u, 17u}) {
      std::vector<std::atomic<int>> calls(count);
      ParallelFor(threads, count, [&](std::size_t i) { ++calls[i]; });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i], 1) << threads << " threads, index " << i;
    }
  }
}

TEST(ThreadPool, ParallelForRethrowsAfterTheOthersRan) {
  std::atomic<int> calls{0};
  EXPECT_THROW(ParallelFor(3, 20,
                           [&](std::size_t i) {
                             ++calls;
                             if (i == 4) throw std::runtime_error("four");
                           }),
               std::runtime_error);
  EXPECT_EQ(calls, 20);
}

TEST(ThreadPool, RunsWhatIsQueuedAndDiscardsWhatIsNotStarted) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<int> ran{0};
  {
    ThreadPool pool(1);
    ASSERT_EQ(pool.Threads(), 1u);
    EXPECT_TRUE(pool.StartFailure().empty());
    pool.Submit([&] {
      started.set_value();
      released.wait();
      ++ran;
    });
    started.get_future().wait();  // the worker holds the first task
    std::vector<ThreadPool::Task> run(5, [&] { ran += 10; });
    pool.Submit(run);
    EXPECT_TRUE(run.empty());
    EXPECT_EQ(pool.DiscardQueued(), 5u);
    pool.Submit([&] { ran += 100; });
    release.set_value();
  }  // the pool's end runs the task queued after the discard
  EXPECT_EQ(ran, 101);
}

// Ctrl-C belongs to the caller's threads (the batch's reader, Python's
// main thread): a worker blocks it, and the caller's mask is as it was.
TEST(ThreadPool, WorkersTakeNoInterrupt) {
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  std::atomic<int> blocked{-1};
  std::atomic<int> faultBlocked{-1};
  {
    ThreadPool pool(2);
    pool.Submit([&] {
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      blocked = sigismember(&mask, SIGINT);
      faultBlocked = sigismember(&mask, SIGSEGV);
    });
  }
  EXPECT_EQ(blocked, 1);
  EXPECT_EQ(faultBlocked, 0);
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
}

}  // namespace
}  // namespace stelvar
