// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>

#include <fstream>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "mailbox/TocModel.h"
#include "mailbox/TocTable.h"
#include "mailbox/TocView.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Summary.h"
#include "store/Transfer.h"

namespace tessel::ui {
namespace {

using test::UiFixture;

// The line numbers used in the tests below depend on this count; kMessages - 12 in the transfer
// test is worked out from it.
constexpr int kMessages = 60;

// A mailbox of numbered messages ("Message 00" ...), open in its window.
class MailboxWindowTest : public UiFixture {
 protected:
  MailboxWindowTest() {
    std::ofstream mbox(MailDirectory() + "Many.mbx", std::ios::binary);
    for (int i = 0; i < kMessages; ++i)
      mbox << "From ???@??? Mon Mar 04 14:00:00 1996\r\nFrom: sender" << i << "@example.com\r\nSubject: "
           << Name(i) << "\r\nDate: Mon, 4 Mar 1996 14:00:00 -0800\r\n\r\nBody " << i << "\r\n";
    // Flushes the text to disk before the mailbox is opened from there.
    mbox.close();
    RefreshTree(MailDirectory());
    StartFrame();
    many_ = frame_->OpenMailboxWindow(OpenToc(MailDirectory() + "Many.mbx"));
    work_ = OpenToc(MailDirectory() + "Work.mbx");
  }

  // Pads to two digits, so 7 gives "Message 07"; this holds for numbers from 0 to 99.
  static std::string Name(int i) { return (i < 10 ? "Message 0" : "Message ") + std::to_string(i); }

  // The subjects the list shows, line by line.
  std::vector<std::string> Shown() const {
    std::vector<std::string> lines;
    // Reads the lines through the view's model, as the table does, and not from the mailbox
    // itself. The tests can therefore compare the two.
    TocModel* model = many_->Model();
    for (int row = 0; row < model->rowCount(); ++row)
      lines.push_back(model->data(model->index(row, TocModel::Subject), Qt::DisplayRole).toString().toStdString());
    return lines;
  }

  void Select(const std::vector<int>& rows) {
    QItemSelection selection;
    // Each row is taken over all its columns, as a click on a line would select it. The ranges are
    // gathered first and applied in one step that replaces the old selection.
    for (int row : rows)
      selection.select(many_->Model()->index(row, 0), many_->Model()->index(row, TocModel::kColumns - 1));
    many_->Table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  }

