#pragma once
// What the Workbench needs from the surface that shows it: the main window or
// the command line. Every command talks to the user only through this, so
// each status text, message and enabling change can be checked without a display.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/camera.h"
#include "numeric/cancel.h"
#include "workbench/menu.h"

namespace stelvar {

// The file dialogs of the main window, named as the window names them.
enum class FileDialog {
  OpenDialog1,  // camera file
  OpenDialog3,  // control-point file
  SaveDialog1,  // camera file
  SaveDialog2,  // protocol file, and the export of corrected points
  SavePicture,  // a picture of "Grafické zobrazení" (.png or .svg)
};

class WorkbenchFace {
 public:
  virtual ~WorkbenchFace() = default;

  // One status line; the face adds what it shows beside it (the window a
  // time stamp, the command line nothing).
  virtual void WriteStatus(const std::string& text) = 0;
  // One new last line of the protocol area.
  virtual void AppendProtocolLine(const std::string& text) = 0;
  // Empties the protocol area completely (no empty line remains).
  virtual void ClearProtocol() = 0;
  virtual std::vector<std::string> ProtocolLines() const = 0;
  // A message box with one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // The chosen file, or nothing when the user cancelled. Save dialogs add the
  // default extension "txt" to a name that has none.
  virtual std::optional<std::string> ChooseOpenFile(FileDialog which) = 0;
  virtual std::optional<std::string> ChooseSaveFile(FileDialog which) = 0;
  // The locale's decimal separator for numbers shown in or read from fields.
  virtual char DecimalSeparator() const = 0;

  // Told after a command changed them, so a window can refresh its widgets.
  virtual void CameraFieldsChanged(const CameraFieldTexts& /*fields*/) {}
  // A field model's fields in place of the eight, or (nothing) the eight again.
  virtual void CameraModelChanged(const std::optional<ModelFieldTexts>& /*fields*/) {}
  virtual void MenuStateChanged(const MenuState& /*menu*/) {}
  // After a computation succeeded: its results are there to be shown.
  virtual void ResultsChanged() {}

  // Runs the long part of a method: `work` touches no face, so a window may
  // run it on another thread, staying painted and setting `cancel` when the
  // user stops it; it returns once `work` has ended. Here it simply runs.
  virtual void RunComputation(const std::function<void()>& work, CancelToken& /*cancel*/) { work(); }
};

}  // namespace stelvar
