#include "cli/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <limits>
#include <nlohmann/json.hpp>

namespace stelvar {
namespace {

using Json = nlohmann::ordered_json;

// Walks a library tree with the writer, so each case states its document once.
void Write(JsonWriter& json, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      json.BeginObject();
      for (const auto& [key, item] : value.items()) {
        json.Key(key);
        Write(json, item);
      }
      json.EndObject();
      break;
    case Json::value_t::array:
      json.BeginArray();
      for (const Json& item : value) Write(json, item);
      json.EndArray();
      break;
    case Json::value_t::string:
      json.String(value.get_ref<const std::string&>());
      break;
    case Json::value_t::number_float:
      json.Number(value.get<double>());
      break;
    case Json::value_t::number_integer:
      json.Integer(value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      json.Unsigned(value.get<std::uint64_t>());
      break;
    case Json::value_t::boolean:
      json.Bool(value.get<bool>());
      break;
    default:
      json.Null();
      break;
  }
}

// Scripts read what the library's dump() printed before: the same bytes,
// compact and indented, for the values a photograph's document holds.
TEST(JsonWriterTest, WritesTheBytesTheLibraryDumps) {
  const Json documents[] = {
      Json::object(),
      Json::array(),
      Json{{"empty", Json::array()}, {"nothing", Json::object()}, {"null", nullptr}},
      Json{{"status", {"Načten soubor: /tmp/a b.txt", "Vlícovací body načteny do programu"}},
           {"protocol", {"", " ", "tab\there", "quote \" and \\ back", "cr\r\nlf", "bell\x07 del\x7f", "€ ≙ 𝄞"}}},
      Json{{"numbers", {1.0, 0.1, -0.0, 1e-5, 123456789012345678.0, 1e300, 5e-324, 2.5, -7.25e-12}},
           {"integers", {0, -1, std::numeric_limits<std::int64_t>::min()}},
           {"seed", std::numeric_limits<std::uint64_t>::max()},
           {"flags", {true, false}}},
      Json{{"nested", {{{"a", {1, {2, Json::array()}}}}, Json::array({Json::object()})}}},
      // Bytes that are not UTF-8: a lone continuation, a cut sequence, an
      // overlong form, a surrogate, beyond U+10FFFF.
      Json{{"id", "ok\x80x"},
           {"a", "\xC3"},
           {"b", "\xC0\xAF"},
           {"c", "\xED\xA0\x80"},
           {"d", "\xF4\x90\x80\x80"},
           {"e", "\xE2\x82"}},
  };
  for (const Json& document : documents) {
    for (const int indent : {-1, 2}) {
      std::string text;
      JsonWriter json(text, indent);
      Write(json, document);
      EXPECT_EQ(text, document.dump(indent, ' ', false, Json::error_handler_t::replace)) << document.dump();
    }
  }
}

// Plain text is scanned eight bytes at a time: a special byte at any place
// of a long line must still be seen.
TEST(JsonWriterTest, SeesASpecialByteAnywhereInALongText) {
  for (const std::string& special :
       std::vector<std::string>{"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "é", "\xff", "€"}) {
    for (std::size_t at = 0; at <= 24; ++at) {
      std::string text(24, 'a');
      text.insert(at, special);
      std::string written;
      JsonWriter json(written);
      json.String(text);
      EXPECT_EQ(written, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)) << at;
    }
  }
}

// The numbers are put in their places when the document closes: many of
// them among other values, doubles of every magnitude (the library's
// shortest form differs from other shortest forms for some), after text the
// string held before.
TEST(JsonWriterTest, PutsManyNumbersInTheirPlaces) {
  std::mt19937_64 rng(20261216);
  Json document = Json::object();
  for (int k = 0; k < 300; ++k) {
    const std::uint64_t bits = rng();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    Json point = {
        {"n", k}, {"vx", std::isfinite(any) ? any : 0.5}, {"xy", {std::ldexp(double(rng() % 1000), -7), -1e-7 * k}}};
    // Appended rather than "p" + to_string(k): GCC 12 at -O3 sees the
    // insert at the front of that operator+ as a possible overlapping copy
    // (-Wrestrict), which it is not.
    std::string key = "p";
    key += std::to_string(k);
    document[key] = point;
  }
  for (const int indent : {-1, 2}) {
    std::string text = "before ";
    JsonWriter json(text, indent);
    Write(json, document);
    EXPECT_EQ(text, "before " + document.dump(indent, ' ', false, Json::error_handler_t::replace));
  }
  std::string alone;
  JsonWriter(alone).Number(0.1);
  EXPECT_EQ(alone, "0.1");
}

TEST(JsonWriterTest, NumbersThatAreNotFiniteAreNull) {
  std::string text;
  JsonWriter json(text);
  json.BeginArray()
      .Number(std::numeric_limits<double>::quiet_NaN())
      .Number(std::numeric_limits<double>::infinity())
      .Number(-std::numeric_limits<double>::infinity())
      .EndArray();
  EXPECT_EQ(text, "[null,null,null]");
}

TEST(JsonWriterTest, FieldsPickTheirKind) {
  std::string text;
  JsonWriter json(text);
  json.BeginObject()
      .Field("s", "text")
      .Field("i", -3)
      .Field("u", std::size_t{7})
      .Field("d", 0.5)
      .Field("b", true)
      .Field("n", nullptr)
      .Field("list", std::vector<std::string>{"x"})
      .EndObject();
  EXPECT_EQ(text, R"({"s":"text","i":-3,"u":7,"d":0.5,"b":true,"n":null,"list":["x"]})");
}

}  // namespace
}  // namespace stelvar
