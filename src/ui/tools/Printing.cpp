// SPDX-License-Identifier: MIT
#include "ui/tools/Printing.h"

#include <QFontMetrics>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

#include "app/Dialogs.h"
#include "app/Progress.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Address.h"
#include "ui/tools/QtText.h"
#include "ui/tools/ToolStrings.h"

namespace tessel::ui {
namespace {

// The page margins and boxes are given for a printer of 300 dots per inch and scaled to the real resolution.
constexpr int kReferenceDpi = 300;
// Nearly half an inch: 140 of 300 dots, which Scaled turns into 280 pixels on a 600 dpi printer.
constexpr int kPageInset = 140;
constexpr int kBoxPadding = 4;
// The limit includes the ellipsis, so a longer name keeps its first 57 bytes and gets three dots.
constexpr int kLongestFooterName = 60;
constexpr const char* kEllipsis = "...";
constexpr int kFallbackPoints = 12;

int Scaled(int units, const QPrinter& printer) { return units * printer.resolution() / kReferenceDpi; }

// Fills up to the next tab stop, counting columns in the expanded text. With stops every 8, "ab",
// a tab and "c" give six blanks and put "c" in column 8; a tab already on a stop gives eight.
// `tabStop` must be above 0, as it is a divisor.
QString ExpandTabs(const QString& line, int tabStop) {
  if (!line.contains('\t')) return line;
  QString out;
  for (QChar c : line) {
    if (c == '\t') {
      out += QString(tabStop - static_cast<int>(out.size()) % tabStop, ' ');
    } else {
      out += c;
    }
  }
  return out;
}

// Where the parts of a page go.
struct PageFrame {
  QRect printable;
  // The title and footer stay empty rectangles when headers are off; DrawBoxes is not called then.
  QRect title;
  QRect footer;
  QRect body;
};

// Works in printer pixels, so `bold` must be measured for the printer. With headers on, the body
// loses both boxes and a gap of one bold line next to each.
PageFrame FrameOf(QPrinter& printer, const QFontMetrics& bold, bool headers) {
  PageFrame frame;
  // The job prints on the full page, so the inset counts from the paper's edge.
  QRect paper(QPoint(0, 0), printer.pageLayout().fullRectPixels(printer.resolution()).size());
  int inset = Scaled(kPageInset, printer);
  frame.printable = paper.adjusted(inset, inset, -inset, -inset);
  frame.body = frame.printable;
  if (headers) {
    int padding = Scaled(kBoxPadding, printer);
    // Room for two bold lines plus padding: a line height of 50 and padding of 8 make a box 116
    // high, against 66 for the footer.
    frame.title = QRect(frame.printable.topLeft(), QSize(frame.printable.width(), 2 * bold.height() + 2 * padding));
    frame.footer = QRect(frame.printable.left(), frame.printable.bottom() - bold.height() - 2 * padding,
                         frame.printable.width(), bold.height() + 2 * padding);
    frame.body.setTop(frame.title.bottom() + bold.height());
    frame.body.setBottom(frame.footer.top() - bold.height());
  }
  return frame;
}

void DrawBoxes(QPainter& painter, QPrinter& printer, const PageFrame& frame, const QFont& bold, const QString& title,
               const QString& footer, int pageNumber) {
  int padding = Scaled(kBoxPadding, printer);
  painter.setFont(bold);
  // Below 300 dpi Scaled(1) is cut to 0, so the width is held at one pixel or more.
  painter.setPen(QPen(Qt::black, std::max(1, Scaled(1, printer))));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame.title);
  painter.drawText(frame.title.adjusted(padding, padding, -padding, -padding), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("  ") + title);
  painter.drawRect(frame.footer);
  // The footer text and the page number share this line, one from each end, which is why the name
  // in the footer is kept short.
  QRect line = frame.footer.adjusted(padding, padding, -padding, -padding);
  painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, footer);
  painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                   text::FromCore(FormatString(toolstr::PageNumber, pageNumber)));
}

