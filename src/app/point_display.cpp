/*
 * Shows the loaded control points in a fixed-size, read-only table. Fill hands a complete grid to
 * the model, replacing the former one, and RowCount and Cell read it back with the header counted
 * as row 0.
 */
#include "app/point_display.h"

#include <QHeaderView>
#include <QTableView>

#include "app/grid_models.h"

namespace stelvar {

TForm11::TForm11(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form11"));
  setWindowTitle(QStringLiteral("Orientace"));
  setFixedSize(433, 279);

  model_ = new TextGridModel(this);
  stringGrid1_ = new QTableView(this);
  stringGrid1_->setObjectName(QStringLiteral("StringGrid1"));
  stringGrid1_->setGeometry(8, 8, 417, 225);
  stringGrid1_->setModel(model_);
  stringGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stringGrid1_->verticalHeader()->hide();
  stringGrid1_->verticalHeader()->setDefaultSectionSize(20);
  stringGrid1_->horizontalHeader()->setDefaultSectionSize(64);
}

// The grid is taken by value and moved on, so a caller that moves it in avoids copying the texts.
void TForm11::Fill(std::vector<std::array<std::string, 6>> grid) {
  model_->Reset(std::move(grid));
  stringGrid1_->scrollToTop();
  // Measures only the rows in view, so a long table costs nothing here.
  stringGrid1_->resizeColumnsToContents();
}

int TForm11::RowCount() const { return model_->rowCount() + 1; }

QString TForm11::Cell(int column, int row) const {
  if (row == 0) {
    return model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  // Row 0 is the header, so row 3 reads model row 2.
  return model_->data(model_->index(row - 1, column), Qt::DisplayRole).toString();
}

}  // namespace stelvar
