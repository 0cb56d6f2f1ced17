#include "data/camera_formats.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <string_view>

#include "numeric/number_text.h"
#include "numeric/text_file.h"

namespace stelvar {
namespace {

// One tree for the three markups the formats use: a scalar, a list or a map
// (keys in file order, repeated keys kept, so two cameras are seen).
struct NodeMember;
struct Node {
  enum class Kind { Scalar, List, Map } kind = Kind::Scalar;
  std::string text;
  std::vector<Node> items;
  std::vector<NodeMember> members;
  const Node* Member(std::string_view key) const;
};
struct NodeMember {
  std::string first;
  Node second;
};
const Node* Node::Member(std::string_view key) const {
  for (const auto& [name, node] : members) {
    if (name == key) return &node;
  }
  return nullptr;
}

// Nesting deeper than any camera file has is refused, so a hostile file
// cannot exhaust the stack.
constexpr int kDeepest = 32;

std::string Trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string Unquoted(std::string text) {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// ---- JSON -------------------------------------------------------------

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}
  bool Read(Node& root) {
    if (!Value(root, 0)) return false;
    Skip();
    return at_ == text_.size();
  }

 private:
  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool String(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\') {
        if (++at_ >= text_.size()) return false;
        const char escaped = text_[at_];
        out += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      } else {
        out += text_[at_];
      }
      ++at_;
    }
    if (at_ >= text_.size()) return false;
    ++at_;
    return true;
  }
  bool Value(Node& node, int depth) {
    if (depth > kDeepest) return false;
    Skip();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{' || c == '[') {
      const bool map = c == '{';
      node.kind = map ? Node::Kind::Map : Node::Kind::List;
      ++at_;
      Skip();
      if (at_ < text_.size() && text_[at_] == (map ? '}' : ']')) {
        ++at_;
        return true;
      }
      while (true) {
        Node child;
        if (map) {
          Skip();
          std::string key;
          if (!String(key)) return false;
          Skip();
          if (at_ >= text_.size() || text_[at_] != ':') return false;
          ++at_;
          if (!Value(child, depth + 1)) return false;
          node.members.push_back(NodeMember{std::move(key), std::move(child)});
        } else {
          if (!Value(child, depth + 1)) return false;
          node.items.push_back(std::move(child));
        }
        Skip();
        if (at_ >= text_.size()) return false;
        if (text_[at_] == ',') {
          ++at_;
          continue;
        }
        if (text_[at_] != (map ? '}' : ']')) return false;
        ++at_;
        return true;
      }
    }
    if (c == '"') return String(node.text);
    const std::size_t begin = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.' ||
                                  text_[at_] == '-' || text_[at_] == '+')) {
      ++at_;
    }
    node.text = std::string(text_.substr(begin, at_ - begin));
    return !node.text.empty();
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

// ---- XML (the elements and their text; attributes are not needed) -------

