// The whole sequence a user goes through, from file bytes to protocol text:
// load the camera file, load the control-point file, compute with a method
// and settings of the input's choosing, then save the protocol, correct and
// export the points and save the camera. Whatever the bytes, every command
// ends in success or in its own failure report, nothing non-finite reaches a
// table or the protocol, and a save that succeeds writes what was shown.
//
// Input layout (text, so the seeds are readable and built from examples/):
//   line 1: <method><separator> <marks> <box1>|<box2>|<box3>
//           method 'm' minimal set, 'v' voxel, 'g' genetic (anything else
//           picks by its byte value); separator '.' or ','; marks one
//           character per grid row, '1' = "ANO"; the boxes are the dialog's
//           combo box texts in order
//   then "\n==\n" camera file bytes "\n==\n" control-point file bytes

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "data/number_stream.h"
#include "fuzz_support.h"
#include "numeric/text_file.h"
#include "workbench/compute.h"
#include "workbench/recording_face.h"
#include "workbench/workbench.h"

namespace {

using stelvar::ComputeOutcome;
using stelvar::ComputeRequest;
using stelvar::FileDialog;
using stelvar::OrientationMethod;
using stelvar::fuzz::Require;
using stelvar::fuzz::ScratchFolder;

constexpr std::string_view kSectionBreak = "\n==\n";

// The genetic method runs as long as the user's failure count asks: a count
// in the millions is a legitimate, if patient, setting. The harness keeps it
// small so that the fuzzer looks for faults rather than waiting.
constexpr long kMaxFuzzedFailures = 200;

std::vector<std::string_view> Sections(std::string_view bytes) {
  std::vector<std::string_view> parts;
  while (parts.size() < 2) {
    const std::size_t at = bytes.find(kSectionBreak);
    if (at == std::string_view::npos) break;
    parts.push_back(bytes.substr(0, at));
    bytes.remove_prefix(at + kSectionBreak.size());
  }
  parts.push_back(bytes);
  parts.resize(3);
  return parts;
}

struct Settings {
  OrientationMethod method = OrientationMethod::MinimalSet;
  char separator = '.';
  std::string marks;
  std::vector<std::string> boxes;
};

Settings ParseSettings(std::string_view line) {
  Settings s;
  if (!line.empty()) {
    switch (line[0]) {
      case 'm':
        s.method = OrientationMethod::MinimalSet;
        break;
      case 'v':
        s.method = OrientationMethod::Voxel;
        break;
      case 'g':
        s.method = OrientationMethod::Genetic;
        break;
      default:
        s.method = static_cast<OrientationMethod>(static_cast<unsigned char>(line[0]) % 3);
    }
  }
  if (line.size() > 1 && line[1] == ',') s.separator = ',';
  std::string_view rest = line.size() > 3 ? line.substr(3) : std::string_view();
  const std::size_t space = rest.find(' ');
  s.marks = std::string(rest.substr(0, space));
  rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  for (;;) {
    const std::size_t bar = rest.find('|');
    s.boxes.emplace_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return s;
}

// Clamps a plain integer text that is above `limit`, leaving every other
// text (signs, junk, empty) as the dialog would pass it.
void LimitInteger(std::string& text, long limit) {
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return;
  }
  if (std::stol(text) > limit) text = std::to_string(limit);
}

bool HasNonFiniteText(const std::string& line) {
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos;
}

bool StartsWithChyba(const std::vector<std::string>& status) {
  return !status.empty() && status.back().rfind("Chyba", 0) == 0;
}

std::string ReadAll(const std::string& file) {
  std::string bytes;
  stelvar::ReadFileBytes(file, bytes);
  return bytes;
}

// STELVAR_FUZZ_VERBOSE=1 prints what a single input did, for reading a
// reproducer: the status lines, messages and protocol as a user would see them.
void ShowWhatHappened(const stelvar::testing::RecordingFace& face) {
  if (std::getenv("STELVAR_FUZZ_VERBOSE") == nullptr) return;
  for (const std::string& line : face.status) std::fprintf(stderr, "status: %s\n", line.c_str());
  for (const std::string& line : face.messages) std::fprintf(stderr, "message: %s\n", line.c_str());
  for (const std::string& line : face.protocol) std::fprintf(stderr, "protocol: %s\n", line.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = Sections(input);
  const std::size_t lineEnd = parts[0].find('\n');
  Settings settings = ParseSettings(parts[0].substr(0, lineEnd));
  if (settings.method == OrientationMethod::Genetic && !settings.boxes.empty()) {
    LimitInteger(settings.boxes[0], kMaxFuzzedFailures);
  }

  const ScratchFolder& folder = ScratchFolder::Get();
  const std::string camera = folder.Write("camera.txt", parts[1]);
  const std::string points = folder.Write("points.txt", parts[2]);
  const std::string protocolFile = folder.Path("protocol.txt");
  const std::string exportFile = folder.Path("export.txt");
  const std::string savedCamera = folder.Path("saved-camera.txt");

  stelvar::testing::RecordingFace face(settings.separator);
  stelvar::Workbench bench(face);
  bench.Start();
  bench.SetRandomSeed(12345);

  face.Answer(FileDialog::OpenDialog1, camera);
  const bool cameraLoaded = bench.LoadCamera();
  Require(cameraLoaded || StartsWithChyba(face.status) || !face.messages.empty(),
          "a failed camera load reported nothing");
  face.Answer(FileDialog::OpenDialog3, points);
  const bool pointsLoaded = bench.LoadControlPoints();
  Require(pointsLoaded || StartsWithChyba(face.status) || !face.messages.empty(),
          "a failed control-point load reported nothing");
  if (!pointsLoaded) {
    ShowWhatHappened(face);
    return 0;
  }

  const auto grid = bench.PointDisplayGrid();
  Require(grid.has_value(), "loaded points show no grid");
  ComputeRequest request;
  request.method = settings.method;
  for (std::size_t row = 1; row < grid->size(); ++row) {
    request.marked.push_back(row - 1 < settings.marks.size() && settings.marks[row - 1] == '1');
  }
  request.comboTexts = settings.boxes;

  const std::size_t statusBefore = face.status.size();
  const std::size_t messagesBefore = face.messages.size();
  const ComputeOutcome outcome = bench.ComputeOrientation(request);
  switch (outcome) {
    case ComputeOutcome::Success: {
      Require(bench.OrientationSolutions() != nullptr, "success without solutions");
      stelvar::fuzz::RequireFinite(*bench.OrientationSolutions(), "a solution holds NaN or infinity");
      for (const std::string& line : face.protocol) {
        Require(!HasNonFiniteText(line), "the protocol shows NaN or infinity");
      }
      break;
    }
    case ComputeOutcome::WrongCount:
    case ComputeOutcome::ConversionError:
      Require(face.messages.size() > messagesBefore, "a refused computation showed no message");
      break;
    case ComputeOutcome::BadCamera:
    case ComputeOutcome::MethodFailed:
    case ComputeOutcome::ProtocolFailed:
      Require(face.status.size() > statusBefore && StartsWithChyba(face.status),
              "a failed computation wrote no \"Chyba\" line");
      break;
  }
  if (const stelvar::Matice* corrected = bench.CorrectedPointTable()) {
    stelvar::fuzz::RequireFinite(*corrected, "the corrected table holds NaN or infinity");
  }

  // The protocol area as shown must be what the saved file holds.
  face.Answer(FileDialog::SaveDialog2, protocolFile);
  if (bench.SaveProtocol()) {
    std::string expected;
    for (const std::string& line : face.ProtocolLines()) expected += line + "\r\n";
    Require(stelvar::Cp1250ToUtf8(ReadAll(protocolFile)) == expected,
            "the saved protocol differs from the protocol area");
  } else {
    Require(StartsWithChyba(face.status) || !face.messages.empty(), "a failed protocol save reported nothing");
  }

  // The export is reachable from the menu only after "Oprava distorze"
  // succeeded there.
  const bool corrected = bench.CorrectDistortionCommand();
  Require(corrected == bench.Menu().opravadistorze2, "the export item does not follow the correction");
  Require(corrected || StartsWithChyba(face.status), "a failed correction wrote no \"Chyba\" line");
  if (corrected) {
    face.Answer(FileDialog::SaveDialog2, exportFile);
    if (bench.ExportCorrected()) {
      Require(!HasNonFiniteText(ReadAll(exportFile)), "the export holds NaN or infinity");
    } else {
      Require(StartsWithChyba(face.status) || !face.messages.empty(), "a failed export reported nothing");
    }
  }

  // A saved camera loads back into the same fields.
  const stelvar::CameraFieldTexts fields = bench.CameraFields();
  face.Answer(FileDialog::SaveDialog1, savedCamera);
  if (bench.SaveCamera()) {
    face.Answer(FileDialog::OpenDialog1, savedCamera);
    if (bench.LoadCamera()) {
      Require(bench.CameraFields() == fields || !cameraLoaded, "a saved camera loads back into other fields");
    }
  }
  ShowWhatHappened(face);
  return 0;
}
