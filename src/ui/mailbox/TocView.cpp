// SPDX-License-Identifier: MIT
#include "mailbox/TocView.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <set>

#include "app/Progress.h"
#include "frame/CoreText.h"
#include "message/SaveAsDialog.h"
#include "mime/DisplayText.h"
#include "frame/MainFrame.h"
#include "frame/OpenWindowList.h"
#include "frame/ScreenFont.h"
#include "frame/WindowRegistry.h"
#include "mailbox/TocDelegate.h"
#include "mailbox/TocModel.h"
#include "mailbox/TocTable.h"
#include "send/CompMessageDoc.h"
#include "send/DeleteMessages.h"
#include "send/Queue.h"
#include "send/Reply.h"
#include "send/SaveAsText.h"
#include "store/Dates.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Summary.h"
#include "store/SummarySort.h"
#include "store/Transfer.h"
#include "UiStrings.h"

namespace tessel::ui {
namespace {

// Default column widths in average character widths (the date's is measured, below); the attachment and label
// columns never show.
constexpr int kDefaultWidths[TocModel::kColumns] = {1, 1, 1, 8, 16, 0, 2, 0};
// Pixels a shown column gets beyond its characters. StoreColumnWidths takes the same amount off
// again, so both methods must use it alike.
constexpr int kColumnPadding = 7;
// A stored width of 0 is shown this wide, and a column this narrow or narrower is stored as 0, so
// a collapsed column survives closing and reopening.
constexpr int kCollapsedWidth = 4;
constexpr int kLinePadding = 2;

bool IsQueueable(const CSummary* summary) { return summary->m_State == kStatusSendable; }

// The widest text the Date column shows: the regional time and date with every field at two digits, in the
// morning and the afternoon, followed by a numeric zone ("10:58 PM 12/28/37 -0800"), each digit drawn as the
// font's widest one. Measured rather than counted, so that no date of this form is cut at the default width.
int DefaultDateChars(const QFontMetrics& metrics) {
  QChar widestDigit = '0';
  for (char digit = '1'; digit <= '9'; ++digit)
    if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit)) widestDigit = QChar(digit);
  int widest = 0;
  for (int hour : {10, 22}) {
    std::tm local{};
    local.tm_year = 2037 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 28;
    local.tm_hour = hour;
    local.tm_min = 58;
    // A negative value lets mktime work out whether daylight saving time applies.
    local.tm_isdst = -1;
    // December 2037 still fits a signed 32-bit count of seconds, which runs out in January 2038.
    const auto seconds = static_cast<int32_t>(std::mktime(&local));
    for (const char* zone : {" -0800", " +0800"}) {
      QString text = QString::fromLatin1(FormatDateTime(seconds, true) + zone);
      for (QChar& c : text)
        if (c.isDigit()) c = widestDigit;
      widest = std::max(widest, metrics.horizontalAdvance(text));
    }
  }
  const int cw = std::max(1, metrics.averageCharWidth());
  // Rounds up to whole characters: 130 pixels at 7 to a character give (130 + 6) / 7 = 19, and 20
  // with the extra one.
  return (widest + cw - 1) / cw + 1;  // one character of air after the text
}

// The default width of a column in average character widths.
int DefaultWidthChars(int column, const QFont& font) {
  if (column == TocModel::Date) return DefaultDateChars(QFontMetrics(font));
  return kDefaultWidths[column];
}

int LineHeight(const QFont& font) {
  const QFontMetrics metrics(font);
  return metrics.height() + metrics.leading() + kLinePadding;
}

// The list sorts by what its Who and Subject columns show, encoded words decoded; an empty one stays empty
// rather than its "No Subject".
std::string ShownSortText(const CSummary& summary, SortKey key) {
  // Every key other than Who is treated as the subject, so another text key would need a case of
  // its own here.
  if (key == SortKey::Who) return summary.Who().empty() ? std::string() : DisplayWho(summary);
  return summary.Subject().empty() ? std::string() : DisplaySubject(summary);
}

}  // namespace