class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : text_(text) {}
  bool Read(Node& root) {
    root.kind = Node::Kind::Map;
    SkipMarkup();
    std::string name;
    Node element;
    if (!Element(name, element, 0)) return false;
    root.members.push_back(NodeMember{std::move(name), std::move(element)});
    SkipMarkup();
    return at_ == text_.size();
  }

 private:
  // Blanks, the declaration, comments.
  void SkipMarkup() {
    while (true) {
      while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
      if (text_.substr(at_, 2) == "<?") {
        const std::size_t end = text_.find("?>", at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else if (text_.substr(at_, 4) == "<!--") {
        const std::size_t end = text_.find("-->", at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 3;
      } else {
        return;
      }
    }
  }
  bool Element(std::string& name, Node& node, int depth) {
    if (depth > kDeepest || at_ >= text_.size() || text_[at_] != '<') return false;
    const std::size_t close = text_.find('>', at_);
    if (close == std::string_view::npos) return false;
    std::string_view tag = text_.substr(at_ + 1, close - at_ - 1);
    at_ = close + 1;
    const bool empty = !tag.empty() && tag.back() == '/';
    if (empty) tag.remove_suffix(1);
    const std::size_t space = tag.find_first_of(" \t\r\n");
    name = std::string(tag.substr(0, space));
    if (name.empty() || name[0] == '/') return false;
    if (empty) return true;
    std::string text;
    while (true) {
      const std::size_t open = text_.find('<', at_);
      if (open == std::string_view::npos) return false;
      text += text_.substr(at_, open - at_);
      at_ = open;
      if (text_.substr(at_, 4) == "<!--") {
        SkipMarkup();
        continue;
      }
      if (text_.substr(at_, 2) == "</") {
        const std::size_t end = text_.find('>', at_);
        if (end == std::string_view::npos || Trimmed(text_.substr(at_ + 2, end - at_ - 2)) != name) return false;
        at_ = end + 1;
        break;
      }
      std::string childName;
      Node child;
      if (!Element(childName, child, depth + 1)) return false;
      node.kind = Node::Kind::Map;
      node.members.push_back(NodeMember{std::move(childName), std::move(child)});
    }
    if (node.kind != Node::Kind::Map) node.text = Trimmed(text);
    return true;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

// ---- FileStorage's YAML: "key: value" by indentation, flow lists --------

bool ReadFileStorageYaml(std::string_view text, Node& root) {
  struct Line {
    std::size_t indent;
    std::string key;
    std::string rest;
  };
  std::vector<Line> lines;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    at = end + 1;
    if (first) {
      first = false;
      if (line.rfind("%YAML", 0) == 0) continue;
    }
    const std::string trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed[0] == '#' || trimmed == "---" || trimmed == "...") continue;
    if (!lines.empty() && lines.back().rest.rfind('[', 0) == 0 && lines.back().rest.back() != ']') {
      // The continuation of a flow list.
      lines.back().rest += " " + trimmed;
      continue;
    }
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string::npos) return false;
    std::string rest = Trimmed(std::string_view(trimmed).substr(colon + 1));
    // A tag (!!opencv-matrix) says what the block below holds; the block says it too.
    if (rest.rfind("!!", 0) == 0) {
      const std::size_t space = rest.find(' ');
      rest = space == std::string::npos ? std::string() : Trimmed(std::string_view(rest).substr(space));
    }
    lines.push_back({line.find_first_not_of(' '), Trimmed(std::string_view(trimmed).substr(0, colon)), rest});
  }
  root.kind = Node::Kind::Map;
  if (lines.empty()) return true;
  std::vector<std::pair<std::size_t, Node*>> open{{lines.front().indent, &root}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    while (open.size() > 1 && line.indent < open.back().first) open.pop_back();
    if (line.indent != open.back().first) return false;
    Node child;
    const std::string& rest = line.rest;
    if (!rest.empty() && rest.front() == '[') {
      if (rest.back() != ']') return false;
      child.kind = Node::Kind::List;
      const std::string inner = rest.substr(1, rest.size() - 2);
      std::size_t from = 0;
      while (from <= inner.size()) {
        std::size_t comma = inner.find(',', from);
        if (comma == std::string::npos) comma = inner.size();
        const std::string item = Trimmed(std::string_view(inner).substr(from, comma - from));
        if (!item.empty()) {
          Node value;
          value.text = Unquoted(item);
          child.items.push_back(std::move(value));
        }
        from = comma + 1;
      }
    } else if (rest.empty()) {
      child.kind = Node::Kind::Map;
    } else {
      child.text = Unquoted(rest);
    }
    Node* parent = open.back().second;
    parent->members.push_back(NodeMember{line.key, std::move(child)});
    Node& added = parent->members.back().second;
    if (added.kind == Node::Kind::Map && i + 1 < lines.size() && lines[i + 1].indent > line.indent) {
      if (open.size() >= kDeepest) return false;
      open.emplace_back(lines[i + 1].indent, &added);
    }
  }
  return true;
}

// ---- values -----------------------------------------------------------

struct Refusal {
  CameraFormatProblem problem;
};

[[noreturn]] void Refuse(const std::string& field, const std::string& reason) { throw Refusal{{field, reason}}; }

long double NumberOf(const std::string& text, const std::string& field) {
  long double value = 0;
  std::string cleaned = Unquoted(Trimmed(text));
  // FileStorage writes "0." for zero.
  if (!cleaned.empty() && cleaned.back() == '.') cleaned += '0';
  if (!ParseFileNumber(cleaned, value) || !std::isfinite(value)) {
    Refuse(field, "hodnota \"" + text + "\" není konečné číslo");
  }
  // Those programs keep doubles: a value beyond them is no value of theirs.
  const double kept = static_cast<double>(value);
  if (!std::isfinite(kept) || (value != 0 && !(std::fabs(kept) >= std::numeric_limits<double>::min()))) {
    Refuse(field, "hodnota \"" + text + "\" je mimo rozsah čísel, která programy kamer zapisují");
  }
  return value;
}

long double NumberOf(const Node* node, const std::string& field) {
  if (node == nullptr) Refuse(field, "chybí");
  if (node->kind != Node::Kind::Scalar) Refuse(field, "není číslo");
  return NumberOf(node->text, field);
}

long double OptionalNumber(const Node& parent, const std::string& field) {
  const Node* node = parent.Member(field);
  return node == nullptr ? 0 : NumberOf(node, field);
}

// A frame size: a whole positive number of pixels.
long double FrameSizeOf(const Node* node, const std::string& field) {
  const long double value = NumberOf(node, field);
  if (!(value >= 1) || value != std::floor(value) || value > 1e6) {
    Refuse(field, "rozměr snímku musí být celý kladný počet pixelů");
  }
  return value;
}

void Count(const Node& node, std::string_view key, int& count, const Node*& parent) {
  for (const auto& [name, child] : node.members) {
    if (name == key) {
      ++count;
      parent = &node;
    }
    Count(child, key, count, parent);
  }
  for (const Node& item : node.items) Count(item, key, count, parent);
}

// An opencv-matrix: rows, cols and its data (a list, or XML's text).
std::vector<long double> MatrixOf(const Node& matrix, const std::string& field, long double& rows, long double& cols) {
  if (matrix.kind != Node::Kind::Map) Refuse(field, "není matice (rows, cols, data)");
  rows = NumberOf(matrix.Member("rows"), field + ".rows");
  cols = NumberOf(matrix.Member("cols"), field + ".cols");
  const Node* data = matrix.Member("data");
  if (data == nullptr) Refuse(field + ".data", "chybí");
  std::vector<long double> values;
  if (data->kind == Node::Kind::List) {
    for (const Node& item : data->items) values.push_back(NumberOf(&item, field + ".data"));
  } else if (data->kind == Node::Kind::Scalar) {
    std::size_t from = 0;
    const std::string& text = data->text;
    while (from < text.size()) {
      const std::size_t begin = text.find_first_not_of(" \t\r\n", from);
      if (begin == std::string::npos) break;
      std::size_t end = text.find_first_of(" \t\r\n", begin);
      if (end == std::string::npos) end = text.size();
      values.push_back(NumberOf(text.substr(begin, end - begin), field + ".data"));
      from = end;
    }
  } else {
    Refuse(field + ".data", "není seznam čísel");
  }
  if (rows < 0 || cols < 0 || rows * cols != static_cast<long double>(values.size())) {
    Refuse(field, "rows × cols = " + FormatGeneral(rows, '.') + " × " + FormatGeneral(cols, '.') + " neodpovídá " +
                      std::to_string(values.size()) + " hodnotám data");
  }
  return values;
}

void CheckPlausible(const FieldLens& lens) {
  if (const std::optional<std::string> field = ImplausibleParameter(lens)) {
    const CameraModelInfo& info = ModelInfo(lens.model);
    const auto at = std::find(info.parameters.begin(), info.parameters.end(), *field);
    if (*field == "width") Refuse("width", "rozměr snímku chybí nebo není kladný");
    const long double value = at == info.parameters.end() ? 0 : lens.values[at - info.parameters.begin()];
    if (!std::isfinite(value)) Refuse(*field, "hodnota není konečné číslo");
    if (field->find('f') == 0 && !(value > 0)) Refuse(*field, "ohnisková vzdálenost musí být kladná");
    Refuse(*field, "hlavní bod leží mimo snímek " + FormatGeneral(lens.width, '.') + " × " +
                       FormatGeneral(lens.height, '.') + " pixelů");
  }
}

CameraParameters OpenCvCamera(const Node& root) {
  int count = 0;
  const Node* parent = nullptr;
  Count(root, "camera_matrix", count, parent);
  if (count == 0) Refuse("camera_matrix", "chybí");
  if (count > 1) Refuse("camera_matrix", "soubor obsahuje " + std::to_string(count) + " kamery, načíst lze jednu");
  long double rows = 0;
  long double cols = 0;
  const std::vector<long double> k = MatrixOf(*parent->Member("camera_matrix"), "camera_matrix", rows, cols);
  if (rows != 3 || cols != 3) {
    Refuse("camera_matrix",
           "má tvar " + FormatGeneral(rows, '.') + " × " + FormatGeneral(cols, '.') + ", má být 3 × 3");
  }
  if (k[1] != 0 || k[3] != 0 || k[6] != 0 || k[7] != 0 || k[8] != 1) {
    Refuse("camera_matrix", "není matice kamery [fx 0 cx; 0 fy cy; 0 0 1]");
  }
  const Node* distortion = parent->Member("distortion_coefficients");
  if (distortion == nullptr) Refuse("distortion_coefficients", "chybí");
  const std::vector<long double> d = MatrixOf(*distortion, "distortion_coefficients", rows, cols);
  if (std::min(rows, cols) != 1 && !d.empty()) Refuse("distortion_coefficients", "není vektor");
  const std::size_t n = d.size();
  if (n != 4 && n != 5 && n != 8 && n != 12 && n != 14) {
    Refuse("distortion_coefficients",
           "má " + std::to_string(n) + " hodnoty, má jich být 4, 5, 8, 12 nebo 14 (k1 k2 p1 p2 [k3 [k4 k5 k6 ...]])");
  }
  for (std::size_t i = 8; i < n; ++i) {
    if (d[i] != 0)
      Refuse("distortion_coefficients",
             "model tenkého hranolu a nakloněného čipu (s1 .. s4, τx, τy) program nepodporuje");
  }
  FieldLens lens;
  lens.model = CameraModel::OpenCV;
  lens.values = {k[0],
                 k[4],
                 k[2],
                 k[5],
                 d[0],
                 d[1],
                 d[2],
                 d[3],
                 n > 4 ? d[4] : 0,
                 n > 5 ? d[5] : 0,
                 n > 5 ? d[6] : 0,
                 n > 5 ? d[7] : 0};
  const Node* width = parent->Member("image_width");
  const Node* height = parent->Member("image_height");
  if (width != nullptr || height != nullptr) {
    lens.width = FrameSizeOf(width, "image_width");
    lens.height = FrameSizeOf(height, "image_height");
  }
  // The names of OpenCV's values are its own; the checks speak of them.
  if (!(lens.values[0] > 0)) Refuse("camera_matrix", "ohnisková vzdálenost fx musí být kladná");
  if (!(lens.values[1] > 0)) Refuse("camera_matrix", "ohnisková vzdálenost fy musí být kladná");
  if (const std::optional<std::string> field = ImplausibleParameter(lens)) {
    Refuse("camera_matrix", "hlavní bod (cx, cy) leží mimo snímek " + FormatGeneral(lens.width, '.') + " × " +
                                FormatGeneral(lens.height, '.') + " pixelů");
  }
  return FieldCamera(lens);
}

[[noreturn]] void RefuseModel(const std::string& field, const std::string& name) {
  if (IsKnownUnsupportedModel(name)) Refuse(field, "model kamery " + name + " program nepodporuje");
  Refuse(field, "neznámý model kamery " + name);
}

CameraParameters MetashapeCamera(const Node& calibration) {
  if (calibration.kind != Node::Kind::Map) Refuse("calibration", "je prázdný");
  const Node* projection = calibration.Member("projection");
  const std::string type = projection == nullptr ? "frame" : projection->text;
  if (type != "frame") RefuseModel("projection", type);
  for (const char* higher : {"p3", "p4"}) {
    if (OptionalNumber(calibration, higher) != 0) Refuse(higher, "vyšší tangenciální členy program nepodporuje");
  }
  FieldLens lens;
  lens.model = CameraModel::Metashape;
  lens.width = FrameSizeOf(calibration.Member("width"), "width");
  lens.height = FrameSizeOf(calibration.Member("height"), "height");
  const Node* f = calibration.Member("f");
  if (f == nullptr) Refuse("f", "chybí");
  for (const char* name : ModelInfo(CameraModel::Metashape).parameters) {
    lens.values.push_back(std::string_view(name) == "f" ? NumberOf(f, "f") : OptionalNumber(calibration, name));
  }
  CheckPlausible(lens);
  return FieldCamera(lens);
}

CameraParameters OpenSfMCamera(const Node& root, const std::string& selector) {
  if (root.kind != Node::Kind::Map || root.members.empty()) Refuse("", "neobsahuje žádnou kameru");
  const Node* camera = nullptr;
  std::string key;
  if (!selector.empty()) {
    camera = root.Member(selector);
    if (camera == nullptr) Refuse(selector, "kamera s tímto klíčem v souboru není");
    key = selector;
  } else {
    if (root.members.size() > 1) {
      Refuse("", "soubor obsahuje " + std::to_string(root.members.size()) +
                     " kamery; zvolte jednu jako SOUBOR#KLÍČ (například #" + root.members.front().first + ")");
    }
    key = root.members.front().first;
    camera = &root.members.front().second;
  }
  if (camera->kind != Node::Kind::Map) Refuse(key, "není popis kamery");
  const Node* projection = camera->Member("projection_type");
  if (projection == nullptr) Refuse("projection_type", "chybí");
  const std::optional<CameraModel> model = ModelNamed(projection->text);
  if (!model || (*model != CameraModel::OpenSfMPerspective && *model != CameraModel::OpenSfMBrown)) {
    RefuseModel("projection_type", projection->text);
  }
  FieldLens lens;
  lens.model = *model;
  lens.width = FrameSizeOf(camera->Member("width"), "width");
  lens.height = FrameSizeOf(camera->Member("height"), "height");
  for (const char* name : ModelInfo(*model).parameters) lens.values.push_back(NumberOf(camera->Member(name), name));
  CheckPlausible(lens);
  return FieldCamera(lens);
}

std::vector<std::string> Tokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t begin = line.find_first_not_of(" \t\r", at);
    if (begin == std::string_view::npos) break;
    std::size_t end = line.find_first_of(" \t\r", begin);
    if (end == std::string_view::npos) end = line.size();
    tokens.emplace_back(line.substr(begin, end - begin));
    at = end;
  }
  return tokens;
}

