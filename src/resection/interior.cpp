#include "resection/interior.h"

namespace stelvar {

namespace {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

bool ParseInteriorList(const std::string& text, InteriorMask& mask, std::string& error) {
  mask = 0;
  if (Trimmed(text).empty()) return true;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string name = Trimmed(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    int index = -1;
    for (int i = 0; i < kInteriorCount; ++i) {
      if (name == kInteriorNames[i]) index = i;
    }
    if (index < 0 || !(kEstimableInterior & InteriorBit(index))) {
      error = "Chyba - neznámý prvek vnitřní orientace \"" + name + "\" (lze určit " +
              InteriorListText(kEstimableInterior) + ")";
      return false;
    }
    if (mask & InteriorBit(index)) {
      error = "Chyba - prvek vnitřní orientace \"" + name + "\" je uveden dvakrát";
      return false;
    }
    mask |= InteriorBit(index);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

std::string InteriorListText(InteriorMask mask) {
  std::string text;
  for (int i = 0; i < kInteriorCount; ++i) {
    if (!(mask & InteriorBit(i))) continue;
    if (!text.empty()) text += ", ";
    text += kInteriorNames[i];
  }
  return text;
}

int InteriorUnknownCount(InteriorMask mask) {
  int count = 0;
  for (int i = 0; i < kInteriorCount; ++i) count += (mask & InteriorBit(i)) ? 1 : 0;
  return count;
}

int PointsNeeded(InteriorMask mask) {
  // Two observations a point, one more than the unknowns.
  const int unknowns = 6 + InteriorUnknownCount(mask);
  const int points = unknowns / 2 + 1;
  return points < 4 ? 4 : points;
}

}  // namespace stelvar