// The model and the table are Qt children and go away with this widget, while the document is only
// referred to. The table is set up before it gets its model, and the document is observed only
// once there is a model and a table to receive its calls.
CTocView::CTocView(CTocDoc& toc, QWidget* parent)
    : QWidget(parent), toc_(toc), model_(new TocModel(toc, this)), table_(new TocTable(this)) {
  setWindowTitle(ShownMailboxName(toc.GetTitle()));
  QFont font = ScreenFont();
  model_->SetFont(font);
  table_->setFont(font);
  // The line height is fixed before the lines arrive, so that no line is measured or resized on its own.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  const int lineHeight = LineHeight(font);
  table_->verticalHeader()->setDefaultSectionSize(lineHeight);
  delegate_ = new TocDelegate(font, lineHeight, table_);
  table_->setItemDelegate(delegate_);
  // Hidden before the lines arrive, so that no header measures a sample of them for a size it never shows.
  table_->horizontalHeader()->hide();
  table_->verticalHeader()->hide();
  table_->setModel(model_);
  table_->horizontalHeader()->setStretchLastSection(true);
  // Lets a column shrink to kCollapsedWidth, which is narrower than the header's usual minimum.
  table_->horizontalHeader()->setMinimumSectionSize(0);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // The size button sits at the left of the list's own horizontal scroll bar.
  sizeButton_ = new QPushButton(this);
  sizeButton_->setFlat(true);
  sizeButton_->setFocusPolicy(Qt::NoFocus);
  table_->addScrollBarWidget(sizeButton_, Qt::AlignLeft);
  connect(sizeButton_, &QPushButton::clicked, this, &CTocView::Compact);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  setFocusProxy(table_);
  ApplyColumnWidths();

  // The flag tells the destructor whether this registration still stands.
  toc_.AddObserver(this);
  attached_ = true;
  connect(table_, &TocTable::OpenRequested, this, &CTocView::OpenSelected);
  connect(table_, &TocTable::DeleteRequested, this, [this] { RunMailChange([this] { DeleteSelected(); }); });
  connect(table_, &TocTable::NeighbourRequested, this, &CTocView::OpenNeighbour);
  connect(table_, &TocTable::MessagesDropped, this, &CTocView::DropFrom);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CTocView::SelectionChanged);
  // Changes only mark the cached marks as stale; IsSelected rebuilds them when next asked. The
  // model's signals are needed too: a reset empties the selection without a selectionChanged, and
  // inserted, removed or reordered lines shift the numbers the cache is indexed by.
  const auto forgetSelectedLines = [this] { selectedLinesValid_ = false; };
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, forgetSelectedLines);
  connect(model_, &QAbstractItemModel::rowsInserted, this, forgetSelectedLines);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, forgetSelectedLines);
  connect(model_, &QAbstractItemModel::modelReset, this, forgetSelectedLines);
  connect(model_, &QAbstractItemModel::layoutChanged, this, forgetSelectedLines);

  RefreshSizeText();
  if (toc_.NumSums() > 0) {
    SelectLine(toc_.NumSums() - 1);
    table_->scrollToBottom();
  }
}

// After an accepted close the view is already deregistered and the document may be gone, so it is
// touched only when the view is destroyed without that step.
CTocView::~CTocView() {
  if (attached_) toc_.RemoveObserver(this);
}

// Turns the document's widths from characters into pixels. 0 collapses a column, a negative value
// asks for the default, and anything else is a count of characters: 16 at 7 pixels each, with a
// focus margin of 2, gives 112 + 7 + 6 = 125. The loop ends before Subject, whose width is neither
// set nor stored here.
void CTocView::ApplyColumnWidths() {
  const int cw = std::max(1, QFontMetrics(table_->font()).averageCharWidth());
  const auto& stored = toc_.ColumnWidths();
  for (int column = 0; column < TocModel::Subject; ++column) {
    if (column == TocModel::Attachment || column == TocModel::Label) {
      table_->setColumnHidden(column, true);
      continue;
    }
    int width = stored[static_cast<size_t>(column)];
    int pixels = kCollapsedWidth;
    if (width != 0) {
      if (width < 0) width = DefaultWidthChars(column, table_->font());
      // The list's cells keep a margin of their own on both sides of the text.
      pixels = width * cw + kColumnPadding + 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
      // One character can be narrower than the filled circle U+25CF, so the column is kept wide
      // enough to hold it.
      if (column == TocModel::Status)
        pixels = std::max(pixels, QFontMetrics(table_->font()).horizontalAdvance(QChar(0x25CF)) + 2 + kColumnPadding);
      if (column == TocModel::Priority) pixels = std::max(pixels, table_->iconSize().width() + kColumnPadding);
    }
    table_->setColumnWidth(column, pixels);
  }
}

