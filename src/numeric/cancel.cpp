#include "numeric/cancel.h"

namespace stelvar {

namespace {
thread_local const CancelToken* tCurrent = nullptr;
}  // namespace

CancelScope::CancelScope(const CancelToken& token) : previous_(tCurrent) { tCurrent = &token; }

CancelScope::~CancelScope() { tCurrent = previous_; }

void ThrowIfCancelled() {
  if (tCurrent != nullptr && tCurrent->Cancelled()) {
    throw ComputationCancelled();
  }
}

}  // namespace stelvar