bool IsWhole(const std::string& token) {
  return !token.empty() && token.size() < 12 &&
         std::all_of(token.begin(), token.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool IsModelName(const std::string& token) {
  return !token.empty() && std::isupper(static_cast<unsigned char>(token[0])) &&
         std::all_of(token.begin(), token.end(), [](char c) {
           return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                  c == '_';
         });
}

// The data lines of a cameras.txt: "CAMERA_ID MODEL WIDTH HEIGHT PARAMS[]".
std::vector<std::vector<std::string>> ColmapLines(std::string_view text, bool& all) {
  std::vector<std::vector<std::string>> lines;
  all = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trimmed(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> tokens = Tokens(line);
    if (tokens.size() < 4 || !IsWhole(tokens[0]) || !IsModelName(tokens[1]) || !IsWhole(tokens[2]) ||
        !IsWhole(tokens[3])) {
      all = false;
    }
    lines.push_back(std::move(tokens));
  }
  return lines;
}

CameraParameters ColmapCamera(const std::vector<std::vector<std::string>>& lines, const std::string& selector) {
  std::string ids;
  for (const auto& line : lines) ids += (ids.empty() ? "" : ", ") + line[0];
  const std::vector<std::string>* chosen = nullptr;
  for (const auto& line : lines) {
    if (selector.empty() ? lines.size() == 1 : std::stoll(line[0]) == std::stoll(IsWhole(selector) ? selector : "0")) {
      if (chosen != nullptr) Refuse("CAMERA_ID", "kamera " + line[0] + " je v souboru dvakrát");
      chosen = &line;
    }
  }
  if (chosen == nullptr && selector.empty()) {
    Refuse("CAMERA_ID", "soubor obsahuje kamery " + ids + "; zvolte jednu jako SOUBOR#ID");
  }
  if (chosen == nullptr) Refuse("CAMERA_ID", "kamera " + selector + " v souboru není (jsou tam: " + ids + ")");
  const std::vector<std::string>& line = *chosen;
  const std::optional<CameraModel> model = ModelNamed(line[1]);
  const bool colmap = model && ModelInfo(*model).program == std::string_view("COLMAP");
  if (!colmap) RefuseModel("MODEL", line[1]);
  FieldLens lens;
  lens.model = *model;
  const std::vector<const char*>& names = ModelInfo(*model).parameters;
  if (line.size() - 4 != names.size()) {
    Refuse("PARAMS", "model " + line[1] + " má " + std::to_string(names.size()) + " parametrů, řádek jich má " +
                         std::to_string(line.size() - 4));
  }
  lens.width = NumberOf(line[2], "WIDTH");
  lens.height = NumberOf(line[3], "HEIGHT");
  if (!(lens.width >= 1) || !(lens.height >= 1)) Refuse("WIDTH", "rozměr snímku musí být kladný");
  for (std::size_t i = 0; i < names.size(); ++i) lens.values.push_back(NumberOf(line[4 + i], names[i]));
  CheckPlausible(lens);
  return FieldCamera(lens);
}

std::string_view Start(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const std::size_t begin = bytes.find_first_not_of(" \t\r\n");
  return begin == std::string_view::npos ? std::string_view() : bytes.substr(begin);
}

}  // namespace

std::optional<CameraParameters> ParseFieldCamera(const std::string& bytes, const std::string& selector,
                                                 CameraFormat& format, CameraFormatProblem& problem) {
  const std::string_view start = Start(bytes);
  format = CameraFormat::Stelvar;
  bool colmapLines = false;
  std::vector<std::vector<std::string>> colmap;
  if (start.rfind("%YAML", 0) == 0) {
    format = CameraFormat::OpenCvYaml;
  } else if (!start.empty() && start[0] == '<') {
    format = CameraFormat::OpenCvXml;
  } else if (!start.empty() && start[0] == '{') {
    format = CameraFormat::OpenCvJson;
  } else {
    colmap = ColmapLines(start, colmapLines);
    // Stelvar's own file is numbers one a line; COLMAP's lines start with
    // an id and a model name, or the file with its comment header.
    if (!(colmapLines && !colmap.empty()) && !(start.rfind('#', 0) == 0 && !colmap.empty())) return std::nullopt;
    format = CameraFormat::Colmap;
  }
  try {
    Node root;
    if (format == CameraFormat::Colmap) {
      if (!colmapLines) Refuse("", "řádek kamery má mít tvar CAMERA_ID MODEL WIDTH HEIGHT PARAMS[]");
      return ColmapCamera(colmap, selector);
    }
    if (format == CameraFormat::OpenCvYaml) {
      if (!ReadFileStorageYaml(start, root)) Refuse("", "není čitelný YAML OpenCV");
      return OpenCvCamera(root);
    }
    if (format == CameraFormat::OpenCvXml) {
      if (!XmlReader(start).Read(root)) Refuse("", "není čitelné XML");
      const auto& [name, element] = root.members.front();
      if (name == "calibration") {
        format = CameraFormat::Metashape;
        return MetashapeCamera(element);
      }
      if (name != "opencv_storage") Refuse(name, "XML není kalibrace OpenCV ani Metashape");
      return OpenCvCamera(element);
    }
    if (!JsonReader(start).Read(root)) Refuse("", "není čitelný JSON");
    int count = 0;
    const Node* parent = nullptr;
    Count(root, "camera_matrix", count, parent);
    if (count > 0) return OpenCvCamera(root);
    format = CameraFormat::OpenSfM;
    return OpenSfMCamera(root, selector);
  } catch (const Refusal& refusal) {
    problem = refusal.problem;
  } catch (const std::exception&) {
    problem = {"", "není čitelný"};
  }
  return std::nullopt;
}

bool ReadAnyCameraFile(const std::string& path, CameraParameters& camera, FileReadFailure* failure,
                       CameraFormatProblem* problem, CameraFormat* format) {
  std::string file = path;
  std::string selector;
  const std::size_t hash = path.rfind('#');
  std::error_code error;
  if (hash != std::string::npos && hash + 1 < path.size() && !std::filesystem::exists(path, error)) {
    file = path.substr(0, hash);
    selector = path.substr(hash + 1);
  }
  LargeInputPermit permit;
  std::string bytes;
  if (!ReadFileBytes(file, bytes, kCameraFileLimit, failure, &permit)) return false;
  CameraFormat found = CameraFormat::Stelvar;
  CameraFormatProblem why;
  std::optional<CameraParameters> read = ParseFieldCamera(bytes, selector, found, why);
  if (format != nullptr) *format = found;
  if (found == CameraFormat::Stelvar) {
    // Stelvar's own file holds one camera: a "#" was the name's after all,
    // and that file is not there.
    if (file != path) return ReadCameraFile(path, camera, failure);
    CameraParameters values;
    if (!ReadCameraText(bytes, values)) return false;
    camera = values;
    return true;
  }
  if (!read) {
    if (problem != nullptr) *problem = why;
    return false;
  }
  camera = *read;
  return true;
}

std::string ExchangeNumber(long double value) {
  char text[40];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, static_cast<double>(value));
  std::string out(text, end.ptr);
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

namespace {

std::string Whole(long double value) { return std::to_string(static_cast<long long>(std::llround(value))); }

const char* FormatName(CameraFormat format) {
  switch (format) {
    case CameraFormat::Stelvar:
      return "souboru kamery programu";
    case CameraFormat::OpenCvYaml:
    case CameraFormat::OpenCvXml:
    case CameraFormat::OpenCvJson:
      return "OpenCV";
    case CameraFormat::Colmap:
      return "COLMAP";
    case CameraFormat::Metashape:
      return "Metashape";
    case CameraFormat::OpenSfM:
      return "OpenSfM";
  }
  return "";
}

// The models of a format, the simplest first.
std::vector<CameraModel> ModelsOf(CameraFormat format) {
  switch (format) {
    case CameraFormat::OpenCvYaml:
    case CameraFormat::OpenCvXml:
    case CameraFormat::OpenCvJson:
      return {CameraModel::OpenCV};
    case CameraFormat::Colmap:
      return {CameraModel::ColmapSimplePinhole, CameraModel::ColmapPinhole, CameraModel::ColmapSimpleRadial,
              CameraModel::ColmapRadial,        CameraModel::ColmapOpenCV,  CameraModel::ColmapFullOpenCV};
    case CameraFormat::Metashape:
      return {CameraModel::Metashape};
    case CameraFormat::OpenSfM:
      return {CameraModel::OpenSfMPerspective, CameraModel::OpenSfMBrown};
    case CameraFormat::Stelvar:
      break;
  }
  return {};
}

bool FormatHolds(CameraFormat format, CameraModel model) {
  const std::vector<CameraModel> models = ModelsOf(format);
  return std::find(models.begin(), models.end(), model) != models.end();
}

std::vector<std::string> OpenCvMatrixYaml(const std::string& name, std::size_t rows, std::size_t cols,
                                          const std::vector<std::string>& data) {
  std::string joined;
  for (std::size_t i = 0; i < data.size(); ++i) joined += (i == 0 ? "" : ", ") + data[i];
  return {name + ": !!opencv-matrix", "   rows: " + std::to_string(rows), "   cols: " + std::to_string(cols),
          "   dt: d", "   data: [ " + joined + " ]"};
}

std::vector<std::string> OpenCvLines(const FieldLens& lens, CameraFormat format) {
  const std::vector<long double>& v = lens.values;
  const bool rational = v[9] != 0 || v[10] != 0 || v[11] != 0;
  std::vector<std::string> k;
  for (long double value : {v[0], 0.0L, v[2], 0.0L, v[1], v[3], 0.0L, 0.0L, 1.0L}) k.push_back(ExchangeNumber(value));
  std::vector<std::string> d;
  for (std::size_t i : {4, 5, 6, 7, 8}) d.push_back(ExchangeNumber(v[i]));
  if (rational) {
    for (std::size_t i : {9, 10, 11}) d.push_back(ExchangeNumber(v[i]));
  }
  const bool frame = lens.width > 0 && lens.height > 0;
  std::vector<std::string> lines;
  const auto join = [](const std::vector<std::string>& values, const char* between) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : between) + values[i];
    return text;
  };
  if (format == CameraFormat::OpenCvYaml) {
    lines = {"%YAML:1.0", "---"};
    if (frame) {
      lines.push_back("image_width: " + Whole(lens.width));
      lines.push_back("image_height: " + Whole(lens.height));
    }
    for (const std::string& line : OpenCvMatrixYaml("camera_matrix", 3, 3, k)) lines.push_back(line);
    for (const std::string& line : OpenCvMatrixYaml("distortion_coefficients", d.size(), 1, d)) lines.push_back(line);
  } else if (format == CameraFormat::OpenCvXml) {
    lines = {"<?xml version=\"1.0\"?>", "<opencv_storage>"};
    if (frame) {
      lines.push_back("<image_width>" + Whole(lens.width) + "</image_width>");
      lines.push_back("<image_height>" + Whole(lens.height) + "</image_height>");
    }
    const auto matrix = [&lines, &join](const std::string& name, std::size_t rows, std::size_t cols,
                                        const std::vector<std::string>& data) {
      lines.push_back("<" + name + " type_id=\"opencv-matrix\">");
      lines.push_back("  <rows>" + std::to_string(rows) + "</rows>");
      lines.push_back("  <cols>" + std::to_string(cols) + "</cols>");
      lines.push_back("  <dt>d</dt>");
      lines.push_back("  <data>" + join(data, " ") + "</data></" + name + ">");
    };
    matrix("camera_matrix", 3, 3, k);
    matrix("distortion_coefficients", d.size(), 1, d);
    lines.push_back("</opencv_storage>");
  } else {
    lines = {"{"};
    if (frame) {
      lines.push_back("    \"image_width\": " + Whole(lens.width) + ",");
      lines.push_back("    \"image_height\": " + Whole(lens.height) + ",");
    }
    const auto matrix = [&lines, &join](const std::string& name, std::size_t rows, std::size_t cols,
                                        const std::vector<std::string>& data, bool last) {
      lines.push_back("    \"" + name + "\": {");
      lines.push_back("        \"type_id\": \"opencv-matrix\",");
      lines.push_back("        \"rows\": " + std::to_string(rows) + ",");
      lines.push_back("        \"cols\": " + std::to_string(cols) + ",");
      lines.push_back("        \"dt\": \"d\",");
      lines.push_back("        \"data\": [ " + join(data, ", ") + " ]");
      lines.push_back(last ? "    }" : "    },");
    };
    matrix("camera_matrix", 3, 3, k, false);
    matrix("distortion_coefficients", d.size(), 1, d, true);
    lines.push_back("}");
  }
  return lines;
}