void CTocView::SetListFont(const QFont& font) {
  // The widths are kept in characters, so they are read in the old font and shown in the new one.
  StoreColumnWidths();
  model_->SetFont(font);
  table_->setFont(font);
  // Both the delegate and the vertical header hold the line height, so they must be given the same
  // value together.
  const int lineHeight = LineHeight(font);
  delegate_->SetFont(font, lineHeight);
  table_->verticalHeader()->setDefaultSectionSize(lineHeight);
  ApplyColumnWidths();
  table_->viewport()->update();
}

// The reverse of ApplyColumnWidths: reads the widths on screen back into characters. It must run
// while the table still has the font the columns were laid out in, since that font's character
// width is the divisor.
void CTocView::StoreColumnWidths() {
  const int cw = std::max(1, QFontMetrics(table_->font()).averageCharWidth());
  std::array<int16_t, kTocColumns> widths = toc_.ColumnWidths();
  bool changed = false;
  for (int column = 0; column < TocModel::Subject; ++column) {
    if (column == TocModel::Attachment || column == TocModel::Label) continue;
    int pixels = table_->columnWidth(column);
    const int margins = kColumnPadding + 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    // Half a character is added so that the division rounds to the nearest: with 7-pixel
    // characters and margins of 13, a width of 125 gives (112 + 3) / 7 = 16.
    int16_t chars = pixels <= kCollapsedWidth ? 0 : static_cast<int16_t>((pixels - margins + cw / 2) / cw);
    int16_t old = widths[static_cast<size_t>(column)];
    // Compared with what a negative entry stands for, so that a column still at its default keeps
    // the negative mark and goes on following the font. Only a real difference is written and
    // marks the document as modified.
    int16_t effective = old < 0 ? static_cast<int16_t>(DefaultWidthChars(column, table_->font())) : old;
    if (chars != effective) {
      widths[static_cast<size_t>(column)] = chars;
      changed = true;
    }
  }
  if (changed) {
    toc_.SetColumnWidths(widths);
    toc_.SetModifiedFlag();
  }
}

// selectedRows() returns lines selected over their full width and promises no order, hence the
// sort. Lines for which the model has no summary are left out.
std::vector<CSummary*> CTocView::SelectedSummaries() const {
  std::vector<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  std::vector<CSummary*> summaries;
  for (int row : rows)
    if (CSummary* summary = model_->SummaryAt(row)) summaries.push_back(summary);
  return summaries;
}

void CTocView::SelectLine(int row) {
  QItemSelectionModel* selection = table_->selectionModel();
  if (row < 0 || row >= toc_.NumSums()) {
    // Only the selection goes; the current index stays, so the keyboard keeps its place in the
    // list.
    selection->clearSelection();
    return;
  }
  QModelIndex index = model_->index(row, TocModel::Who);
  selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  table_->scrollTo(index);
}

// Walks up from the last line while the line above is unread. With read, unread, read, unread,
// unread it stops on the fourth line, because the third is read. The state of the last line itself
// is not looked at, so it is selected even when nothing is unread.
void CTocView::SelectFirstNewUnread() {
  int row = toc_.NumSums() - 1;
  if (row < 0) return;
  while (row > 0 && toc_.GetSummary(row - 1)->m_State == kStatusUnread) --row;
  SelectLine(row);
  table_->scrollToBottom();
}

