#pragma once
// Stopping a long computation from outside it. The window runs a method on a
// worker thread and sets the token when the user presses "Storno"; the long
// loops of the methods ask ThrowIfCancelled() once a round, and the
// exception unwinds the method like any other failure. Nothing here touches
// the arithmetic, so a run that is not stopped gives the same bits as before.

#include <atomic>
#include <exception>

namespace stelvar {

class CancelToken {
 public:
  void Cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

struct ComputationCancelled : std::exception {
  const char* what() const noexcept override { return "computation cancelled"; }
};

// For its lifetime, the loops on this thread answer to `token`.
class CancelScope {
 public:
  explicit CancelScope(const CancelToken& token);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const CancelToken* previous_;
};

// Throws ComputationCancelled when this thread's token is set; nothing
// without a scope (the tests, the command line).
void ThrowIfCancelled();

}  // namespace stelvar
