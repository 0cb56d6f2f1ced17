#pragma once
// TForm4: the method chooser, one radio button for each approximate method
// of the table, in its order. "Dále" fills the chosen method's
// point-selection dialog and shows it above the chooser.

#include <QDialog>

#include <vector>

class QRadioButton;

namespace stelvar {

class PointSelectionDialog;
class Workbench;

class TForm4 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm4(Workbench& workbench, QWidget* parent = nullptr);

  // The point-selection dialogs, created after the chooser, one for each
  // radio button in the buttons' order.
  void SetDialogs(std::vector<PointSelectionDialog*> dialogs);

 public slots:
  void Button1Click();  // "Dále"
  void Button2Click();  // "Storno"

 private:
  Workbench& workbench_;
  std::vector<QRadioButton*> radioButtons_;
  std::vector<PointSelectionDialog*> dialogs_;
};

}  // namespace stelvar
