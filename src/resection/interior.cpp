#include "resection/interior.h"

namespace stelvar {

static_assert(kLensTermCount == kInteriorCount, "a field model's lens terms are the interior indices");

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

const char* InteriorName(CameraModel model, int index) {
  if (index < 0 || index >= kInteriorCount) return nullptr;
  if (model == CameraModel::Stelvar) return kInteriorNames[static_cast<std::size_t>(index)];
  return TermName(model, static_cast<LensTerm>(InteriorTerm(model, index)));
}

int InteriorTerm(CameraModel model, int index) {
  if (model == CameraModel::Stelvar) return index;
  // A distortion term takes the index of Stelvar's name it bears (so
  // Metashape's p1, the lens's p2, is the index of p1); any other term, and
  // one named otherwise (COLMAP's k), keeps its own place.
  const auto indexOf = [model](int term) {
    const char* name = TermName(model, static_cast<LensTerm>(term));
    if (name == nullptr) return term;
    for (int i = kInteriorK1; i < kInteriorCount; ++i) {
      if (std::string(name) == kInteriorNames[static_cast<std::size_t>(i)]) return i;
    }
    return term;
  };
  for (int term = 0; term < kLensTermCount; ++term) {
    if (indexOf(term) == index) return term;
  }
  return index;
}

InteriorMask EstimableInterior(CameraModel model) {
  if (model == CameraModel::Stelvar) return kEstimableInterior;
  InteriorMask mask = 0;
  for (int i = 0; i < kInteriorCount; ++i) {
    if (i != kInteriorK3 && InteriorName(model, i) != nullptr) mask |= InteriorBit(i);
  }
  return mask;
}

std::string InteriorListText(InteriorMask mask, CameraModel model) {
  std::string text;
  for (int i = 0; i < kInteriorCount; ++i) {
    const char* name = InteriorName(model, i);
    if (!(mask & InteriorBit(i)) || name == nullptr) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

bool ParseAnyInteriorList(const std::string& text, InteriorMask& mask, std::string& error) {
  if (ParseInteriorList(text, mask, error)) return true;
  const std::string stelvarError = error;
  mask = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string name = Trimmed(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    int index = -1;
    for (CameraModel model : FieldModels()) {
      for (int i = 0; i < kInteriorCount; ++i) {
        const char* known = InteriorName(model, i);
        if (known != nullptr && name == known && (EstimableInterior(model) & InteriorBit(i))) index = i;
      }
    }
    if (index < 0 || (mask & InteriorBit(index))) {
      error = stelvarError;
      mask = 0;
      return false;
    }
    mask |= InteriorBit(index);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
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
