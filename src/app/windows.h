#pragma once
// The application's windows, created in start-up order: the main window
// (which writes the start-up status line), then the About box, the method
// chooser, the point-selection dialogs of the approximate methods (in the
// table's order), the point display and the dialog of the final
// orientation, all hidden and living as long as the main window.

#include <memory>
#include <utility>
#include <vector>

#include "core/orientation_method.h"

namespace stelvar {

class PointSelectionDialog;
class TForm4;
class TForm5;
class TForm11;
class TForm12;
class TQuorvan;

class StelvarWindows {
 public:
  StelvarWindows();
  ~StelvarWindows();
  StelvarWindows(const StelvarWindows&) = delete;
  StelvarWindows& operator=(const StelvarWindows&) = delete;

  TQuorvan& Quorvan() { return *quorvan_; }
  TForm5& Form5() { return *form5_; }
  TForm4& Form4() { return *form4_; }
  // The point-selection dialog of an approximate method of the table.
  PointSelectionDialog& Dialog(OrientationMethod method);
  // TForm6, TForm7, TForm8.
  PointSelectionDialog& Form6() { return Dialog(OrientationMethod::Voxel); }
  PointSelectionDialog& Form7() { return Dialog(OrientationMethod::Genetic); }
  PointSelectionDialog& Form8() { return Dialog(OrientationMethod::MinimalSet); }
  TForm11& Form11() { return *form11_; }
  TForm12& Form12() { return *form12_; }

 private:
  // The dialogs are Qt children of the main window, which deletes them.
  std::unique_ptr<TQuorvan> quorvan_;
  TForm5* form5_ = nullptr;
  TForm4* form4_ = nullptr;
  std::vector<std::pair<OrientationMethod, PointSelectionDialog*>> dialogs_;
  TForm11* form11_ = nullptr;
  TForm12* form12_ = nullptr;
};

}  // namespace stelvar
