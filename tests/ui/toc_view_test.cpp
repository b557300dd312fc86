// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QStyle>

#include <ctime>

#include "UiFixture.h"
#include "frame/Commands.h"
#include "mailbox/TocModel.h"
#include "mailbox/TocTable.h"
#include "mailbox/TocView.h"
#include "store/Dates.h"
#include "store/Summary.h"

namespace tessel::ui {
namespace {

using test::UiFixture;

// Checks that a mailbox list shows its dates in full at the default column width and keeps a width
// the user stored. The tests change the In mailbox before opening its window, then compare the
// model's date text with what DrawnDate returns. That helper elides the text to the cell's inner
// width, so equal strings mean nothing was cut off.
class TocViewTest : public UiFixture {
 protected:
  /// The text of a Date cell as the list draws it in the column's present width.
  static QString DrawnDate(const CTocView& view, int row) {
    const QString text = view.Model()->index(row, TocModel::Date).data().toString();
    // Qt's item views leave this margin on both sides of a cell's text, hence the doubling below.
    const int margin = view.Table()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    const int width = view.Table()->columnWidth(TocModel::Date) - 2 * margin;
    return QFontMetrics(view.Table()->font()).elidedText(text, Qt::ElideRight, width);
  }
};

TEST_F(TocViewTest, DefaultDateWidthShowsEveryDateWhole) {
  StartFrame();
  CTocDoc* in = GetInToc();
  // Today's mail: two-digit month and day, an afternoon hour and a zone, as a Date: header gives them.
  std::tm today{};
  // std::tm counts years from 1900 and months from 0, so 11 is December.
  today.tm_year = 2026 - 1900;
  today.tm_mon = 11;
  today.tm_mday = 20;
  today.tm_hour = 22;
  today.tm_min = 48;
  // A negative value lets mktime work out whether daylight saving time applies.
  today.tm_isdst = -1;
  auto summary = std::make_unique<CSummary>();
  summary->m_Seconds = static_cast<int32_t>(std::mktime(&today));
  SetDateFromHeader(*summary, "Date: Sun, 20 Dec 2026 22:48:00 +1245");
  summary->SetSubject("Today");
  in->AddSummary(std::move(summary));
  CTocView* view = frame_->OpenMailboxWindow(in);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(in->ColumnWidths()[TocModel::Date], -1) << "the fixture keeps the default width";
  for (int row = 0; row < in->NumSums(); ++row) {
    const QString text = view->Model()->index(row, TocModel::Date).data().toString();
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(DrawnDate(*view, row).toStdString(), text.toStdString());
  }
  // Row 0 is a message the fixture supplied; the one added above comes last.
  EXPECT_EQ(view->Model()->index(0, TocModel::Date).data().toString().toStdString(), "09:04 AM 3/5/96 -0800");
}

TEST_F(TocViewTest, StoredDateWidthWinsOverTheDefault) {
  StartFrame();
  CTocDoc* in = GetInToc();
  auto widths = in->ColumnWidths();
  widths[TocModel::Date] = 6;
  in->SetColumnWidths(widths);
  CTocView* view = frame_->OpenMailboxWindow(in);
  ASSERT_NE(view, nullptr);
  EXPECT_NE(DrawnDate(*view, 0), view->Model()->index(0, TocModel::Date).data().toString())
      << "six characters are too few for the date, and the user chose them";
  // Closing the window must not replace the stored 6 with another width.
  frame_->Execute(cmd::Close, false);
  QApplication::processEvents();
  EXPECT_EQ(GetInToc()->ColumnWidths()[TocModel::Date], 6);
}

}  // namespace
}  // namespace tessel::ui