// The loaded text is a printf format and must take an int and two longs in this order: messages,
// total and unused space. The divisions drop the remainder, so an unused space of 500 shows as 0
// but still enables the button.
void CTocView::RefreshSizeText() {
  QString text = QString::asprintf(LoadString(str::MailboxSizeText).data(), toc_.NumSums(),
                                   static_cast<long>(toc_.TotalSpace() / 1024),
                                   static_cast<long>(toc_.UnusedSpace() / 1024));
  sizeButton_->setText(text);
  sizeButton_->setEnabled(toc_.UnusedSpace() != 0);
}

void CTocView::Compact() {
  // The button says what it does, so a compaction kept from running by another program is told, not put off.
  RunMailChange([this] { CompactMailbox(nullptr, &toc_); });
  RefreshSizeText();
  table_->setFocus();
}

std::optional<QString> CTocView::OpenWindowFields() const {
  return QStringLiteral(",%1,%2").arg(Shown(RelativeToMailDirectory(toc_.MBFilename())),
                                      Shown(toc_.GetTitle()));
}

// Gives no value for commands this window does not handle. For the others the answer depends
// mostly on whether something is selected, and for some also on whether this is the Out mailbox.
std::optional<bool> CTocView::CommandState(int command) {
  const std::vector<CSummary*> selected = SelectedSummaries();
  const bool any = !selected.empty();
  if (command >= cmd::SortFirst && command <= cmd::SortLast) return true;
  if (command >= cmd::PriorityFirst && command <= cmd::PriorityLast) return any;
  switch (command) {
    case cmd::Delete:
    case cmd::Clear:
    case cmd::SaveAs:
    case cmd::Forward:
    case cmd::SendAgain:
      return any;
    // RunCommand passes these two on to the WindowRegistry, so a selection is not enough: the
    // registry must enable them as well.
    case cmd::MakeNickname:
    case cmd::Print:
      return any && WindowRegistry::Instance().CommandEnabled(command);
    case cmd::Reply:
    case cmd::Redirect:
      return any && !toc_.IsOut();
    case cmd::SendImmediately:
      return toc_.IsOut() && std::any_of(selected.begin(), selected.end(), IsQueueable);
    // A definite no, unlike the empty answer given for unknown commands.
    case cmd::ChangeQueueing:
    case cmd::Undo:
      return false;
    case cmd::SelectAll:
      return true;
    case cmd::Save:
      return toc_.IsModified();
    default:
      return std::nullopt;
  }
}

// Sort and priority commands are runs of consecutive numbers, and the offset plus one is the value
// passed on: the first sort command gives key 1. The order of the sort commands must therefore
// match the values of SortKey. CommandState is not asked here.
void CTocView::RunCommand(int command, bool shift) {
  if (command >= cmd::SortFirst && command <= cmd::SortLast) return Sort(command - cmd::SortFirst + 1, shift);
  if (command >= cmd::PriorityFirst && command <= cmd::PriorityLast)
    return SetPriority(command - cmd::PriorityFirst + 1);
  switch (command) {
    case cmd::Delete:
    case cmd::Clear:
      return DeleteSelected();
    case cmd::Reply:
    case cmd::Forward:
    case cmd::Redirect:
    case cmd::SendAgain:
      return Answer(command, shift);
    case cmd::SendImmediately:
      return SendImmediately(shift);
    case cmd::SaveAs:
      return SaveAs();
    case cmd::SelectAll:
      if (shift) {
        table_->clearSelection();
      } else {
        table_->selectAll();
      }
      return;
    case cmd::Save:
      toc_.WriteToc(false);
      return;
    case cmd::MakeNickname:
    case cmd::Print:
      WindowRegistry::Instance().RunCommand(command, shift);
      return;
    default:
      return;
  }
}

// The summaries are collected before the first window opens, so the loop does not depend on the
// selection staying as it is. It runs from the bottom up, which opens the topmost message last. An
// interruption breaks out instead of returning, because the window batch must be ended in either
// case.
void CTocView::OpenSelected(bool shift) {
  std::vector<CSummary*> selected = SelectedSummaries();
  CMainFrame* frame = CMainFrame::Current();
  if (!frame || selected.empty()) return;
  frame->SetWindowBatch(true);
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    frame->OpenMessageWindow(*it, shift);
    if (UserInterrupted()) break;
  }
  frame->SetWindowBatch(false);
}

