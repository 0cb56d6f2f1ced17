#include "workbench/workbench.h"

namespace stelvar {

ComputeOutcome Workbench::ComputeOrientation(const ComputeRequest& /*request*/) {
  return ComputeOutcome::MethodFailed;
}

}  // namespace stelvar
