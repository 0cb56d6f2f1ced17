#include "orientation/voxel.h"
#include "numeric/cancel.h"

#include <utility>
#include <vector>

#include "numeric/fp.h"
#include "orientation/misfit.h"
#include "orientation/pin.h"
#include "orientation/rotation.h"

namespace stelvar {

namespace {

// What stays fixed during one run: the three object points with the image
// angles of their pairs, and the lattice axes.
struct VoxelGeometry {
  AngleMisfitData<3> misfit;
  long double u[3];
  long double v[3];
  long double w[3];
};

struct CandidateRow {
  long double misfit = 0.0L;
  int number = 0;
  long double offset[3] = {0.0L, 0.0L, 0.0L};
  long double centre[3] = {0.0L, 0.0L, 0.0L};
  long double difference[3] = {0.0L, 0.0L, 0.0L};
};

void StoreRow(Matice& rows, int row, const CandidateRow& candidate) {
  rows.SetPrvek(row, 1, candidate.misfit);
  rows.SetPrvek(row, 2, candidate.number);
  for (int i = 0; i < 3; ++i) {
    rows.SetPrvek(row, 3 + i, candidate.offset[i]);
    rows.SetPrvek(row, 6 + i, candidate.centre[i]);
    rows.SetPrvek(row, 9 + i, candidate.difference[i]);
  }
}

CandidateRow LoadRow(const Matice& rows, int row) {
  CandidateRow candidate;
  candidate.misfit = rows.GetPrvek(row, 1);
  candidate.number = static_cast<int>(rows.GetPrvek(row, 2));
  for (int i = 0; i < 3; ++i) {
    candidate.offset[i] = rows.GetPrvek(row, 3 + i);
    candidate.centre[i] = rows.GetPrvek(row, 6 + i);
    candidate.difference[i] = rows.GetPrvek(row, 9 + i);
  }
  return candidate;
}

// Visits the 1331 points of the lattice of extent `span` around `centre` in
// their fixed order: along u outermost, then v, then w; running numbers 1..1331.
// The point is ((centre + t_i u) + t_j v) + t_k w, as the sum of scaled axes
// is formed in the matrix form. The caller FpCheck()s after the walk.
template <typename Visit>
void WalkLattice(const VoxelGeometry& g, const long double* centre, long double span, Visit&& visit) {
  const auto t = VoxelLatticeOffsets(span);
  CandidateRow row;
  for (int i = 0; i < kVoxelLatticeSide; ++i) {
    for (int j = 0; j < kVoxelLatticeSide; ++j) {
      long double partial[3];
      for (int c = 0; c < 3; ++c) partial[c] = (centre[c] + t[i] * g.u[c]) + t[j] * g.v[c];
      for (int k = 0; k < kVoxelLatticeSide; ++k) {
        ++row.number;
        row.offset[0] = t[i];
        row.offset[1] = t[j];
        row.offset[2] = t[k];
        for (int c = 0; c < 3; ++c) row.centre[c] = partial[c] + t[k] * g.w[c];
        row.misfit = AngleMisfit(g.misfit, row.centre, row.difference);
        visit(row);
      }
    }
  }
}

// One refinement pass without any table: the best row is kept as the walk
// goes, which selects exactly the row SelectBestRow would pick from the
// full lattice (first of the smallest misfit in lattice order).
CandidateRow RefinePass(const VoxelGeometry& g, const long double* centre, long double step) {
  CandidateRow best;
  bool first = true;
  WalkLattice(g, centre, step, [&](const CandidateRow& row) {
    if (first || row.misfit < best.misfit) {
      best = row;
      first = false;
    }
  });
  PinValue(best.misfit);
  FpCheck();
  return best;
}

// Refinement from a start centre: passes of step s / 5, s / 25, ... while the
// misfit is not below the tolerance, at most 11.
CandidateRow RefineFrom(const VoxelGeometry& g, const CandidateRow& start, long double latticeExtent,
                        long double tolerance, int& passes) {
  long double step = latticeExtent;
  long double misfit = 1.0L;
  CandidateRow best = start;
  int pass = 0;
  long double centre[3] = {start.centre[0], start.centre[1], start.centre[2]};
  while (tolerance < misfit) {
    ThrowIfCancelled();
    ++pass;
    step = step / 5.0L;
    best = RefinePass(g, centre, step);
    for (int c = 0; c < 3; ++c) centre[c] = best.centre[c];
    misfit = best.misfit;
    if (pass >= kVoxelMaxPasses) break;
  }
  passes = pass;
  return best;
}

VoxelGeometry GeometryFromTable(const Matice& table) {
  VoxelGeometry g{};
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) g.misfit.point[k][c] = table.GetPrvek(k + 1, c + 2);
  }
  return g;
}

}  // namespace