void CTocView::OpenNeighbour(bool forward) {
  std::vector<CSummary*> selected = SelectedSummaries();
  int row = -1;
  if (!selected.empty()) {
    row = toc_.IndexOf(selected.front());
  } else if (toc_.NumSums() > 0) {
    row = forward ? 0 : toc_.NumSums() - 1;
  }
  if (row < 0) return;
  CMainFrame* frame = CMainFrame::Current();
  if (!frame) return;
  CSummary* summary = toc_.GetSummary(row);
  SelectLine(row);
  frame->OpenMessageWindow(summary, false);
  // The window of the line on the other side is the one the user came from.
  int other = forward ? row - 1 : row + 1;
  if (other >= 0 && other < toc_.NumSums()) frame->CloseMessageWindow(toc_.GetSummary(other));
}

// Takes no lines out of the model itself; that is done by SummaryRemoved and SummariesRemoved when
// the document reports the change.
void CTocView::DeleteSelected() {
  setCursor(Qt::WaitCursor);
  DeleteSelectedMessages(toc_, SelectedSummaries());
  unsetCursor();
  RefreshSizeText();
}

void CTocView::TransferSelected(CTocDoc& target, bool copy) {
  if (&target == &toc_) return;
  // A move to the Trash from elsewhere is a Delete. Copies to it, and moves out of the Trash to
  // another mailbox, are ordinary transfers.
  if (target.IsTrash() && !toc_.IsTrash() && !copy) return DeleteSelected();
  TransferMessages(&target, nullptr, true, copy, true, &toc_);
  RefreshSizeText();
}

// Runs in the window that received the drop, but the drag carries only the source mailbox's path,
// not its messages. The source's own window knows what is selected, so it is looked up and does
// the transfer towards this document. Without such a window nothing is transferred.
void CTocView::DropFrom(const QByteArray& sourcePath, bool copy) {
  RunMailChange([&] {
    CTocDoc* source = OpenToc(std::string_view(sourcePath.constData(), static_cast<size_t>(sourcePath.size())),
                              {}, false, true);
    CMainFrame* frame = CMainFrame::Current();
    CTocView* sourceView = frame ? frame->FindMailboxWindow(source) : nullptr;
    if (sourceView) sourceView->TransferSelected(toc_, copy);
  });
  // TransferSelected has refreshed the source window's button; this one belongs to the receiving
  // window.
  RefreshSizeText();
}

void CTocView::Sort(int key, bool descending) {
  if (toc_.NumSums() < 2) return;
  // Line numbers mean something else after the sort, so the selection is remembered by summary and
  // looked up again in the new order.
  std::vector<CSummary*> selected = SelectedSummaries();
  setEnabled(false);
  setCursor(Qt::WaitCursor);
  SortToc(toc_, static_cast<SortKey>(key), descending, ShownSortText);
  std::set<const CSummary*> keep(selected.begin(), selected.end());
  // Each line is selected over all its columns, which lets IsSelected count it without asking the
  // selection model.
  QItemSelection selection;
  for (int row = 0; row < toc_.NumSums(); ++row)
    if (keep.count(toc_.GetSummary(row)))
      selection.select(model_->index(row, 0), model_->index(row, TocModel::kColumns - 1));
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  unsetCursor();
  setEnabled(true);
  // Disabling the window took the keyboard focus away from the list, so it is given back.
  table_->setFocus();
}

// Works from the bottom up, as OpenSelected does, and ends the batch after an interruption too.
// Without a main frame the messages are still answered, only not as a batch.
void CTocView::Answer(int command, bool shift) {
  std::vector<CSummary*> selected = SelectedSummaries();
  CMainFrame* frame = CMainFrame::Current();
  if (frame) frame->SetWindowBatch(true);
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    if (command == cmd::SendAgain) {
      SendAgain(**it, true);
    } else {
      CreateAnswer(command, {}, **it, shift);
    }
    if (UserInterrupted()) break;
  }
  if (frame) frame->SetWindowBatch(false);
}