// Prints one text's pages that fall in the range; `page` counts the job's pages. False after a page error.
bool PrintOne(QPainter& painter, QPrinter& printer, const PrintDocument& document, const PrintLayout& layout,
              int& page, bool& started) {
  QFont body = layout.font;
  QFont bold = layout.font;
  bold.setWeight(QFont::Bold);
  // Measured for the printer, not the screen; otherwise lines would break at the wrong width and
  // the page would hold the wrong number of lines.
  QFontMetrics bodyMetrics(body, &printer);
  QFontMetrics boldMetrics(bold, &printer);
  PageFrame frame = FrameOf(printer, boldMetrics, layout.headers);
  QStringList lines = BreakLines(document.text, bodyMetrics, frame.body.width(), layout.tabStop);
  int perPage = std::max(1, frame.body.height() / bodyMetrics.lineSpacing());
  // Rounds up: 121 lines at 60 a page give (121 + 59) / 60 = 3 pages. A text without lines still
  // takes one page.
  int pages = std::max<int>(1, (static_cast<int>(lines.size()) + perPage - 1) / perPage);
  int from = printer.fromPage();
  int to = printer.toPage();
  for (int i = 0; i < pages; ++i) {
    // Counted before the range test, so skipped pages keep their numbers. After a first text of
    // two pages, the second text starts at page 3 of the job. A `from` of 0 means no range was
    // chosen.
    ++page;
    if (from > 0 && (page < from || page > to)) continue;
    // Beginning the painter has already opened the first sheet, so a new one is asked for only
    // once something was printed. Pages skipped by the range therefore leave no blank sheets.
    if (started && !printer.newPage()) return false;
    started = true;
    if (layout.headers) DrawBoxes(painter, printer, frame, bold, document.title, layout.footer, page);
    // Set again on each page, because DrawBoxes leaves the bold font in the painter.
    painter.setFont(body);
    painter.setPen(Qt::black);
    // drawText places the baseline at y, so the first line is lowered by the ascent to stay inside
    // the body.
    int y = frame.body.top() + bodyMetrics.ascent();
    for (int n = i * perPage; n < std::min<int>((i + 1) * perPage, static_cast<int>(lines.size())); ++n) {
      painter.drawText(frame.body.left(), y, lines[n]);
      y += bodyMetrics.lineSpacing();
    }
  }
  return true;
}

}  // namespace

PrintLayout PrintLayoutFromSettings() {
  PrintLayout layout;
  layout.font = QFont(text::Setting(setting::PrinterFont));
  layout.font.setStyleHint(QFont::TypeWriter);
  // ExpandTabs counts characters, so columns line up on paper only if all characters are equally
  // wide.
  layout.font.setFixedPitch(true);
  int points = GetIniShort(setting::PrinterFontSize);
  layout.font.setPointSize(points > 0 ? points : kFallbackPoints);
  layout.headers = GetIniShort(setting::PrintHeaders) != 0;
  std::string name = GetReturnAddress();
  if (name.size() > static_cast<size_t>(kLongestFooterName))
    name = name.substr(0, kLongestFooterName - std::string_view(kEllipsis).size()) + kEllipsis;
  layout.footer = text::FromCore(FormatString(toolstr::PrintedFor, name));
  // At least 1, since ExpandTabs divides by it.
  layout.tabStop = std::max<int>(1, GetIniShort(setting::TabStop));
  return layout;
}

