// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Address.h"
#include "support/MailDirFixture.h"
#include "ui/text/TextFileView.h"
#include "ui/tools/Printing.h"

namespace tessel::ui {
namespace {

// Runs text windows in a real MDI area and prints into PDF files that pdftotext turns back into
// text. The window tests open files through CTextFileView, type with QTest and compare the bytes
// on disk. Most printing tests aim a QPrinter at a file with ToPdf, print, then search the string
// from PdfText, where form feeds mark the pages. Settings have to be in place before
// PrintLayoutFromSettings is called, because its result is handed to the print call. The last test
// needs no mail directory and checks line breaking alone.
class TextWindowTest : public test::MailDirFixture {
 protected:
  TextWindowTest() {
    frame_.setCentralWidget(area_);
    frame_.resize(800, 600);
    frame_.show();
  }
  ~TextWindowTest() override { DiscardAll(); }
  static CTextFileView& View(QMdiSubWindow* child) { return *qobject_cast<CTextFileView*>(child->widget()); }
  // The modified flag is cleared first because closing a changed text asks whether to save, and a
  // test being torn down has no answer ready. View dereferences its cast, so every subwindow in
  // the area must hold a CTextFileView.
  void DiscardAll() {
    for (QMdiSubWindow* child : area_->subWindowList()) View(child).document()->setModified(false);
    area_->closeAllSubWindows();
  }

  QMainWindow frame_;
  // setCentralWidget hands this to frame_, which deletes it; the fixture must not delete it as
  // well.
  QMdiArea* area_ = new QMdiArea;
};

TEST_F(TextWindowTest, SignatureWindowsEditTheirFiles) {
  QMdiSubWindow* first = CTextFileView::OpenSignature(*area_, 1);
  ASSERT_NE(first, nullptr);
  struct stat info{};
  ASSERT_EQ(::stat(File("signatur.pce").c_str(), &info), 0) << "a missing signature is made empty";
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(first->windowTitle().toStdString(), "signatur.pce");
  QTest::keyClicks(&View(first), "Best,");
  QTest::keyClick(&View(first), Qt::Key_Return);
  QTest::keyClicks(&View(first), "Joe");
  EXPECT_TRUE(View(first).Save());
  // The Return key is stored as CR LF, and no line end is added after the last line.
  EXPECT_EQ(ReadFile(File("signatur.pce")), "Best,\r\nJoe");
  EXPECT_EQ(CTextFileView::OpenSignature(*area_, 1), first) << "one window per signature";
  QMdiSubWindow* second = CTextFileView::OpenSignature(*area_, 2);
  ASSERT_NE(second, first);
  EXPECT_EQ(View(second).Path(), File("signatur.alt"));
  // setGeometry takes a width and a height, while the setting holds right and bottom edges: 20 +
  // 400 = 420 and 30 + 200 = 230. The window is closed before the setting is read.
  first->setGeometry(20, 30, 400, 200);
  first->close();
  int left = 0, top = 0, right = 0, bottom = 0;
  ASSERT_TRUE(GetIniRect(setting::SignatureWindowPosition, left, top, right, bottom));
  EXPECT_EQ(std::vector<int>({left, top, right, bottom}), std::vector<int>({20, 30, 420, 230}));
}

TEST_F(TextWindowTest, ClosingAChangedTextAsksToSave) {
  WriteFile("notes.txt", "first line\r\nsecond line\r\n");
  QMdiSubWindow* child = CTextFileView::OpenTextFile(*area_, File("notes.txt"));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(View(child).toPlainText().toStdString(), "first line\nsecond line\n");
  // The file ends in a line break, so the end of the text is an empty third line, and the typed
  // words land there without a line end of their own.
  View(child).moveCursor(QTextCursor::End);
  QTest::keyClicks(&View(child), "third line");
  // The answers are used in order: the first close gets Cancel and the second gets the button that
  // saves.
  host_.AnswerCaption("Save", {kButtonCancel, kFirstOwnButton});
  child->close();
  EXPECT_TRUE(child->isVisible()) << "Cancel keeps the window";
  EXPECT_EQ(host_.DialogTexts().back(), "Save changes to \"notes.txt\"?");
  child->close();
  EXPECT_EQ(ReadFile(File("notes.txt")), "first line\r\nsecond line\r\nthird line");
}

// The text of a PDF, pages separated by form feeds.
std::string PdfText(const std::string& path) {
  // The lone "-" sends the text to standard output, which the pipe reads; error messages are
  // dropped. If the pipe can't be opened, the result is an empty string.
  std::string command = "pdftotext -layout '" + path + "' - 2>/dev/null";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    ::pclose(pipe);
  }
  return text;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PrintingTest : public test::MailDirFixture {
 protected:
  // ResetReturnAddress follows the two settings so that the footer is built from them; a test that
  // changes either one has to call it again.
  PrintingTest() {
    SetIniString(setting::RealName, "Joe Bloggs");
    SetIniString(setting::ReturnAddress, "joe@example.com");
    ResetReturnAddress();
    // A nonzero status means the shell found no pdftotext. The tests that read a PDF back look at
    // skip_ first; the footer test runs regardless.
    if (::system("command -v pdftotext >/dev/null 2>&1") != 0) skip_ = true;
  }
  ~PrintingTest() override { ResetReturnAddress(); }
  void ToPdf(QPrinter& printer, const std::string& name) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(File(name)));
  }
  // The breaks stand only between lines: Lines(2, "line") gives "line1", CR LF, "line2".
  static QString Lines(int count, const QString& word) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) lines << word + QString::number(i);
    return lines.join("\r\n");
  }
  bool skip_ = false;
};

