#pragma once
// The point-selection dialog of a method: one class for every row of the
// table of methods, TForm6 (voxel method), TForm7 (genetic method) and TForm8
// (least squares from a minimal point set) by their names. Caption, object
// name, marks and settings are the row's; the grid and the compute handler
// are the same for all.

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

#include "workbench/compute.h"

class QComboBox;
class QTableView;

namespace stelvar {

class InteriorRow;
struct MethodInfo;
class PointGridModel;
class TForm4;
class Workbench;

class PointSelectionDialog : public QDialog {
  Q_OBJECT

 public:
  // `chooser`, when given, closes with the dialog after a computation.
  PointSelectionDialog(Workbench& workbench, TForm4* chooser, const MethodInfo& method, QWidget* parent = nullptr);

  // Rewrites the grid from the point tables of image 1: rows 1 .. k marked
  // "ANO", the rest "NE". False (and nothing shown) when no tables exist.
  bool Fill(const Workbench& workbench);

  // The grid as the window shows it: row 0 is the header, rows 1 .. n the points.
  int RowCount() const;
  QString Cell(int column, int row) const;
  QTableView* Grid() const { return stringGrid1_; }
  int RequiredMarks() const { return requiredMarks_; }
  // The outcome of the last "Výpočet", for whoever watches the dialog.
  std::optional<ComputeOutcome> LastOutcome() const { return lastOutcome_; }

 public slots:
  void Button1Click();  // "Storno"
  void Button2Click();  // "Výpočet"
  // Any mouse button anywhere in a data row toggles that row's mark; `pos`
  // is in the grid's viewport coordinates.
  void StringGrid1MouseDown(Qt::MouseButton button, const QPoint& pos);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Around the computation of "Výpočet": before it, and after a
  // computation that closed the dialog.
  virtual void BeforeCompute() {}
  virtual void AfterCompute(ComputeOutcome /*outcome*/) {}

 private:
  Workbench& workbench_;
  TForm4* chooser_;
  OrientationMethod method_;
  int requiredMarks_;
  QTableView* stringGrid1_ = nullptr;
  PointGridModel* model_ = nullptr;
  std::vector<QComboBox*> comboBoxes_;
  std::optional<ComputeOutcome> lastOutcome_;
};

// The approximate methods' dialogs by the names the window has always had.
using TForm6 = PointSelectionDialog;
using TForm7 = PointSelectionDialog;
using TForm8 = PointSelectionDialog;

// The final orientation: every point marked at first, opened straight from
// the menu (no chooser beneath it).
class TForm12 : public PointSelectionDialog {
  Q_OBJECT
 public:
  explicit TForm12(Workbench& workbench, QWidget* parent = nullptr);

 protected:
  // The row "Určit prvky vnitřní orientace" tells the computation its
  // interior unknowns; estimated ones are offered for the camera fields.
  void BeforeCompute() override;
  void AfterCompute(ComputeOutcome outcome) override;

 private:
  Workbench& bench_;
  InteriorRow* interior_ = nullptr;
};

}  // namespace stelvar
