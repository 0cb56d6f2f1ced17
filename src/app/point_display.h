#pragma once
// TForm11 "Orientace": the control points of image 1 as loaded, read only.

#include <QDialog>

#include <array>
#include <string>
#include <vector>

class QTableView;

namespace stelvar {

class TextGridModel;

class TForm11 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm11(QWidget* parent = nullptr);

  // The Workbench's grid: the header row first, then one row per point.
  void Fill(std::vector<std::array<std::string, 6>> grid);

  // The grid as the window shows it: row 0 is the header.
  int RowCount() const;
  QString Cell(int column, int row) const;

 private:
  QTableView* stringGrid1_ = nullptr;
  TextGridModel* model_ = nullptr;
};

}  // namespace stelvar