std::array<long double, kVoxelLatticeSide> VoxelLatticeOffsets(long double span) {
  std::array<long double, kVoxelLatticeSide> offsets{};
  const long double start = -span / 2.0L;
  for (int n = 0; n < kVoxelLatticeSide; ++n) offsets[n] = start + n * span / 10.0L;
  return offsets;
}

bool SelectBestRow(const Matice& rows, std::unique_ptr<Matice>& best) {
  try {
    if (rows.r() < 1 || rows.s() < 1) return false;
    int bestRow = 1;
    for (int i = 2; i <= rows.r(); ++i) {
      if (rows.GetPrvek(i, 1) < rows.GetPrvek(bestRow, 1)) bestRow = i;
    }
    auto result = NewMatrix(1, rows.s());
    for (int j = 1; j <= rows.s(); ++j) result->SetPrvek(1, j, rows.GetPrvek(bestRow, j));
    best = std::move(result);
    return true;
  } catch (...) {
    return false;
  }
}

bool SortRowsByColumn(const Matice& rows, int column, std::unique_ptr<Matice>& sorted) {
  try {
    if (column < 1 || column > rows.s()) return false;
    // Selection sort on the keys with a row index beside them: the same
    // swaps as on the whole rows, without moving eleven values per swap.
    const int n = rows.r();
    std::vector<long double> key(n);
    std::vector<int> index(n);
    for (int i = 0; i < n; ++i) {
      key[i] = rows.GetPrvek(i + 1, column);
      index[i] = i + 1;
    }
    for (int i = 0; i < n; ++i) {
      int smallest = i;
      for (int k = i + 1; k < n; ++k) {
        if (key[k] < key[smallest]) smallest = k;
      }
      std::swap(key[i], key[smallest]);
      std::swap(index[i], index[smallest]);
    }
    auto result = NewMatrix(rows.r(), rows.s());
    for (int i = 0; i < n; ++i) {
      for (int j = 1; j <= rows.s(); ++j) result->SetPrvek(i + 1, j, rows.GetPrvek(index[i], j));
    }
    sorted = std::move(result);
    return true;
  } catch (...) {
    return false;
  }
}

bool AcceptVoxelSolution(Matice& solutionRows, int& freeSlot, const Matice& candidate, long double tolerance) {
  if (!(candidate.GetPrvek(1, 1) < tolerance)) return false;
  if (freeSlot < 1 || freeSlot > solutionRows.r() || candidate.s() < 8 || solutionRows.s() < 8) return false;
  const int columns = candidate.s() < solutionRows.s() ? candidate.s() : solutionRows.s();
  for (int j = 1; j <= columns; ++j) solutionRows.SetPrvek(freeSlot, j, candidate.GetPrvek(1, j));
  ++freeSlot;
  if (freeSlot >= 3) {
    const int added = freeSlot - 1;
    for (int earlier = 1; earlier <= freeSlot - 2; ++earlier) {
      const long double dx = solutionRows.GetPrvek(added, 6) - solutionRows.GetPrvek(earlier, 6);
      const long double dy = solutionRows.GetPrvek(added, 7) - solutionRows.GetPrvek(earlier, 7);
      const long double dz = solutionRows.GetPrvek(added, 8) - solutionRows.GetPrvek(earlier, 8);
      // Centres closer than 0.1 m are one solution found twice.
      if (dx * dx + dy * dy + dz * dz < 0.01L) {
        --freeSlot;
        return false;
      }
    }
  }
  return true;
}

