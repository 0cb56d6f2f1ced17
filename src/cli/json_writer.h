#pragma once
// JSON written straight into a string as the document is walked, for the
// --json document and the --batch lines. Building a JSON tree first and
// dumping it cost a batch several times the resection itself; the bytes
// written here are those nlohmann::json's dump() would give for the same
// tree (compact, or indented by two), so scripts and tests see no change.
//
// The text is whole once the outermost object or array is closed: numbers
// are put in their places then, all formatted by one dump() of the library,
// whose shortest round-trip form they must keep (a dump() of each number
// alone would cost more than the rest of the line).

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace stelvar {

class JsonWriter {
 public:
  // indent < 0: one line; otherwise that many spaces per level.
  explicit JsonWriter(std::string& out, int indent = -1) : out_(out), indent_(indent) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The next value belongs to this key of the open object.
  JsonWriter& Key(std::string_view key);

  // Text that is not valid UTF-8 (file names, ids) has each bad sequence
  // replaced by U+FFFD, as dump()'s "replace" handler does.
  JsonWriter& String(std::string_view text);
  // Not finite: null, as JSON has no such number.
  JsonWriter& Number(double value);
  JsonWriter& Integer(std::int64_t value);
  JsonWriter& Unsigned(std::uint64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  JsonWriter& Strings(const std::vector<std::string>& texts);

  // Key and value in one.
  template <typename T>
  JsonWriter& Field(std::string_view key, const T& value);

 private:
  void BeforeValue();
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);
  void Quoted(std::string_view text);
  void NewLine();
  void PlaceNumbers();

  std::string& out_;
  int indent_;
  // One entry per open container: whether it is still empty.
  std::vector<bool> levels_;
  bool afterKey_ = false;
  // The numbers not yet written (a library array, dumped as it is), and
  // where in out_ each goes.
  nlohmann::json numbers_ = nlohmann::json::array();
  std::vector<std::size_t> numberPlaces_;
};

template <typename T>
JsonWriter& JsonWriter::Field(std::string_view key, const T& value) {
  Key(key);
  using V = std::decay_t<T>;
  if constexpr (std::is_same_v<V, bool>) {
    return Bool(value);
  } else if constexpr (std::is_floating_point_v<V>) {
    return Number(static_cast<double>(value));
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    return Integer(value);
  } else if constexpr (std::is_integral_v<V>) {
    return Unsigned(value);
  } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
    return Strings(value);
  } else if constexpr (std::is_same_v<V, std::nullptr_t>) {
    return Null();
  } else {
    return String(value);
  }
}

}  // namespace stelvar
