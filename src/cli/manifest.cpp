#include "cli/manifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "cli/calibrate_option.h"
#include "cli/photograph.h"
#include "core/methods.h"
#include "data/number_stream.h"

namespace stelvar {

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v'; }

void Trim(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && IsBlank(text[begin])) ++begin;
  text.assign(text, begin, end - begin);
}

bool TakesSetting(const MethodInfo& method, std::string_view option) {
  return std::any_of(method.settings.begin(), method.settings.end(),
                     [&](const MethodSetting& setting) { return option == setting.option; });
}

bool IsSettingName(std::string_view name) {
  return std::any_of(Methods().begin(), Methods().end(),
                     [&](const MethodInfo& method) { return TakesSetting(method, name); });
}

// A setting or point number as the command line would hold it: a JSON
// number in its shortest exact form ("0.1", not 0.1000000000000000055), or
// a string as written.
std::optional<std::string> NumberText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  return std::nullopt;
}

// A key as the manifest wrote it ("\u0000" decodes to a NUL): quoted with
// its control bytes escaped, as every message quoting a file does.
std::string Quoted(std::string_view key) { return QuotedFileText(key, 64); }

std::optional<OrientationMethod> MethodNamed(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const MethodInfo* method = FindMethod(value.get<std::string>());
  if (method == nullptr) return std::nullopt;
  return method->method;
}

std::string MethodNames(bool approximateOnly) {
  std::string names;
  for (const MethodInfo& method : Methods()) {
    if (approximateOnly && method.chooserCaption == nullptr) continue;
    names += names.empty() ? "" : ", ";
    names += method.name;
  }
  return names;
}

std::string FilePath(const std::string& folder, const std::string& path) {
  return path.front() == '/' ? path : folder + path;
}

}  // namespace

DescriptorInput::int_type DescriptorInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    const ssize_t got = read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
      return traits_type::to_int_type(*gptr());
    }
    if (got == 0) return traits_type::eof();
    if (errno != EINTR) {
      error_ = errno;
      return traits_type::eof();
    }
    // Ctrl-C interrupted a read that waits for input: the run ends.
    if (stop_ != nullptr && stop_->load()) return traits_type::eof();
  }
}

std::optional<std::size_t> CountManifestLines(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  std::array<char, 65536> piece{};
  std::size_t count = 0;
  bool filled = false;  // the line so far holds more than blanks
  for (;;) {
    const ssize_t got = pread(fd, piece.data(), piece.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const char ch = piece[static_cast<std::size_t>(i)];
      if (ch == '\n') {
        count += filled ? 1 : 0;
        filled = false;
      } else if (!IsBlank(ch)) {
        filled = true;
      }
    }
    at += got;
  }
  return count + (filled ? 1 : 0);
}

int ManifestReader::Take() {
  // The stop is looked at once a piece: often enough for Ctrl-C, rarely
  // enough to cost nothing.
  if (stop_ != nullptr && ++sinceCheck_ >= 65536) {
    sinceCheck_ = 0;
    if (stop_->load()) return std::char_traits<char>::eof();
  }
  std::streambuf* buffer = in_.rdbuf();
  const int ch = buffer->sbumpc();
  if (ch == std::char_traits<char>::eof()) in_.setstate(std::ios::eofbit);
  return ch;
}

bool ManifestReader::Next(ManifestLine& line) {
  if (in_.rdbuf() == nullptr) return false;
  if (skipping_) {
    int ch = 0;
    while (in_.good() && (ch = Take()) != '\n') {
      if (ch == std::char_traits<char>::eof()) return false;
    }
    skipping_ = false;
  }
  while (true) {
    if (!in_.good() || (stop_ != nullptr && stop_->load())) return false;
    line.text.clear();
    line.tooLong = false;
    bool any = false;
    while (true) {
      const int ch = Take();
      if (ch == std::char_traits<char>::eof()) break;
      any = true;
      if (ch == '\n') break;
      if (line.text.size() == kMaxManifestLineBytes) {
        // Reported now: an endless line must not hold up the run.
        line.tooLong = true;
        skipping_ = true;
        break;
      }
      line.text.push_back(static_cast<char>(ch));
    }
    // A line cut short by the stop is no line.
    if (!any || (stop_ != nullptr && stop_->load())) return false;
    line.number = ++number_;
    if (line.tooLong) {
      line.text.clear();
      return true;
    }
    if (line.number == 1 && line.text.compare(0, 3, "\xEF\xBB\xBF") == 0) line.text.erase(0, 3);
    Trim(line.text);
    if (!line.text.empty()) return true;
  }
}

