// The --batch manifest reader on arbitrary bytes: every line it returns is
// numbered after the one before, trimmed and within the length limit; every
// line either reads as a photograph whose files are named, or gives an
// error line that is one valid JSON object naming its line. No file named by
// the input is opened.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/batch.h"
#include "cli/manifest.h"
#include "fuzz_support.h"

using stelvar::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  stelvar::ManifestReader reader(in);
  stelvar::CliOptions defaults;
  defaults.method = stelvar::OrientationMethod::Resection;
  defaults.settings["threshold"] = "2";
  std::size_t previous = 0;
  stelvar::ManifestLine line;
  while (reader.Next(line)) {
    Require(line.number > previous, "a line number did not grow");
    previous = line.number;
    Require(line.text.size() <= stelvar::kMaxManifestLineBytes, "a line longer than the limit was kept");
    Require(line.tooLong || !line.text.empty(), "a blank line was returned");
    stelvar::ManifestEntry entry;
    const auto problem = line.tooLong
                             ? std::optional<std::string>("too long")
                             : stelvar::ParseManifestEntry(line.text, defaults, "/nonexistent-manifest-folder/", entry);
    if (!problem) {
      Require(!entry.options.camera.empty() && !entry.options.points.empty(), "a photograph without its files");
      Require(entry.options.json && !entry.options.exportCorrected && !entry.options.saveProtocol,
              "a photograph would write a file");
      continue;
    }
    const stelvar::PhotographLine out = stelvar::RunManifestLine(line, defaults, "/nonexistent-manifest-folder/", '.');
    Require(out.failed, "a faulty line did not fail");
    Require(out.text.find('\n') == std::string::npos, "an error line spans lines");
    const nlohmann::json json = nlohmann::json::parse(out.text, nullptr, false);
    Require(!json.is_discarded() && json.is_object(), "an error line is not a JSON object");
    Require(json.value("line", std::size_t{0}) == line.number, "an error line names another line");
    Require(json.contains("error"), "an error line without its error");
  }
  Require(reader.LinesRead() >= previous, "fewer lines read than returned");
  return 0;
}
