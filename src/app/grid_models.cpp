#include "app/grid_models.h"

#include <algorithm>

#include "matrix/matice.h"
#include "numeric/number_text.h"

namespace stelvar {

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// ---- TextGridModel -------------------------------------------------------------

void TextGridModel::Reset(std::vector<std::array<std::string, 6>> grid) {
  beginResetModel();
  grid_ = std::move(grid);
  endResetModel();
}

int TextGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || grid_.empty() ? 0 : static_cast<int>(grid_.size()) - 1;
}

int TextGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant TextGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) {
    return {};
  }
  return FromUtf8(grid_[static_cast<std::size_t>(index.row()) + 1][static_cast<std::size_t>(index.column())]);
}

QVariant TextGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || grid_.empty() || section < 0 || section >= 6) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return FromUtf8(grid_[0][static_cast<std::size_t>(section)]);
}

// ---- PointGridModel ------------------------------------------------------------

const QStringList& PointGridModel::Headers() {
  static const QStringList headers{QStringLiteral("Č.b"),   QStringLiteral("X [m]"),     QStringLiteral("Y [m]"),
                                   QStringLiteral("Z [m]"), QStringLiteral("x [pixel]"), QStringLiteral("y [pixel]"),
                                   QStringLiteral("Použít")};
  return headers;
}

void PointGridModel::Reset(const Matice& points, const ImageRowSpan& rows, int marked, char decimalSeparator) {
  beginResetModel();
  separator_ = decimalSeparator;
  values_.clear();
  marks_.clear();
  values_.reserve(static_cast<std::size_t>(rows.Count()) * 6);
  for (std::int32_t row = rows.first; row <= rows.last; ++row) {
    for (std::int32_t c = 1; c <= 6; ++c) {
      values_.push_back(points.GetPrvek(row, c));
    }
    marks_.push_back(row - rows.first < marked);
  }
  endResetModel();
}

void PointGridModel::ToggleMark(int dataRow) {
  if (dataRow < 1 || dataRow > DataRows()) {
    return;
  }
  const auto at = static_cast<std::size_t>(dataRow - 1);
  marks_[at] = !marks_[at];
  const QModelIndex cell = index(dataRow - 1, kMarkColumn);
  emit dataChanged(cell, cell, {Qt::DisplayRole});
}

QString PointGridModel::CellText(int column, int dataRow) const {
  if (dataRow < 1 || dataRow > DataRows() || column < 0 || column >= kColumns) {
    return {};
  }
  const auto row = static_cast<std::size_t>(dataRow - 1);
  if (column == kMarkColumn) {
    return marks_[row] ? QStringLiteral("ANO") : QStringLiteral("NE");
  }
  return FromUtf8(FormatGeneral(values_[row * 6 + static_cast<std::size_t>(column)], separator_));
}

int PointGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : DataRows(); }

int PointGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant PointGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) {
    return {};
  }
  return CellText(index.column(), index.row() + 1);
}

QVariant PointGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumns) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return Headers().at(section);
}

}  // namespace stelvar
