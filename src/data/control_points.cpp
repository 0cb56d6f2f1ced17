#include "data/control_points.h"

#include <algorithm>
#include <string_view>

#include "data/number_stream.h"
#include "matrix/matice.h"

namespace stelvar {

namespace {

char FoldCase(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(FoldCase(x)) < static_cast<unsigned char>(FoldCase(y));
  });
}

// Reads as many points as the table has rows from bytes already in memory.
// A point number that is not one (IsPointNumber) ends the read as a token
// that is not a number does; `badNumber`, when given, says where.
bool ParseImagePoints(std::string_view bytes, Matice& points, PointNumberFailure* badNumber = nullptr) {
  NumberStream stream(bytes);
  for (std::int32_t row = 1; row <= points.r(); ++row) {
    for (std::int32_t column = 1; column <= 6; ++column) {
      long double value = 0;
      switch (stream.Next(value)) {
        case NumberStream::Result::Number:
          // Rounded on the way out, 101.5 and 102 would both be saved as 102.
          if (column == 1 && !IsPointNumber(value)) {
            if (badNumber != nullptr) *badNumber = PointNumberFailure{stream.TokenLine(), std::string(stream.Token())};
            return false;
          }
          points.SetPrvek(row, column, value);
          break;
        case NumberStream::Result::EndOfFile:
          return true;
        case NumberStream::Result::NotANumber:
          return false;
      }
    }
    stream.SkipRestOfLine();
  }
  return true;
}

}  // namespace

std::string PointNumberFailure::Text(const std::string& fileName) const {
  return "soubor vlícovacích bodů " + fileName + ", řádek " + std::to_string(line) + ": číslo bodu " +
         QuotedFileText(token) + " není " + kPointNumberRule;
}

bool CountFileLines(const std::string& fileName, std::size_t& count) {
  LargeInputPermit permit;
  std::string bytes;
  if (!ReadFileBytes(fileName, bytes, kPointFileLimit, nullptr, &permit)) {
    return false;
  }
  count = CountLines(bytes);
  return true;
}

bool ReadImagePointFile(const std::string& fileName, std::unique_ptr<Matice>& table, std::size_t count) {
  try {
    table = NewMatrix(count, 6);
    LargeInputPermit permit;
    std::string bytes;
    return ReadFileBytes(fileName, bytes, kPointFileLimit, nullptr, &permit) && ParseImagePoints(bytes, *table);
  } catch (...) {
    return false;
  }
}

namespace {

// The counts (n x 1) and row ranges (n x 2) of images of `lines` rows each,
// stacked in their order.
void CountsAndRanges(const std::vector<std::size_t>& lines, std::unique_ptr<Matice>& counts,
                     std::unique_ptr<Matice>& ranges) {
  counts = NewMatrix(lines.size(), 1);
  ranges = NewMatrix(lines.size(), 2);
  std::size_t first = 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto row = static_cast<std::int32_t>(i + 1);
    counts->SetPrvek(row, 1, static_cast<long double>(lines[i]));
    ranges->SetPrvek(row, 1, static_cast<long double>(first));
    // An image without lines ends one row before it starts, as the
    // invariant last = first + count - 1 gives.
    ranges->SetPrvek(row, 2, static_cast<long double>(first + lines[i]) - 1);
    first += lines[i];
  }
}

}  // namespace

ControlPointLoad LoadControlPointFiles(const std::vector<std::string>& fileNames, std::unique_ptr<Matice>& table,
                                       std::unique_ptr<Matice>& counts, std::unique_ptr<Matice>& ranges,
                                       std::size_t* totalLines, std::vector<FileReadFailure>* reads,
                                       PointNumberFailure* badNumber) {
  try {
    if (badNumber != nullptr) *badNumber = PointNumberFailure();
    std::vector<std::size_t> order(fileNames.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return LessIgnoringCase(fileNames[a], fileNames[b]); });
    const std::size_t n = order.size();
    if (reads != nullptr) reads->assign(n, FileReadFailure());

    // Each file is read once and counted and parsed from the same bytes: a
    // pipe read twice would give its points only to the count. The permit
    // is held until the bytes are freed, declared before them.
    LargeInputPermit permit;
    bool ok = true;
    std::vector<std::string> contents(n);
    std::vector<bool> readable(n, false);
    std::vector<std::size_t> lines(n, 0);
    std::size_t total = 0;
    bool opened = true;
    for (std::size_t i = 0; i < n; ++i) {
      FileReadFailure failure;
      readable[i] = ReadFileBytes(fileNames[order[i]], contents[i], kPointFileLimit, &failure, &permit);
      if (readable[i]) {
        lines[i] = CountLines(contents[i]);
      } else {
        ok = false;
        // A file that cannot be opened is the load's ordinary failure (its
        // count 0 fails the minimum check); one that opened but could not
        // be read is not.
        if (failure.kind != FileReadFailure::Kind::CannotOpen) opened = false;
        if (reads != nullptr) (*reads)[order[i]] = failure;
      }
      total += lines[i];
    }
    if (totalLines != nullptr) {
      *totalLines = total;
    }
    if (total > kMaxMatrixSize || n > kMaxMatrixSize) {
      table.reset();
      counts.reset();
      ranges.reset();
      return ControlPointLoad::TooManyPoints;
    }

    CountsAndRanges(lines, counts, ranges);
    table = NewMatrix(total, 6);
    for (std::size_t i = 0; i < n; ++i) {
      auto image = NewMatrix(lines[i], 6);
      PointNumberFailure bad;
      if (!readable[i] || !ParseImagePoints(contents[i], *image, &bad)) {
        ok = false;
        if (badNumber != nullptr && bad.line > 0 && badNumber->line == 0) *badNumber = bad;
      }
      if (lines[i] > 0) {
        const auto start = static_cast<std::int32_t>(ranges->GetPrvek(static_cast<std::int32_t>(i + 1), 1));
        CopyBlock(*table, start, 1, *image, 1, static_cast<std::int32_t>(lines[i]), 1, 6);
      }
    }
    if (!opened) {
      return ControlPointLoad::Unreadable;
    }
    return ok ? ControlPointLoad::Loaded : ControlPointLoad::Failed;
  } catch (...) {
    return ControlPointLoad::Failed;
  }
}

ImageRowSpan ImageRows(const Matice& table, const Matice& counts, const Matice& ranges, std::int32_t image) {
  ImageRowSpan span;
  if (image < 1 || image > counts.r() || image > ranges.r() || counts.s() < 1 || ranges.s() < 1) {
    return span;
  }
  // The tables come from one load and hold whole numbers well inside the
  // table's size; clamping first keeps a damaged value from becoming an
  // out-of-range conversion.
  const long double firstValue = std::clamp(ranges.GetPrvek(image, 1), 0.0L, 65536.0L);
  const long double countValue = std::clamp(counts.GetPrvek(image, 1), 0.0L, 65536.0L);
  const auto first = static_cast<std::int32_t>(firstValue);
  const auto count = static_cast<std::int32_t>(countValue);
  if (first < 1 || count < 1) {
    return span;
  }
  span.first = first;
  span.last = std::min<std::int32_t>(first + count - 1, table.r());
  return span;
}

}  // namespace stelvar