std::vector<std::string> FieldLines(const FieldLens& lens, CameraFormat format) {
  const CameraModelInfo& info = ModelInfo(lens.model);
  switch (format) {
    case CameraFormat::Colmap: {
      std::string line = "1 " + std::string(info.name) + " " + Whole(lens.width) + " " + Whole(lens.height);
      for (long double value : lens.values) line += " " + ExchangeNumber(value);
      return {"# Camera list with one line of data per camera:", "#   CAMERA_ID, MODEL, WIDTH, HEIGHT, PARAMS[]",
              "# Number of cameras: 1", line};
    }
    case CameraFormat::Metashape: {
      std::vector<std::string> lines = {
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<calibration>", "  <projection>frame</projection>",
          "  <width>" + Whole(lens.width) + "</width>", "  <height>" + Whole(lens.height) + "</height>"};
      for (std::size_t i = 0; i < lens.values.size(); ++i) {
        const std::string name = info.parameters[i];
        lines.push_back("  <" + name + ">" + ExchangeNumber(lens.values[i]) + "</" + name + ">");
      }
      lines.push_back("</calibration>");
      return lines;
    }
    case CameraFormat::OpenSfM: {
      std::vector<std::string> lines = {
          "{", "    \"stelvar\": {", "        \"projection_type\": \"" + std::string(info.name) + "\",",
          "        \"width\": " + Whole(lens.width) + ",", "        \"height\": " + Whole(lens.height) + ","};
      for (std::size_t i = 0; i < lens.values.size(); ++i) {
        lines.push_back("        \"" + std::string(info.parameters[i]) + "\": " + ExchangeNumber(lens.values[i]) +
                        (i + 1 < lens.values.size() ? "," : ""));
      }
      lines.push_back("    }");
      lines.push_back("}");
      return lines;
    }
    default:
      return OpenCvLines(lens, format);
  }
}

}  // namespace