namespace {

// "id": a string, or a whole number as written.
std::optional<std::string> ReadId(const nlohmann::json& object, std::string& id) {
  const auto found = object.find("id");
  if (found == object.end()) return "no \"id\"";
  if (found->is_string()) {
    id = found->get<std::string>();
  } else if (found->is_number_integer() || found->is_number_unsigned()) {
    id = found->dump();
  } else {
    return "\"id\" is not a string";
  }
  return std::nullopt;
}

// "use": "101,102,103" or [101, 102, 103].
std::optional<std::string> ReadUse(const nlohmann::json& value, std::vector<std::string>& use) {
  use.clear();
  if (value.is_string()) {
    const std::string list = value.get<std::string>();
    std::size_t begin = 0;
    while (begin <= list.size()) {
      const std::size_t comma = std::min(list.find(',', begin), list.size());
      use.push_back(list.substr(begin, comma - begin));
      begin = comma + 1;
    }
  } else if (value.is_array()) {
    for (const nlohmann::json& number : value) {
      const std::optional<std::string> numberText = NumberText(number);
      if (!numberText) return "\"use\": not a list of point numbers";
      use.push_back(*numberText);
    }
  } else {
    return "\"use\": not a list of point numbers";
  }
  if (use.empty()) return "\"use\": no point numbers";
  return std::nullopt;
}

// One key of the line other than "id", over the command line's defaults.
std::optional<std::string> ReadKey(const std::string& key, const nlohmann::json& value, const CliOptions& defaults,
                                   const std::string& folder, CliOptions& options, std::set<std::string>& ownSettings) {
  if (key == "camera" || key == "points") {
    if (!value.is_string() || value.get<std::string>().empty()) return Quoted(key) + " is not a file name";
    (key == "camera" ? options.camera : options.points) = FilePath(folder, value.get<std::string>());
  } else if (key == "method") {
    const std::optional<OrientationMethod> method = MethodNamed(value);
    if (!method) return "\"method\": not one of " + MethodNames(false);
    if (*method != defaults.method) options.use.clear();  // the default marks are the default method's
    options.method = *method;
  } else if (key == "start") {
    const std::optional<OrientationMethod> start = MethodNamed(value);
    if (!start || MethodOf(*start).chooserCaption == nullptr) {
      return "\"start\": not one of " + MethodNames(true);
    }
    options.start = *start;
  } else if (key == "use") {
    return ReadUse(value, options.use);
  } else if (key == "seed") {
    const std::string seedText = value.is_number_unsigned() || value.is_string()
                                     ? (value.is_string() ? value.get<std::string>() : value.dump())
                                     : std::string();
    options.seed = ParseSeed(seedText);
    if (!options.seed) return "\"seed\": not a whole number from 0 to 18446744073709551615";
  } else if (key == "calibrate") {
    return ReadCalibrateKey(value, options);
  } else if (key == "map" || key == "surface" || key == "mapOut") {
    if (!value.is_string() || value.get<std::string>().empty()) return Quoted(key) + " is not a file name";
    (key == "map"       ? options.map
     : key == "surface" ? options.surface
                        : options.mapOut) = FilePath(folder, value.get<std::string>());
  } else if (key == "plane") {
    if (!value.is_string()) return "\"plane\": not fit, z=H or points=N,N,N";
    options.plane = value.get<std::string>();
  } else if (key == "frame") {
    if (!value.is_string() || !ParseFrameName(value.get<std::string>(), options.frame.handedness)) {
      return "\"frame\": not \"right\" or \"left\"";
    }
    options.frameGiven = true;
  } else if (key == "crs") {
    if (!value.is_string() || !IsCrsCode(value.get<std::string>())) return "\"crs\": not a code such as \"EPSG:4326\"";
    options.crs = value.get<std::string>();
  } else if (IsSettingName(key)) {
    const std::optional<std::string> setting = NumberText(value);
    if (!setting) return Quoted(key) + ": not a number";
    options.settings[key] = *setting;
    ownSettings.insert(key);
  } else {
    return "unknown key " + Quoted(key);
  }
  return std::nullopt;
}

// The command line's defaults only where this photograph's methods take them.
void DropForeignDefaults(const nlohmann::json& object, const std::set<std::string>& ownSettings, CliOptions& options) {
  if (options.start && options.method != OrientationMethod::Resection && object.count("start") == 0) {
    options.start.reset();
  }
  // The interior unknowns belong to the final orientation alone.
  if (options.calibrate != 0 && options.method != OrientationMethod::Resection && object.count("calibrate") == 0) {
    options.calibrate = 0;
    options.calibrateText.clear();
  }
  const MethodInfo& method = MethodOf(options.method);
  for (auto setting = options.settings.begin(); setting != options.settings.end();) {
    const bool taken = TakesSetting(method, setting->first) ||
                       (options.start && TakesSetting(MethodOf(*options.start), setting->first));
    if (!taken && ownSettings.count(setting->first) == 0) {
      setting = options.settings.erase(setting);
    } else {
      ++setting;
    }
  }
}

}  // namespace

std::optional<std::string> ParseManifestEntry(const std::string& text, const CliOptions& defaults,
                                              const std::string& folder, ManifestEntry& entry) {
  entry = ManifestEntry{};
  nlohmann::json object;
  try {
    object = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    return "not JSON (byte " + std::to_string(error.byte) + ")";
  } catch (const nlohmann::json::exception&) {
    return "not JSON (a number out of range)";  // 1e400
  }
  if (!object.is_object()) return "not a JSON object";
  if (std::optional<std::string> problem = ReadId(object, entry.id)) return problem;

  CliOptions& options = entry.options;
  options = defaults;
  options.camera.clear();
  options.points.clear();
  options.exportCorrected.reset();
  options.saveProtocol.reset();
  options.plot.reset();
  options.compute = true;
  options.json = true;

  std::set<std::string> ownSettings;
  for (const auto& [key, value] : object.items()) {
    if (key == "id") continue;
    if (std::optional<std::string> problem = ReadKey(key, value, defaults, folder, options, ownSettings)) {
      return problem;
    }
  }
  if (options.camera.empty()) return "no \"camera\"";
  if (options.points.empty()) return "no \"points\"";
  DropForeignDefaults(object, ownSettings, options);
  if (const std::optional<std::string> problem = PhotographOptionsProblem(options)) return problem;
  return std::nullopt;
}

}  // namespace stelvar
