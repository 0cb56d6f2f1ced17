/*
 * Describes the request and the possible outcomes of an orientation computation; the inline
 * function reads neither of its arguments and answers MethodFailed on every call.
 */
#pragma once
// Temporary stand-in until Workbench::ComputeOrientation lands.
#include <string>
#include <vector>
#include "workbench/workbench.h"
namespace stelvar {
enum class OrientationMethod { Voxel, Genetic, MinimalSet };
struct ComputeRequest {
  OrientationMethod method;
  std::vector<std::string> pointNumberTexts;
  std::vector<bool> marked;
  std::vector<std::string> comboTexts;
};
enum class ComputeOutcome { Success, WrongCount, BadCamera, MethodFailed, ProtocolFailed, ConversionError };
inline ComputeOutcome ComputeOrientationPending(Workbench&, const ComputeRequest&) { return ComputeOutcome::MethodFailed; }
}  // namespace stelvar