// The same walk as in Answer, with the recipient passed along, shift fixed to false and no window
// batch.
void CTocView::AnswerWith(int command, const std::string& recipient) {
  std::vector<CSummary*> selected = SelectedSummaries();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    CreateAnswer(command, recipient, **it, false);
    if (UserInterrupted()) break;
  }
}

void CTocView::SetPriority(int priority) {
  std::vector<CSummary*> selected = SelectedSummaries();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) (*it)->SetPriority(static_cast<int16_t>(priority));
}

// Only sendable messages in the selection become queued; others keep their status. Shift reverses
// the setting, so with immediate sending off it sends, and with it on it only queues. The queue
// state is updated either way, and before any sending starts. SendQueuedMessages is not given the
// selection.
void CTocView::SendImmediately(bool shift) {
  if (!toc_.IsOut()) return;
  for (CSummary* summary : SelectedSummaries())
    if (summary->m_State == kStatusSendable) summary->SetStatus(kStatusQueued);
  bool sendNow = GetIniShort(setting::ImmediateSend) != 0;
  if (shift) sendNow = !sendNow;
  UpdateQueueState();
  if (sendNow) SendQueuedMessages(kSendDueNow);
}

void CTocView::SaveAs() {
  std::vector<CSummary*> selected = SelectedSummaries();
  if (selected.empty()) return;
  // The first message's subject goes with the question however many are selected. An empty path
  // ends the command with nothing written.
  QString path = AskSaveAsPath(this, ShownSubject(*selected.front()));
  if (path.isEmpty()) return;
  SaveMessagesAsText(selected, FromPath(path));
}

void CTocView::SummaryAdded(int index, bool select) {
  // The model has to learn of the line first, because SelectLine takes its index from the model.
  model_->Added(index);
  if (select) SelectLine(index);
  RefreshSizeText();
}

void CTocView::SummaryRemoved(int index) {
  model_->Removed(index);
  RefreshSizeText();
}

// The numbers must be ascending, distinct and those from before the removal. Only then does the
// comparison prove one unbroken run: 4, 5, 6 spans 3 lines for 3 entries and is removed in one
// step, while 4, 6, 9 spans 6 for 3 and goes to ResetKeepingPlace.
void CTocView::SummariesRemoved(const std::vector<int>& indexes) {
  if (indexes.empty()) return;
  const int first = indexes.front(), last = indexes.back();
  if (last - first + 1 == static_cast<int>(indexes.size())) {
    model_->Removed(first, last);
  } else {
    ResetKeepingPlace(indexes);
  }
  RefreshSizeText();
}

void CTocView::ResetKeepingPlace(const std::vector<int>& removed) {
  // The list's line table moves its whole tail for each run of lines taken out, so lines taken from here
  // and there start the model over once; the selection, the current line and the top line follow their
  // lines to their new numbers.
  const auto removedBefore = [&removed](int row) {
    // Counts the removed lines above a row by binary search, which relies on the ascending order.
    return static_cast<int>(std::lower_bound(removed.begin(), removed.end(), row) - removed.begin());
  };
  // A removed line's number goes to the line that takes its place.
  const auto renumbered = [&removedBefore](int row) { return row - removedBefore(row); };
  QItemSelectionModel* selection = table_->selectionModel();
  // The selection's own indexes die with the reset, so its lines and columns are kept as numbers.
  struct Lines {
    int top, bottom, left, right;
  };
  std::vector<Lines> before;
  for (const QItemSelectionRange& range : selection->selection())
    before.push_back({range.top(), range.bottom(), range.left(), range.right()});
  const int currentRow = selection->currentIndex().row();
  const int currentColumn = selection->currentIndex().column();
  QScrollBar* lines = table_->verticalScrollBar();
  // Counted in lines or in pixels of equal lines, as the list scrolls.
  const int lineSize = table_->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                           ? 1
                           : std::max(1, table_->verticalHeader()->defaultSectionSize());
  const int top = lines->value() / lineSize;

  model_->Reset();
  const int rows = toc_.NumSums();
  if (rows == 0) return;
  QItemSelection after;
  // Each old range shrinks by the lines removed inside it. With 4, 6 and 9 removed, the range 3 to
  // 8 keeps 6 - 2 = 4 lines and starts at 3, so it becomes 3 to 6. A range whose lines are all
  // gone is skipped.
  for (const Lines& range : before) {
    const int kept =
        range.bottom - range.top + 1 - (removedBefore(range.bottom + 1) - removedBefore(range.top));
    if (kept <= 0) continue;
    const int row = renumbered(range.top);
    after.select(model_->index(row, range.left), model_->index(row + kept - 1, range.right));
  }
  if (currentRow >= 0) {
    // The current line moves with its line, as it does when lines go one by one: the list does not scroll.
    const bool autoScroll = table_->hasAutoScroll();
    table_->setAutoScroll(false);
    selection->setCurrentIndex(model_->index(std::min(renumbered(currentRow), rows - 1), currentColumn),
                               QItemSelectionModel::NoUpdate);
    table_->setAutoScroll(autoScroll);
  }
  selection->select(after, QItemSelectionModel::Select);
  lines->setValue(std::min(renumbered(top), rows - 1) * lineSize);
}

