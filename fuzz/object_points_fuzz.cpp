// The object-point reader on arbitrary bytes: a table comes back only for a
// file of whole four-number lines, with one row per such line, distinct
// whole point numbers within their range and finite values; a refusal
// always says why, without a control byte of the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "data/object_points.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string file = stelvar::fuzz::ScratchFolder::Get().Write("objects.txt", bytes);
  stelvar::ObjectPointFailure failure;
  const std::unique_ptr<stelvar::Matice> table = stelvar::LoadObjectPointFile(file, failure);
  if (!table) {
    stelvar::fuzz::Require(failure.kind != stelvar::ObjectPointFailure::Kind::None, "a refusal without a reason");
    const std::string text = failure.Text(file);
    stelvar::fuzz::Require(!text.empty(), "a refusal without a text");
    // The file's bytes are quoted, never echoed raw.
    for (const char ch : text) {
      const auto u = static_cast<unsigned char>(ch);
      stelvar::fuzz::Require(u >= 0x20 && u != 0x7F, "a control byte in the message");
    }
    return 0;
  }
  stelvar::fuzz::Require(failure.kind == stelvar::ObjectPointFailure::Kind::None, "a table with a failure");
  stelvar::fuzz::Require(table->r() >= 1 && table->s() == 4, "the table is not N x 4");
  stelvar::fuzz::RequireFinite(*table, "the table holds NaN or infinity");
  std::set<long double> numbers;
  for (std::int32_t row = 1; row <= table->r(); ++row) {
    stelvar::fuzz::Require(numbers.insert(table->GetPrvek(row, 1)).second, "a point number repeats");
    stelvar::fuzz::Require(stelvar::IsPointNumber(table->GetPrvek(row, 1)), "a point number that is not one");
  }
  // Every row is a line with something on it: no more rows than lines.
  stelvar::fuzz::Require(static_cast<std::size_t>(table->r()) <= stelvar::CountLines(bytes), "more rows than lines");
  return 0;
}
