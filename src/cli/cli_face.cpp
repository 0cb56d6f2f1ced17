#include "cli/cli_face.h"

namespace stelvar {

CliFace::CliFace(std::ostream& err, char decimalSeparator) : err_(err), decimalSeparator_(decimalSeparator) {}

void CliFace::SetFile(FileDialog which, std::string path) { files_[which] = std::move(path); }

void CliFace::WriteStatus(const std::string& text) {
  status_.push_back(text);
  err_ << text << '\n';
  err_.flush();
}

void CliFace::AppendProtocolLine(const std::string& text) { protocol_.push_back(text); }

void CliFace::ClearProtocol() { protocol_.clear(); }

std::vector<std::string> CliFace::ProtocolLines() const { return protocol_; }

void CliFace::ShowMessage(const std::string& text) {
  messages_.push_back(text);
  err_ << text << '\n';
  err_.flush();
}

std::optional<std::string> CliFace::ChooseOpenFile(FileDialog which) {
  const auto found = files_.find(which);
  if (found == files_.end()) {
    return std::nullopt;
  }
  return found->second;
}

// A path typed on the command line is taken as it is: no default extension is
// added, so the file named is the file written.
std::optional<std::string> CliFace::ChooseSaveFile(FileDialog which) { return ChooseOpenFile(which); }

char CliFace::DecimalSeparator() const { return decimalSeparator_; }

}  // namespace stelvar
