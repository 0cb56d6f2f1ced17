#pragma once
// TForm4: the method chooser. "Dále" fills the chosen method's
// point-selection dialog and shows it above the chooser.

#include <QDialog>

class QRadioButton;

namespace stelvar {

class PointSelectionDialog;
class Workbench;

class TForm4 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm4(Workbench& workbench, QWidget* parent = nullptr);

  // The three point-selection dialogs, created after the chooser.
  void SetDialogs(PointSelectionDialog* voxel, PointSelectionDialog* genetic, PointSelectionDialog* minimalSet);

 public slots:
  void Button1Click();  // "Dále"
  void Button2Click();  // "Storno"

 private:
  Workbench& workbench_;
  QRadioButton* radioButtons_[3] = {};
  PointSelectionDialog* dialogs_[3] = {};
};

}  // namespace stelvar
