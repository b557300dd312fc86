// SPDX-License-Identifier: MIT
#include "mailbox/TocModel.h"

#include <QMimeData>
#include <QPainter>
#include <QPixmap>

#include "frame/CoreText.h"
#include "mailbox/PriorityIcons.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel::ui {
namespace {

// One character per status value; statuses 0 and 6 are drawn as a filled circle instead.
constexpr char kStatusLetters[] = "  RFD  QS-";
constexpr int kStatusCount = 10;
constexpr QChar kFilledCircle(0x25CF);

}  // namespace

// Only a reference to the mailbox is kept, so it must outlive the model.
TocModel::TocModel(CTocDoc& toc, QObject* parent) : QAbstractTableModel(parent), toc_(toc) {}

CSummary* TocModel::SummaryAt(int row) const {
  // An invalid index has row -1 and so yields null, as does a row past the end; callers must test
  // for it.
  return row >= 0 && row < toc_.NumSums() ? toc_.GetSummary(row) : nullptr;
}

// A valid parent is a cell, and cells of a table have no children, hence 0.
int TocModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : toc_.NumSums(); }

int TocModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QString TocModel::StatusMark(int status) {
  if (status == kStatusUnread || status == kStatusSendable) return QString(kFilledCircle);
  if (status < 0 || status >= kStatusCount) return QString();
  // Trimming turns the blank entries into empty text: status 2 gives "R", status 1 gives nothing.
  return QString(QChar::fromLatin1(kStatusLetters[status])).trimmed();
}

QString TocModel::SizeText(int32_t length) {
  // Integer division makes the number step up at each full 1024 bytes: 0 and 1023 give " 1", 1024
  // gives " 2". The width of 2 pads with a space and does not cut longer numbers.
  return QStringLiteral("%1").arg(length / 1024 + 1, 2);
}

QVariant TocModel::data(const QModelIndex& index, int role) const {
  const CSummary* summary = SummaryAt(index.row());
  if (!summary) return {};
  if (role == Qt::FontRole) return font_;
  if (role == Qt::TextAlignmentRole) {
    if (index.column() == Status) return int(Qt::AlignCenter);
    if (index.column() == Size) return int(Qt::AlignRight | Qt::AlignVCenter);
    return int(Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (role == Qt::DecorationRole && index.column() == Priority) {
    // Normal priority gets no decoration at all instead of the blank icon PriorityIcon would
    // return.
    if (summary->m_Priority == kPriorityNormal) return {};
    return PriorityIcon(summary->m_Priority);
  }
  if (role == Qt::ToolTipRole && index.column() == Priority) return Shown(PriorityName(summary->m_Priority));
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case Status: return StatusMark(summary->m_State);
    case Who: return ShownWho(*summary);
    case Date: return ShownDate(*summary);
    case Size: return SizeText(summary->m_Length);
    case Subject: return ShownSubject(*summary);
    // Priority, Attachment and Label have no display text; priority shows through its picture and
    // tooltip.
    default: return {};
  }
}

QVariant TocModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Titles are looked up by column number, so their order and count must follow the Column enum.
  static const char* const kTitles[] = {"S", "P", "A", "Label", "Who", "Date", "K", "Subject"};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
    return QString::fromLatin1(kTitles[section]);
  return {};
}

Qt::ItemFlags TocModel::flags(const QModelIndex& index) const {
  // The invalid index stands for the list itself, so a drop is accepted there, while single cells
  // can be dragged but are not drop targets.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TocModel::mimeTypes() const { return {QString::fromLatin1(kMimeType)}; }

QMimeData* TocModel::mimeData(const QModelIndexList&) const {
  // What moves is the mailbox window's selection; the data names where it comes from.
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kMimeType), QByteArray::fromStdString(toc_.MBFilename()));
  return data;
}

void TocModel::Added(int row) {
  beginInsertRows({}, row, row);
  endInsertRows();
}

void TocModel::Removed(int row) { Removed(row, row); }

// Both ends are included, so a single line passes the same row twice.
void TocModel::Removed(int first, int last) {
  beginRemoveRows({}, first, last);
  endRemoveRows();
}

void TocModel::Changed(int row, int column) {
  // A negative column or Label announces the whole line, columns 0 to 7; another column announces
  // just its own cell.
  if (column == Label || column < 0) {
    emit dataChanged(index(row, 0), index(row, kColumns - 1));
  } else {
    emit dataChanged(index(row, column), index(row, column));
  }
}

// A reset makes attached views drop their selection and read everything again, so single-line
// changes are better sent through the narrower notices.
void TocModel::Reset() {
  beginResetModel();
  endResetModel();
}

}  // namespace tessel::ui