TEST_F(PrintingTest, PagesCarryTheTitleTheFooterAndTheirNumbers) {
  if (skip_) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, "message.pdf");
  QString text = "From: Ann <ann@example.org>\r\nSubject: Lunch\r\n\r\n" + Lines(150, "line");
  ASSERT_TRUE(PrintText("Lunch", text, printer, PrintLayoutFromSettings()));
  std::string pdf = PdfText(File("message.pdf"));
  EXPECT_NE(pdf.find("From: Ann <ann@example.org>"), std::string::npos) << pdf;
  // The newline in the search text keeps line10 or line100 from matching.
  EXPECT_NE(pdf.find("line1\n"), std::string::npos);
  EXPECT_NE(pdf.find("line150"), std::string::npos);
  size_t pages = Count(pdf, "\f");
  ASSERT_GE(pages, 2u) << "150 lines of 12 points take more than a page";
  // With three pages the word is expected four times: three titles and one Subject line.
  EXPECT_EQ(Count(pdf, "Lunch"), pages + 1) << "the title on every page, and the subject once";
  EXPECT_EQ(Count(pdf, "Printed for Joe Bloggs <joe@example.com>"), pages);
  EXPECT_NE(pdf.find("Printed for Joe Bloggs <joe@example.com>"), std::string::npos);
  // Each page ends with its footer and its number, before the form feed.
  size_t secondPage = pdf.find('\f');
  std::string first = pdf.substr(0, secondPage);
  EXPECT_NE(first.find_last_of("1"), std::string::npos);
  EXPECT_LT(first.find("line1\n"), first.find("Printed for")) << "the footer is at the bottom";
  std::string second = pdf.substr(secondPage + 1, pdf.find('\f', secondPage + 1) - secondPage - 1);
  // The space before the digit keeps body lines such as line52 from passing as the page number.
  EXPECT_NE(second.find(" 2"), std::string::npos) << second;
  EXPECT_EQ(first.find("line150"), std::string::npos);
}

TEST_F(PrintingTest, WithoutHeadersOnlyTheTextIsPrinted) {
  if (skip_) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  SetIniShort(setting::PrintHeaders, 0);
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, "plain.pdf");
  ASSERT_TRUE(PrintText("Lunch", "Just the body.", printer, PrintLayoutFromSettings()));
  std::string pdf = PdfText(File("plain.pdf"));
  EXPECT_NE(pdf.find("Just the body."), std::string::npos);
  EXPECT_EQ(pdf.find("Lunch"), std::string::npos);
  EXPECT_EQ(pdf.find("Printed for"), std::string::npos);
  // The body has no digits, so a 1 could only come from a page number.
  EXPECT_EQ(pdf.find('1'), std::string::npos) << "no page number";
}

TEST_F(PrintingTest, APageRangeCountsPagesAcrossTheWholeJob) {
  if (skip_) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, "three.pdf");
  // Each message fills one page, so pages 2 and 3 of the job are the second and third messages.
  // Counting anew for each message would print none of them.
  printer.setFromTo(2, 3);
  const std::vector<PrintDocument> messages = {
      {"First message", "one"}, {"Second message", "two"}, {"Third message", "three"}};
  int done = 0;
  ASSERT_TRUE(PrintDocuments(
      printer, "In", 3, [&](int i) { return messages[static_cast<size_t>(i)]; }, PrintLayoutFromSettings(),
      [&] { return ++done > 0; }));
  std::string pdf = PdfText(File("three.pdf"));
  EXPECT_EQ(pdf.find("First message"), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("Second message"), std::string::npos);
  EXPECT_NE(pdf.find("Third message"), std::string::npos);
  EXPECT_EQ(Count(pdf, "\f"), 2u);
}

TEST_F(PrintingTest, AStopAfterAMessageEndsTheJob) {
  if (skip_) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, "stopped.pdf");
  int fetched = 0;
  // The last callback is asked after a message and returns false at once, so the job reports
  // failure with one message fetched.
  EXPECT_FALSE(PrintDocuments(
      printer, "In", 3, [&](int) { return PrintDocument{"Message " + QString::number(++fetched), "text"}; },
      PrintLayoutFromSettings(), [] { return false; }));
  EXPECT_EQ(fetched, 1) << "no further message is printed";
}

TEST_F(PrintingTest, ALongFooterNameEndsInDots) {
  SetIniString(setting::RealName, "Joe Bloggs of the Very Long Department of Names");
  SetIniString(setting::ReturnAddress, "joe.bloggs@example.com");
  ResetReturnAddress();
  QString footer = PrintLayoutFromSettings().footer;
  EXPECT_TRUE(footer.endsWith("...")) << footer.toStdString();
  // Name and address take 72 characters, 47 + 22 and 3 for the space and angle brackets, so they
  // are cut to 60, dots included.
  EXPECT_EQ(footer.size(), QString("Printed for ").size() + 60);
}

TEST(PrintLines, LongLinesBreakBetweenWords) {
  QFont font("Courier New");
  font.setPointSize(10);
  QFontMetrics metrics(font);
  int width = metrics.horizontalAdvance(QString(20, 'x'));
  QStringList lines = BreakLines("the quick brown fox jumps over\tthe lazy dog\r\n\r\nend", metrics, width, 8);
  for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
  // In a fixed-pitch font the width holds 20 characters: these four words take 19, and adding
  // "jumps" would make 25.
  EXPECT_EQ(lines.front().toStdString(), "the quick brown fox");
  EXPECT_TRUE(lines.contains("")) << "an empty line stays";
  EXPECT_EQ(lines.back().toStdString(), "end");
}

}  // namespace
}  // namespace tessel::ui