CameraFormat FormatForSaving(const std::string& path, const CameraParameters& camera) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const CameraModel model = camera.lens.model;
  const std::string_view program = ModelInfo(model).program;
  if (extension == ".yml" || extension == ".yaml") return CameraFormat::OpenCvYaml;
  if (extension == ".xml") return model == CameraModel::Metashape ? CameraFormat::Metashape : CameraFormat::OpenCvXml;
  if (extension == ".json") return program == "OpenSfM" ? CameraFormat::OpenSfM : CameraFormat::OpenCvJson;
  if (std::filesystem::path(path).filename() == "cameras.txt") return CameraFormat::Colmap;
  if (program == "OpenCV") return CameraFormat::OpenCvYaml;
  if (program == "COLMAP") return CameraFormat::Colmap;
  if (program == "Metashape") return CameraFormat::Metashape;
  if (program == "OpenSfM") return CameraFormat::OpenSfM;
  return CameraFormat::Stelvar;
}

std::optional<std::vector<std::string>> CameraFormatLines(const CameraParameters& camera, CameraFormat format,
                                                          CameraFormatProblem& problem) {
  const CameraModelInfo& info = ModelInfo(camera.lens.model);
  const std::string modelName = std::string(info.program) + " " + info.name;
  if (format == CameraFormat::Stelvar) {
    if (!IsFieldCamera(camera)) return CameraFileLines(CameraFieldsFromParameters(camera, '.'));
    const BrownLens lens = LensOf(camera.lens);
    if (SameLens(lens, BrownLens{lens.fx, lens.fx, lens.cx, lens.cy})) {
      CameraParameters pinhole;
      pinhole.c = lens.fx;
      pinhole.x0 = lens.cx;
      pinhole.y0 = lens.cy;
      return CameraFileLines(CameraFieldsFromParameters(pinhole, '.'));
    }
    problem = {"", "model kamery " + modelName + " nelze zapsat do souboru kamery programu beze ztráty"};
    return std::nullopt;
  }
  BrownLens lens;
  long double width = 0;
  long double height = 0;
  if (IsFieldCamera(camera)) {
    lens = LensOf(camera.lens);
    width = camera.lens.width;
    height = camera.lens.height;
    if (FormatHolds(format, camera.lens.model)) return FieldLines(camera.lens, format);
  } else {
    if (camera.k1 != 0 || camera.k2 != 0 || camera.k3 != 0 || camera.p1 != 0 || camera.p2 != 0) {
      problem = {"", std::string("distorzi modelu programu (oprava měřených souřadnic v pixelech) nelze zapsat ve "
                                 "formátu ") +
                         FormatName(format) + " beze ztráty"};
      return std::nullopt;
    }
    lens = BrownLens{camera.c, camera.c, camera.x0, camera.y0};
  }
  const bool needsFrame =
      format != CameraFormat::OpenCvYaml && format != CameraFormat::OpenCvXml && format != CameraFormat::OpenCvJson;
  if (needsFrame && !(width > 0 && height > 0)) {
    problem = {"width", std::string("formát ") + FormatName(format) + " potřebuje rozměr snímku, kamera ho neudává"};
    return std::nullopt;
  }
  for (CameraModel model : ModelsOf(format)) {
    if (std::optional<FieldLens> converted = InModel(lens, width, height, model)) return FieldLines(*converted, format);
  }
  problem = {"", "model kamery " + (IsFieldCamera(camera) ? modelName : std::string("programu")) +
                     " nelze zapsat ve formátu " + FormatName(format) + " beze ztráty"};
  return std::nullopt;
}

bool SaveCameraFile(const std::string& path, const CameraParameters& camera, const CameraFieldTexts& fields,
                    std::string& reason) {
  const CameraFormat format = FormatForSaving(path, camera);
  std::vector<std::string> lines;
  if (format == CameraFormat::Stelvar && !IsFieldCamera(camera)) {
    lines = CameraFileLines(fields);
  } else {
    CameraFormatProblem problem;
    std::optional<std::vector<std::string>> written = CameraFormatLines(camera, format, problem);
    if (!written) {
      reason = problem.reason;
      return false;
    }
    lines = std::move(*written);
  }
  try {
    WriteTextFileAtomically(path, lines);
  } catch (const std::exception& error) {
    reason = error.what();
    return false;
  }
  return true;
}

}  // namespace stelvar