bool RefineVoxelCandidate(const Matice& u, const Matice& v, const Matice& w, long double step, long double gamma12,
                          long double gamma23, long double gamma31, const Matice& centre, const Matice& table,
                          std::unique_ptr<Matice>& best) {
  try {
    FpScope scope;
    if (table.r() < 3 || table.s() < 6) return false;
    VoxelGeometry g = GeometryFromTable(table);
    g.misfit.imageAngle[0] = gamma12;
    g.misfit.imageAngle[1] = gamma23;
    g.misfit.imageAngle[2] = gamma31;
    long double start[3];
    for (int c = 0; c < 3; ++c) {
      g.u[c] = u.GetPrvek(1, c + 1);
      g.v[c] = v.GetPrvek(1, c + 1);
      g.w[c] = w.GetPrvek(1, c + 1);
      start[c] = centre.GetPrvek(1, c + 1);
    }
    const CandidateRow row = RefinePass(g, start, step);
    auto result = NewMatrix(1, kVoxelRowColumns);
    StoreRow(*result, 1, row);
    best = std::move(result);
    return true;
  } catch (...) {
    return false;
  }
}

bool VoxelResection(const Matice& table, int d, long double tolerance, long double c, long double x0, long double y0,
                    int& passes, std::unique_ptr<Matice>& solutions) {
  try {
    solutions = NewMatrix(kVoxelSolutionCount, 12);
  } catch (...) {
    return false;
  }
  if (table.r() < 3 || table.s() < 6) return false;
  try {
    FpScope scope;
    VoxelGeometry g = GeometryFromTable(table);
    const auto& p = g.misfit.point;

    ImageAngles<3>(table, c, x0, y0, g.misfit.imageAngle);

    // Lattice axes: u towards P1, v towards P2 (not perpendicular in
    // general), w the normal of the plane of the three points.
    long double centroid[3];
    Centroid3(p, centroid);
    long double toP1[3], toP2[3];
    for (int k = 0; k < 3; ++k) {
      toP1[k] = p[0][k] - centroid[k];
      toP2[k] = p[1][k] - centroid[k];
    }
    const long double lengthU = Length3(toP1);
    const long double lengthV = Length3(toP2);
    for (int k = 0; k < 3; ++k) {
      g.u[k] = toP1[k] / lengthU;
      g.v[k] = toP2[k] / lengthV;
    }
    long double normal[3];
    Cross3(g.u, g.v, normal);
    const long double lengthW = Length3(normal);
    for (int k = 0; k < 3; ++k) {
      g.w[k] = normal[k] / lengthW;
      PinValue(g.w[k]);
    }
    FpCheck();

    // Coarse lattice of extent 4 d, scored and sorted by misfit.
    const long double extent = 4.0L * d;
    auto coarse = NewMatrix(kVoxelLatticeSize, kVoxelRowColumns);
    WalkLattice(g, centroid, extent, [&](const CandidateRow& row) { StoreRow(*coarse, row.number, row); });
    FpCheck();
    std::unique_ptr<Matice> sorted;
    if (!SortRowsByColumn(*coarse, 1, sorted)) return false;
    coarse.reset();

    // Refine the best coarse points in turn until four distinct solutions
    // are accepted or 27 candidates have been tried.
    auto accepted = NewMatrix(kVoxelSolutionCount, kVoxelRowColumns);
    int freeSlot = 1;
    auto candidate = NewMatrix(1, kVoxelRowColumns);
    for (int j = 1; j <= kVoxelMaxCandidates && freeSlot <= kVoxelSolutionCount; ++j) {
      const CandidateRow start = LoadRow(*sorted, j);
      CandidateRow best;
      if (tolerance >= 1.0L) {
        // No pass could lower the misfit below the starting value of 1, so
        // the coarse point is tested as it stands.
        best = start;
        passes = 0;
      } else {
        best = RefineFrom(g, start, extent, tolerance, passes);
      }
      StoreRow(*candidate, 1, best);
      AcceptVoxelSolution(*accepted, freeSlot, *candidate, tolerance);
    }

    // Accepted solutions first, in ascending misfit; empty slots stay zero
    // rather than read as a solution at the origin.
    const int found = freeSlot - 1;
    if (found > 0) {
      auto foundRows = NewMatrix(found, kVoxelRowColumns);
      for (int i = 1; i <= found; ++i) {
        for (int j = 1; j <= kVoxelRowColumns; ++j) foundRows->SetPrvek(i, j, accepted->GetPrvek(i, j));
      }
      std::unique_ptr<Matice> ordered;
      if (!SortRowsByColumn(*foundRows, 1, ordered)) return false;
      for (int m = 1; m <= found; ++m) {
        const long double centre[3] = {ordered->GetPrvek(m, 6), ordered->GetPrvek(m, 7), ordered->GetPrvek(m, 8)};
        StoreSolutionRow(table, centre, c, x0, y0, *solutions, m);
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace stelvar
