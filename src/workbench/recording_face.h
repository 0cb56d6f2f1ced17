#pragma once
// Test face: records everything the Workbench reports and answers the file
// dialogs from a script, so commands run without a display.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workbench/face.h"

namespace stelvar::testing {

class RecordingFace : public WorkbenchFace {
 public:
  explicit RecordingFace(char separator = ',') : separator_(separator) {}

  void WriteStatus(const std::string& text) override { status.push_back(text); }
  void AppendProtocolLine(const std::string& text) override { protocol.push_back(text); }
  void ClearProtocol() override { protocol.clear(); }
  std::vector<std::string> ProtocolLines() const override { return protocol; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::optional<std::string> ChooseOpenFile(FileDialog which) override { return Answer(which); }
  std::optional<std::string> ChooseSaveFile(FileDialog which) override { return Answer(which); }
  char DecimalSeparator() const override { return separator_; }
  void CameraFieldsChanged(const CameraFieldTexts& fields) override { shownFields = fields; }
  void MenuStateChanged(const MenuState& menu) override { shownMenu = menu; }

  // The next answer of a dialog; std::nullopt scripts a cancel.
  void Answer(FileDialog which, std::optional<std::string> file) { answers[which].push_back(std::move(file)); }

  std::vector<std::string> status;
  std::vector<std::string> protocol{""};  // the protocol area starts with one empty line
  std::vector<std::string> messages;
  std::vector<FileDialog> dialogsShown;
  std::map<FileDialog, std::deque<std::optional<std::string>>> answers;
  CameraFieldTexts shownFields;
  MenuState shownMenu;

 private:
  std::optional<std::string> Answer(FileDialog which) {
    dialogsShown.push_back(which);
    auto& queue = answers[which];
    if (queue.empty()) {
      return std::nullopt;
    }
    std::optional<std::string> next = queue.front();
    queue.pop_front();
    return next;
  }

  char separator_;
};

}  // namespace stelvar::testing
