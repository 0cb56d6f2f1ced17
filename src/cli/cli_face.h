#pragma once
// The command-line face of the Workbench: the file dialogs answer with the
// paths given on the command line, status lines and message boxes go to
// standard error as they happen (oldest first, no time stamp), and the
// protocol area is kept for printing at the end.

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "workbench/face.h"

namespace stelvar {

class CliFace : public WorkbenchFace {
 public:
  CliFace(std::ostream& err, char decimalSeparator);

  // The answer a dialog gives when a command shows it; no path is a cancel.
  void SetFile(FileDialog which, std::string path);

  void WriteStatus(const std::string& text) override;
  void AppendProtocolLine(const std::string& text) override;
  void ClearProtocol() override;
  std::vector<std::string> ProtocolLines() const override;
  void ShowMessage(const std::string& text) override;
  std::optional<std::string> ChooseOpenFile(FileDialog which) override;
  std::optional<std::string> ChooseSaveFile(FileDialog which) override;
  char DecimalSeparator() const override;

  const std::vector<std::string>& StatusLines() const { return status_; }
  const std::vector<std::string>& Messages() const { return messages_; }
  // The protocol area without a copy, for the JSON document.
  const std::vector<std::string>& Protocol() const { return protocol_; }

 private:
  std::ostream& err_;
  char decimalSeparator_;
  std::map<FileDialog, std::string> files_;
  std::vector<std::string> status_;
  std::vector<std::string> messages_;
  std::vector<std::string> protocol_{""};  // as the window's protocol area starts
};

}  // namespace stelvar
