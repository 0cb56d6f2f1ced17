#include "cli/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace stelvar {

namespace {

// Whether one of the eight bytes at `p` is not plain printable ASCII or is
// a quote or a backslash.
bool HasSpecialByte(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  return ((word & kHigh) | ((word - 0x20 * kOnes) & ~word & kHigh) | zeroByte(word ^ ('"' * kOnes)) |
          zeroByte(word ^ ('\\' * kOnes))) != 0;
}

// The length of the UTF-8 character `text` starts with (its first byte is
// not ASCII), or 0 when it is not one as JSON takes it: an overlong form, a
// surrogate, beyond U+10FFFF, or cut short.
std::size_t Utf8Length(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char c = p[0];
  std::size_t more = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() <= more || p[1] < low || p[1] > high) return 0;
  for (std::size_t k = 2; k <= more; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
  }
  return more + 1;
}

}  // namespace

void JsonWriter::NewLine() {
  out_ += '\n';
  out_.append(levels_.size() * static_cast<std::size_t>(indent_), ' ');
}

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  if (!levels_.back()) out_ += ',';
  levels_.back() = false;
  if (indent_ >= 0) NewLine();
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();  // a key takes the separator a value would
  Quoted(key);
  out_ += indent_ >= 0 ? ": " : ":";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::Open(char bracket) {
  BeforeValue();
  out_ += bracket;
  levels_.push_back(true);
  return *this;
}

// An empty container stays on one line ("[]", "{}"), as dump() writes it.
JsonWriter& JsonWriter::Close(char bracket) {
  const bool empty = levels_.back();
  levels_.pop_back();
  if (!empty && indent_ >= 0) NewLine();
  out_ += bracket;
  if (levels_.empty()) PlaceNumbers();
  return *this;
}

// The library's dump() of all the numbers as one array ("[1.0,1e-05]"),
// each piece moved to its place: the text is shifted from the back, once.
void JsonWriter::PlaceNumbers() {
  if (numberPlaces_.empty()) return;
  const std::string list = numbers_.dump();
  std::vector<std::string_view> pieces;
  pieces.reserve(numberPlaces_.size());
  std::size_t start = 1;  // after '['
  for (std::size_t k = 0; k < numberPlaces_.size(); ++k) {
    const std::size_t end = k + 1 < numberPlaces_.size() ? list.find(',', start) : list.size() - 1;
    pieces.emplace_back(list.data() + start, end - start);
    start = end + 1;
  }
  const std::size_t oldSize = out_.size();
  std::size_t added = list.size() - 1 - numberPlaces_.size();  // the pieces, without the brackets and commas
  out_.resize(oldSize + added);
  char* text = out_.data();
  std::size_t from = oldSize;
  for (std::size_t k = numberPlaces_.size(); k-- > 0;) {
    const std::size_t place = numberPlaces_[k];
    std::memmove(text + place + added, text + place, from - place);
    added -= pieces[k].size();
    std::memcpy(text + place + added, pieces[k].data(), pieces[k].size());
    from = place;
  }
  numbers_.get_ref<nlohmann::json::array_t&>().clear();
  numberPlaces_.clear();
}

JsonWriter& JsonWriter::BeginObject() { return Open('{'); }
JsonWriter& JsonWriter::BeginArray() { return Open('['); }
JsonWriter& JsonWriter::EndObject() { return Close('}'); }
JsonWriter& JsonWriter::EndArray() { return Close(']'); }

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  Quoted(text);
  return *this;
}

void JsonWriter::Quoted(std::string_view text) {
  // One pass over the bytes: plain ASCII is copied in runs; a byte that
  // needs an escape is written as one; a multi-byte character is checked
  // and copied. Text that is not UTF-8 (a file name in another encoding) is
  // rare and left to the library's own replacement rules.
  const std::size_t start = out_.size();
  out_ += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Eight bytes at a time while none is special (at most a false alarm
    // for a byte above 0x7F, which is special anyway).
    while (i + 8 <= n && !HasSpecialByte(text.data() + i)) i += 8;
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text.substr(i));
      if (length == 0) {
        out_.resize(start);
        out_ += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
      }
      i += length;
      continue;
    }
    out_.append(text, run, i - run);
    run = ++i;
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\r':
        out_ += "\\r";
        break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
      }
    }
  }
  out_.append(text, run, n - run);
  out_ += '"';
}

JsonWriter& JsonWriter::Number(double value) {
  BeforeValue();
  if (!std::isfinite(value)) {
    out_ += "null";
    return *this;
  }
  // The library's shortest round-trip form ("1.0", "1e-05"), which a
  // script's parser reads back to the same double, written when the
  // document is closed (a number alone is a whole document).
  if (numberPlaces_.empty()) {
    numberPlaces_.reserve(64);
    numbers_.get_ref<nlohmann::json::array_t&>().reserve(64);
  }
  numberPlaces_.push_back(out_.size());
  numbers_.get_ref<nlohmann::json::array_t&>().emplace_back(value);
  if (levels_.empty()) PlaceNumbers();
  return *this;
}

JsonWriter& JsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  char text[32];
  out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  return *this;
}

JsonWriter& JsonWriter::Unsigned(std::uint64_t value) {
  BeforeValue();
  char text[32];
  out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Strings(const std::vector<std::string>& texts) {
  BeginArray();
  for (const std::string& text : texts) String(text);
  return EndArray();
}

}  // namespace stelvar
