#include "data/prepare.h"

#include <algorithm>
#include <cstdint>

namespace stelvar {

void PreparePointTable(const Matice* chosen, const Matice* corrected, const Matice* counts, const Matice* ranges,
                       std::unique_ptr<Matice>& prepared) {
  if (chosen == nullptr || corrected == nullptr || counts == nullptr || ranges == nullptr) {
    prepared = NewMatrix(1, 1);
    return;
  }
  auto result = NewMatrix(corrected->r(), corrected->s());
  std::int32_t next = 1;
  const std::int32_t images = std::min<std::int32_t>(counts->r(), ranges->r());
  for (std::int32_t i = 1; i <= images; ++i) {
    const auto first = static_cast<std::int64_t>(ranges->GetPrvek(i, 1));
    const auto count = static_cast<std::int64_t>(counts->GetPrvek(i, 1));
    for (std::int64_t j = 1; j <= count; ++j) {
      const std::int64_t row = first + j - 1;
      // Ranges and counts come from the same load as the table; a row outside
      // it (a table corrected from an earlier load) has nothing to select.
      if (row < 1 || row > corrected->r()) {
        continue;
      }
      const long double number = corrected->GetPrvek(static_cast<std::int32_t>(row), 1);
      for (std::int32_t k = 1; k <= 4; ++k) {
        const std::int32_t slot = 4 * (i - 1) + k;
        if (slot > chosen->r() || chosen->s() < 1) {
          break;
        }
        if (chosen->GetPrvek(slot, 1) == number && next <= result->r()) {
          CopyBlock(*result, next, 1, *corrected, static_cast<std::int32_t>(row), static_cast<std::int32_t>(row), 1,
                    corrected->s());
          ++next;
        }
      }
    }
  }
  CompactRows(result, result);
  prepared = std::move(result);
}

}  // namespace stelvar
