#include "data/control_points.h"

#include <algorithm>
#include <cstdio>

#include "data/number_stream.h"

namespace stelvar {

namespace {

char FoldCase(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(FoldCase(x)) < static_cast<unsigned char>(FoldCase(y));
  });
}

}  // namespace

bool CountFileLines(const std::string& fileName, std::size_t& count) {
  // Read in blocks: a file of any size (even a wrong one) is counted without
  // holding it in memory.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
  if (!file) {
    return false;
  }
  std::size_t lineBreaks = 0;
  bool empty = true;
  char last = '\n';
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    if (got > 0) {
      empty = false;
      lineBreaks += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
      last = buffer[got - 1];
    }
    if (got < sizeof buffer) {
      break;
    }
  }
  if (std::ferror(file.get())) {
    return false;
  }
  count = empty ? 0 : lineBreaks + (last == '\n' ? 0 : 1);
  return true;
}

bool ReadImagePointFile(const std::string& fileName, std::unique_ptr<Matice>& table, std::size_t count) {
  try {
    table = NewMatrix(count, 6);
    std::string bytes;
    if (!ReadFileBytes(fileName, bytes)) {
      return false;
    }
    NumberStream stream(bytes);
    Matice& points = *table;
    for (std::int32_t row = 1; row <= points.r(); ++row) {
      for (std::int32_t column = 1; column <= 6; ++column) {
        long double value = 0;
        switch (stream.Next(value)) {
          case NumberStream::Result::kNumber:
            points.SetPrvek(row, column, value);
            break;
          case NumberStream::Result::kEndOfFile:
            return true;
          case NumberStream::Result::kNotANumber:
            return false;
        }
      }
      stream.SkipRestOfLine();
    }
    return true;
  } catch (...) {
    return false;
  }
}

ControlPointLoad LoadControlPointFiles(const std::vector<std::string>& fileNames,
                                       std::unique_ptr<Matice>& table,
                                       std::unique_ptr<Matice>& counts,
                                       std::unique_ptr<Matice>& ranges,
                                       std::size_t* totalLines) {
  try {
    std::vector<std::string> names = fileNames;
    std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
    const std::size_t n = names.size();

    bool ok = true;
    std::vector<std::size_t> lines(n, 0);
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!CountFileLines(names[i], lines[i])) {
        lines[i] = 0;
        ok = false;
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
      return ControlPointLoad::kTooManyPoints;
    }

    counts = NewMatrix(n, 1);
    ranges = NewMatrix(n, 2);
    std::size_t first = 1;
    for (std::size_t i = 0; i < n; ++i) {
      const auto row = static_cast<std::int32_t>(i + 1);
      counts->SetPrvek(row, 1, static_cast<long double>(lines[i]));
      ranges->SetPrvek(row, 1, static_cast<long double>(first));
      // An image without lines ends one row before it starts, as the
      // invariant last = first + count - 1 gives.
      ranges->SetPrvek(row, 2, static_cast<long double>(first + lines[i]) - 1);
      first += lines[i];
    }

    table = NewMatrix(total, 6);
    for (std::size_t i = 0; i < n; ++i) {
      std::unique_ptr<Matice> image;
      if (!ReadImagePointFile(names[i], image, lines[i])) {
        ok = false;
      }
      if (image && lines[i] > 0) {
        const auto start = static_cast<std::int32_t>(ranges->GetPrvek(static_cast<std::int32_t>(i + 1), 1));
        CopyBlock(*table, start, 1, *image, 1, static_cast<std::int32_t>(lines[i]), 1, 6);
      }
    }
    return ok ? ControlPointLoad::kLoaded : ControlPointLoad::kFailed;
  } catch (...) {
    return ControlPointLoad::kFailed;
  }
}

}  // namespace stelvar