  CTocView* many_ = nullptr;
  CTocDoc* work_ = nullptr;
};

// Lines taken out at once, in one run or here and there, leave the list showing exactly the lines the
// mailbox keeps, and the line after the last one moved selected.
TEST_F(MailboxWindowTest, TransferOfManyLinesLeavesTheRightLinesShown) {
  ASSERT_NE(many_, nullptr);
  ASSERT_NE(work_, nullptr);
  struct Row {
    const char* name;
    std::vector<int> moved;
  };
  // The rows share one mailbox, so the numbers count in what the rows before have left. The first
  // takes 6 lines and the second 5, so 49 of 60 remain and kMessages - 12 = 48 is then the last
  // line. Each list must be in rising order.
  const std::vector<Row> rows = {
      {"every tenth line", {3, 13, 23, 33, 43, 53}},
      {"one run", {20, 21, 22, 23, 24}},
      {"the first and the last", {0, kMessages - 12}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> kept = Shown();
    std::vector<std::string> moved;
    // Goes from the highest number down, so that an erased line does not shift those still to
    // come. Inserting at the front puts the moved names back in rising order.
    for (auto it = row.moved.rbegin(); it != row.moved.rend(); ++it) {
      moved.insert(moved.begin(), kept[static_cast<size_t>(*it)]);
      kept.erase(kept.begin() + *it);
    }
    const int workBefore = work_->NumSums();
    Select(row.moved);
    many_->TransferSelected(*work_, false);
    QApplication::processEvents();
    EXPECT_EQ(Shown(), kept);
    EXPECT_EQ(Subjects(many_->Toc()), kept);
    // Must hold before the iterator arithmetic below, which steps back from the end by the number
    // of lines moved.
    ASSERT_EQ(work_->NumSums(), workBefore + static_cast<int>(moved.size()));
    const std::vector<std::string> work = Subjects(*work_);
    EXPECT_EQ(std::vector<std::string>(work.end() - static_cast<long>(moved.size()), work.end()), moved);
    const std::vector<CSummary*> selected = many_->SelectedSummaries();
    ASSERT_EQ(selected.size(), 1u);
    const int after = row.moved.back() - static_cast<int>(row.moved.size()) + 1;
    EXPECT_EQ(std::string(selected[0]->Subject()), kept[static_cast<size_t>(std::min<int>(after, kept.size() - 1))]);
  }
}

// When lines from here and there go, the lines still selected stay selected and the top line stays on top.
TEST_F(MailboxWindowTest, LinesRemovedHereAndThereKeepTheSelectionAndTheTopLine) {
  ASSERT_NE(many_, nullptr);
  // Small enough that the 60 lines do not fit and the table can scroll.
  many_->resize(400, 200);
  QApplication::processEvents();
  TocTable* table = many_->Table();
  Select({12, 30, 31, 45});
  // NoUpdate moves the current line to 45 without touching the selection set just before.
  table->selectionModel()->setCurrentIndex(many_->Model()->index(45, TocModel::Who), QItemSelectionModel::NoUpdate);
  table->verticalScrollBar()->setValue(10);
  QApplication::processEvents();
  const std::string top = Shown()[static_cast<size_t>(table->rowAt(0))];
  ASSERT_EQ(top, Name(10));
  // Lines 2, 5, 30 and 40 go in one change, as a transfer takes them.
  std::vector<int> removed = {2, 5, 30, 40};
  // The four cover different cases: 2 and 5 lie above the top line, 30 is selected, and 40 lies
  // between two selected lines.
  many_->Toc().RemoveSummaries(removed);
  QApplication::processEvents();
  EXPECT_EQ(many_->Model()->rowCount(), kMessages - 4);
  // The message on top moves from row 10 to row 8, so the scroll position has to follow it.
  EXPECT_EQ(Shown()[static_cast<size_t>(table->rowAt(0))], top) << "the top line stays on top";
  std::vector<std::string> selected;
  for (CSummary* summary : many_->SelectedSummaries()) selected.emplace_back(summary->Subject());
  EXPECT_EQ(selected, (std::vector<std::string>{Name(12), Name(31), Name(45)}));
  EXPECT_EQ(Shown()[static_cast<size_t>(table->currentIndex().row())], Name(45));
  EXPECT_TRUE(many_->IsSelected(45 - 4)) << "the store asks by the new numbers";
  EXPECT_FALSE(many_->IsSelected(45 - 3));
}

// A new screen font shows at once in every open mailbox window: the lines' height and their text follow it.
TEST_F(MailboxWindowTest, ScreenFontChangeRedrawsTheLinesInTheNewFont) {
  ASSERT_NE(many_, nullptr);
  many_->resize(900, 300);
  // The measurement below counts dark pixels, so the line must not be drawn with a selection
  // colour behind its text.
  many_->SelectLine(-1);
  QApplication::processEvents();
  TocTable* table = many_->Table();
  QHeaderView* lines = table->verticalHeader();
  // How far the ink of the first line's sender reaches into its column.
  const auto whoInk = [table, lines] {
    const QImage image = table->viewport()->grab().toImage();
    const int top = table->rowViewportPosition(table->rowAt(0));
    const int left = table->columnViewportPosition(TocModel::Who);
    const int end = std::min(image.width(), left + table->columnWidth(TocModel::Who) - 1);
    int right = left;
    for (int y = top; y < top + lines->defaultSectionSize() - 1 && y < image.height(); ++y)
      for (int x = left; x < end; ++x)
        if (qGray(image.pixel(x, y)) < 128) right = std::max(right, x);
    return right - left;
  };
  const int heightBefore = lines->defaultSectionSize();
  const int inkBefore = whoInk();
  // An empty cell would give 0 and make the final comparison worthless.
  ASSERT_GT(inkBefore, 0);
  const int sizeBefore = table->font().pointSize();
  ASSERT_TRUE(SetIniShort(setting::ScreenFontSize, static_cast<int16_t>(sizeBefore * 2)));
  // Storing the setting and telling the frame about it are two steps; this one must come second.
  frame_->SettingChanged(setting::ScreenFontSize);
  QApplication::processEvents();
  EXPECT_EQ(table->font().pointSize(), sizeBefore * 2);
  const QFontMetrics metrics(table->font());
  EXPECT_GT(lines->defaultSectionSize(), heightBefore);
  EXPECT_GE(lines->defaultSectionSize(), metrics.height()) << "a line is as tall as the new font";
  // The last line is far below the visible part, so this checks that lines out of sight got the
  // new height too.
  EXPECT_EQ(table->rowHeight(kMessages - 1), lines->defaultSectionSize());
  // Double the point size should nearly double the width. Asking for more than one and a half
  // times, for example over 120 where it was 80, leaves room for rounding in the font.
  EXPECT_GT(whoInk(), inkBefore * 3 / 2) << "the text is drawn in the new font";
}

}  // namespace
}  // namespace tessel::ui