void CTocView::SummaryChanged(int index, int col) { model_->Changed(index, col); }

// Unlike ResetKeepingPlace, this restores nothing: the reset drops the selection and the current
// line.
void CTocView::ListChanged() {
  model_->Reset();
  RefreshSizeText();
}

void CTocView::SetRedraw(bool on) { table_->setUpdatesEnabled(on); }

bool CTocView::IsSelected(int index) const {
  // The selection model looks through every selected range for each line, which the store's walk over
  // every line would make quadratic.
  if (!selectedLinesValid_) {
    // Sized by the document, while the ranges come from the selection model, so each range is cut
    // to fit below.
    selectedLines_.assign(static_cast<size_t>(toc_.NumSums()), 0);
    for (const QItemSelectionRange& range : table_->selectionModel()->selection()) {
      // A range over all columns settles its lines. A narrower one cannot, since several of them
      // may together cover a line, so those lines are left to isRowSelected.
      const uint8_t mark = range.left() == 0 && range.right() == TocModel::kColumns - 1 ? kSelected : kAsk;
      const int bottom = std::min(range.bottom(), toc_.NumSums() - 1);
      for (int row = std::max(range.top(), 0); row <= bottom; ++row) {
        uint8_t& line = selectedLines_[static_cast<size_t>(row)];
        // Ranges can meet on the same line, and a full mark must not be lowered by a partial one.
        if (line != kSelected) line = mark;
      }
    }
    selectedLinesValid_ = true;
  }
  if (index < 0 || index >= static_cast<int>(selectedLines_.size())) return false;
  const uint8_t line = selectedLines_[static_cast<size_t>(index)];
  return line == kSelected || (line == kAsk && table_->selectionModel()->isRowSelected(index, {}));
}

void CTocView::SelectOnly(int index) { SelectLine(index); }

void CTocView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  table_->setFocus();
}

// The widths are stored before the question whether the window may close, because storing them can
// mark the document as modified. A refusal leaves the view registered and working.
void CTocView::closeEvent(QCloseEvent* event) {
  StoredRect rect{};
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    // A maximized or minimized window reports its restored geometry, so the passing state is not
    // taken for its size.
    QRect normal = frame->isMaximized() || frame->isMinimized() ? frame->normalGeometry() : frame->geometry();
    // QRect::right() is the last pixel inside, so 1 is added to get the edge: left 10 and width
    // 300 give right() 309 and 310 here.
    rect = {static_cast<int16_t>(normal.left()), static_cast<int16_t>(normal.top()),
            static_cast<int16_t>(normal.right() + 1), static_cast<int16_t>(normal.bottom() + 1)};
  }
  StoreColumnWidths();
  if (!CanCloseMailboxWindow(toc_, rect)) {
    event->ignore();
    return;
  }
  toc_.RemoveObserver(this);
  attached_ = false;
  event->accept();
  // The document may go away here, so nothing touches it afterwards.
  hide();
  // The table lets go of the model before the document is reported closed, so nothing the table
  // still does can reach the document through it.
  table_->setModel(nullptr);
  MailboxWindowClosed(toc_);
}

}  // namespace tessel::ui
