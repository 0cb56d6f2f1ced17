// The control-point reader on arbitrary bytes, then what a loaded file goes
// through before any method sees it: the distortion correction with the
// example camera, the export dump and the preparation of the first four
// points. The tables must keep their shape promises and hold finite numbers
// only, whatever the file held.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/control_points.h"
#include "data/distortion.h"
#include "data/number_stream.h"
#include "data/prepare.h"
#include "fuzz_support.h"

namespace {

using stelvar::Matice;
using stelvar::fuzz::Require;
using stelvar::fuzz::RequireFinite;

// The example camera (examples/camera.txt), so the correction does real work.
constexpr long double kX0 = 3011.6L, kY0 = 1987.3L, kK1 = 3.1E-10L, kK2 = -1.8E-17L, kK3 = 0, kP1 = 4E-8L,
                      kP2 = -2.5E-8L;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string file = stelvar::fuzz::ScratchFolder::Get().Write("points.txt", bytes);

  std::unique_ptr<Matice> table, counts, ranges;
  std::size_t lines = 0;
  const auto outcome = stelvar::LoadControlPointFiles({file}, table, counts, ranges, &lines);
  Require(lines == stelvar::CountLines(bytes), "the load counted other lines than the file has");
  if (outcome == stelvar::ControlPointLoad::TooManyPoints) {
    Require(!table && !counts && !ranges, "a refused load left tables behind");
    return 0;
  }
  Require(table && counts && ranges, "a load that was not refused left no tables");
  Require(table->r() == lines && table->s() == 6, "the point table does not have a row per line");
  Require(counts->r() == 1 && counts->GetPrvek(1, 1) == static_cast<long double>(lines),
          "the image count is not the line count");
  RequireFinite(*table, "the point table holds NaN or infinity");
  if (outcome != stelvar::ControlPointLoad::Loaded || lines == 0) return 0;
  for (std::int32_t row = 1; row <= table->r(); ++row) {
    Require(stelvar::IsPointNumber(table->GetPrvek(row, 1)), "a loaded point number that is not one");
  }

  std::unique_ptr<Matice> corrected;
  if (stelvar::CorrectDistortion(table.get(), corrected, kX0, kY0, kK1, kK2, kK3, kP1, kP2)) {
    Require(corrected && corrected->r() == table->r() && corrected->s() == 6,
            "the corrected table has another shape than the point table");
    RequireFinite(*corrected, "the corrected table holds NaN or infinity");
    const std::string dump = corrected->DumpText(*ranges);
    Require(dump.find("Snimek") != std::string::npos, "the export has no image header");
  } else if (corrected) {
    RequireFinite(*corrected, "a failed correction left NaN or infinity");
  }
  if (!corrected) return 0;

  auto chosen = stelvar::NewMatrix(4, 1);
  for (std::int32_t k = 1; k <= 4 && k <= table->r(); ++k) {
    chosen->SetPrvek(k, 1, table->GetPrvek(k, 1));
  }
  std::unique_ptr<Matice> prepared;
  stelvar::PreparePointTable(chosen.get(), corrected.get(), counts.get(), ranges.get(), prepared);
  Require(prepared != nullptr, "the preparation gave no table");
  RequireFinite(*prepared, "the prepared table holds NaN or infinity");
  return 0;
}
