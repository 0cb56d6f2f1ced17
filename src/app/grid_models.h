#pragma once
// Table models behind the string grids. A grid of 65535 points must open at
// once, so nothing is formatted until the view asks for a visible cell.

#include <QAbstractTableModel>
#include <QStringList>

#include <array>
#include <string>
#include <vector>

#include "data/control_points.h"

namespace stelvar {

// Fixed texts: a header row and data rows of six cells (TForm11).
class TextGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  // grid[0] is the header row.
  void Reset(std::vector<std::array<std::string, 6>> grid);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<std::array<std::string, 6>> grid_;
};

// The point-selection grid: six values of each point of image 1 and the mark
// "ANO" / "NE" in column 6.
class PointGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 7;
  static constexpr int kMarkColumn = 6;

  using QAbstractTableModel::QAbstractTableModel;

  // Takes rows first .. first + count - 1 of the point table, columns 1 to 6;
  // the first `marked` rows are marked "ANO", the others "NE".
  void Reset(const Matice& points, const ImageRowSpan& rows, int marked, char decimalSeparator);

  // Data row 1 .. n, as the grid counts them (row 0 is the header).
  void ToggleMark(int dataRow);
  bool Marked(int dataRow) const { return marks_[static_cast<std::size_t>(dataRow - 1)]; }
  int DataRows() const { return static_cast<int>(marks_.size()); }
  // Cell text of data row 1 .. n.
  QString CellText(int column, int dataRow) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  static const QStringList& Headers();

 private:
  std::vector<long double> values_;  // six per row
  std::vector<bool> marks_;
  char separator_ = '.';
};

}  // namespace stelvar
