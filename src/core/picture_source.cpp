#include "core/picture_source.h"

#include "core/operations.h"
#include "core/tables.h"

namespace stelvar {

PictureSource PictureSourceOf(const Photograph& photograph, OrientationMethod method,
                              std::optional<OrientationMethod> start, const std::vector<long double>& chosen,
                              const std::vector<Solution>* solutions,
                              const std::optional<ResectionResult>& finalOrientation) {
  PictureSource source;
  source.photograph.camera = photograph.camera;
  source.photograph.frame = photograph.frame;
  // The measured points as a point table holds them: the unmeasured ones
  // drop out, the rest read back as the window reads its table.
  const std::unique_ptr<Matice> table = PointTableOf(photograph.points);
  source.photograph.points = PointsOfTable(*table, ImageRowSpan{1, table->r()});
  Expected<std::vector<ControlPoint>> corrected = CorrectedPoints(source.photograph);
  if (corrected) source.corrected = std::move(*corrected);
  // Four slots, free ones 0, as the point-selection dialogs leave them.
  source.chosen.assign(4, 0.0L);
  for (std::size_t i = 0; i < chosen.size() && i < 4; ++i) source.chosen[i] = chosen[i];
  const auto now = std::chrono::system_clock::now();
  if (solutions != nullptr) {
    source.solutions = *solutions;
    source.solutionsComputation = ComputationStamp{start.value_or(method), now};
    source.latestComputation = source.solutionsComputation;
  }
  source.finalOrientation = finalOrientation;
  if (finalOrientation) {
    source.finalComputation = ComputationStamp{method, now};
    source.latestComputation = source.finalComputation;
  }
  return source;
}

}  // namespace stelvar