// Wraps each paragraph on its own, after expanding tabs. Empty lines at the end are dropped so
// that they do not add pages, and a text of nothing else gives an empty list.
QStringList BreakLines(const QString& text, const QFontMetrics& metrics, int width, int tabStop) {
  QStringList lines;
  QString normalised = text;
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  for (const QString& paragraph : normalised.split('\n')) {
    QString rest = ExpandTabs(paragraph, tabStop);
    if (rest.isEmpty()) {
      // An empty paragraph needs its line added here, as the loop below would add none.
      lines << QString();
      continue;
    }
    while (!rest.isEmpty()) {
      if (metrics.horizontalAdvance(rest) <= width) {
        lines << rest;
        break;
      }
      // The longest start that fits, then back to the last blank in it.
      qsizetype fit = 1;
      while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
      // The search includes the character just after the part that fits, so a word ending exactly
      // at the edge stays whole. If five characters fit, "hello world" breaks at blank 5 into
      // "hello" and "world".
      qsizetype blank = rest.left(fit + 1).lastIndexOf(' ');
      // Without a blank past the first position the word itself is cut. `fit` is at least 1, so
      // every round takes something off and the loop ends even when one character is wider than
      // the line.
      qsizetype cut = blank > 0 ? blank : fit;
      lines << rest.left(cut);
      rest = rest.mid(cut);
      // Only the blank at the break is dropped; further blanks start the next line.
      if (blank > 0) rest = rest.mid(1);
    }
  }
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

bool PrintDocuments(QPrinter& printer, const QString& jobName, int count, const std::function<PrintDocument(int)>& fetch,
                    const PrintLayout& layout, const std::function<bool()>& documentDone) {
  printer.setDocName(jobName);
  // Puts the origin at the paper's edge, which FrameOf counts on for its inset.
  printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&printer)) {
    ErrorDialog(toolstr::CouldNotStartPrint);
    return false;
  }
  int page = 0;
  bool started = false;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    // Stops before fetching texts past the last wanted page. Texts before the range must still be
    // fetched and broken into lines, since their pages count.
    if (printer.fromPage() > 0 && page >= printer.toPage()) break;
    ok = PrintOne(painter, printer, fetch(i), layout, page, started);
    if (ok && documentDone && !documentDone()) ok = false;
  }
  // A page error and a false from documentDone both end here; the job is aborted before the
  // painter ends it normally.
  if (!ok) printer.abort();
  painter.end();
  return ok;
}

bool PrintText(const QString& title, const QString& text, QPrinter& printer, const PrintLayout& layout) {
  return PrintDocuments(printer, title, 1, [&](int) { return PrintDocument{title, text}; }, layout);
}

QPrinter& SharedPrinter() {
  // Made on the first call and kept until the program ends, so choices made in one print or setup
  // dialog carry over to the next job.
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

bool PrintWithDialog(QWidget* parent, const QString& title, const QString& text) {
  QPrinter& printer = SharedPrinter();
  QPrintDialog dialog(&printer, parent);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  // Cancelling returns false, the same as a failed print.
  if (dialog.exec() != QDialog::Accepted) return false;
  return PrintText(title, text, printer, PrintLayoutFromSettings());
}

bool PrintMessagesWithDialog(QWidget* parent, const QString& mailboxName, int count,
                             const std::function<PrintDocument(int)>& fetch) {
  QPrinter& printer = SharedPrinter();
  QPrintDialog dialog(&printer, parent);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The window takes no input while the job runs; each way out after this point has to enable it
  // again.
  if (parent) parent->setEnabled(false);
  ProgressSetCounter(LoadString(toolstr::MessagesLeftToPrint), count);
  // The callback runs after each message, so an interruption takes effect between messages and not
  // in the middle of one.
  bool ok = PrintDocuments(printer, mailboxName, count, fetch, PrintLayoutFromSettings(), [] {
    ProgressCountDown();
    return !UserInterrupted();
  });
  ProgressEnd();
  if (parent) {
    parent->setEnabled(true);
    // Disabling the window took the keyboard focus from it, so it is given back.
    parent->setFocus();
  }
  return ok;
}

void PrintSetup(QWidget* parent) {
  QPageSetupDialog dialog(&SharedPrinter(), parent);
  dialog.exec();
}

}  // namespace tessel::ui
