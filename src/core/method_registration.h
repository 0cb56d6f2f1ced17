#pragma once
// A row of the table of methods beyond the shipped ones, for a build that
// shows every face takes what the table holds (a test's dummy method): an
// object of this type at namespace scope in a source linked into that build
// only. Its row is appended after the shipped rows when the table is first
// read; a registration after that throws std::logic_error.

#include "core/methods.h"

namespace stelvar {

class MethodRegistration {
 public:
  explicit MethodRegistration(MethodInfo (*row)());
};

}  // namespace stelvar
