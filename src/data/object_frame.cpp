/*
 * Turns a Handedness into its word and back; matching is exact and case-sensitive, and a refused
 * word leaves the caller's value unchanged.
 */
#include "data/object_frame.h"

namespace stelvar {

const char* FrameName(Handedness handedness) { return handedness == Handedness::Left ? "left" : "right"; }

bool ParseFrameName(const std::string& text, Handedness& handedness) {
  if (text == "right") {
    handedness = Handedness::Right;
    return true;
  }
  if (text == "left") {
    handedness = Handedness::Left;
    return true;
  }
  return false;
}

}  // namespace stelvar
