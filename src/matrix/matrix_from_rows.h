#pragma once
// Test support: a matrix written out row by row, the way the cases read.

#include <cstdint>
#include <memory>
#include <vector>

#include "matrix/matice.h"

namespace stelvar {

inline std::unique_ptr<Matice> FromRows(const std::vector<std::vector<long double>>& rows) {
  const std::size_t columns = rows.empty() ? 0 : rows.front().size();
  auto m = NewMatrix(rows.size(), columns);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < columns; ++j) {
      m->SetPrvek(static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1), rows[i][j]);
    }
  }
  return m;
}

}  // namespace stelvar
