#include "data/object_points.h"

#include <array>
#include <map>
#include <string_view>
#include <vector>

#include "numeric/number_text.h"

namespace stelvar {

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// A token quoted in a message is cut short and its control bytes escaped:
// a line of garbage must not become a status line of garbage.
std::string Quoted(std::string_view token) { return QuotedFileText(token); }

}  // namespace

std::string ObjectPointFailure::Text(const std::string& fileName) const {
  const std::string where = "soubor předmětových bodů " + fileName;
  const std::string atLine = where + ", řádek " + std::to_string(line) + ": ";
  switch (kind) {
    case Kind::None:
      return {};
    case Kind::File:
      return file.Text(fileName);
    case Kind::NotANumber:
      return atLine + Quoted(token) + " není číslo";
    case Kind::WrongCount:
      return atLine + std::to_string(values) + " hodnot místo 4 (číslo bodu, X, Y, Z)";
    case Kind::NotAPointNumber:
      return atLine + "číslo bodu " + Quoted(token) + " není " + kPointNumberRule;
    case Kind::NoPoints:
      return where + " neobsahuje žádný bod";
    case Kind::TooManyPoints:
      return where + " má " + std::to_string(values) + " bodů; program jich načte nejvýše " +
             std::to_string(kMaxMatrixSize);
    case Kind::DuplicateNumber:
      return atLine + "číslo bodu " + FormatGeneral(number, '.') + " se opakuje (poprvé na řádku " +
             std::to_string(firstLine) + ")";
  }
  return {};
}

namespace {

// The blank-separated numbers of one line: the first four kept, all counted.
// False at a token that is not a number (the failure names it).
bool ReadLineValues(std::string_view line, std::array<long double, 4>& values, std::size_t& count,
                    std::string_view& first, ObjectPointFailure& failure) {
  for (std::size_t at = 0; at < line.size();) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) break;
    std::size_t stop = at;
    while (stop < line.size() && !IsBlank(line[stop])) ++stop;
    const std::string_view token = line.substr(at, stop - at);
    at = stop;
    long double value = 0;
    if (!ParseFileNumber(token, value)) {
      failure.kind = ObjectPointFailure::Kind::NotANumber;
      failure.token = std::string(token);
      return false;
    }
    if (count == 0) first = token;
    if (count < values.size()) values[count] = value;
    ++count;
  }
  return true;
}

}  // namespace

std::unique_ptr<Matice> LoadObjectPointFile(const std::string& fileName, ObjectPointFailure& failure) {
  failure = ObjectPointFailure();
  LargeInputPermit permit;
  std::string bytes;
  if (!ReadFileBytes(fileName, bytes, kObjectPointFileLimit, &failure.file, &permit)) {
    failure.kind = ObjectPointFailure::Kind::File;
    return nullptr;
  }

  std::vector<std::array<long double, 4>> points;
  std::map<long double, std::size_t> lineOfNumber;
  const std::string_view text(bytes);
  std::size_t lineNumber = 0;
  std::size_t total = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::array<long double, 4> values{};
    std::size_t count = 0;
    std::string_view first;
    if (!ReadLineValues(line, values, count, first, failure)) {
      failure.line = lineNumber;
      return nullptr;
    }
    if (count == 0) continue;
    if (count != values.size()) {
      failure.kind = ObjectPointFailure::Kind::WrongCount;
      failure.line = lineNumber;
      failure.values = count;
      return nullptr;
    }
    // Rounded on the way out, 101.5 and 102 would both be saved as 102.
    if (!IsPointNumber(values[0])) {
      failure.kind = ObjectPointFailure::Kind::NotAPointNumber;
      failure.line = lineNumber;
      failure.token = std::string(first);
      return nullptr;
    }
    // Beyond a table's size the points are only counted, for the message:
    // a file of tiny lines must not fill memory first.
    if (++total > kMaxMatrixSize) continue;
    // Measuring assigns image coordinates by point number: two points of
    // one number could not be told apart.
    const auto [known, fresh] = lineOfNumber.emplace(values[0], lineNumber);
    if (!fresh) {
      failure.kind = ObjectPointFailure::Kind::DuplicateNumber;
      failure.line = lineNumber;
      failure.firstLine = known->second;
      failure.number = values[0];
      return nullptr;
    }
    points.push_back(values);
  }

  if (total > kMaxMatrixSize) {
    failure.kind = ObjectPointFailure::Kind::TooManyPoints;
    failure.values = total;
    return nullptr;
  }
  if (points.empty()) {
    failure.kind = ObjectPointFailure::Kind::NoPoints;
    return nullptr;
  }
  auto table = NewMatrix(points.size(), 4);
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      table->SetPrvek(static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1), points[i][j]);
    }
  }
  return table;
}

}  // namespace stelvar
