// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "UiFixture.h"
#include "mailbox/TocTable.h"
#include "mailbox/TocView.h"
#include "message/AttachmentOpener.h"
#include "message/ReadMessageView.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel::ui {
namespace {

using test::UiFixture;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class MessageWindowTest : public UiFixture {
 protected:
  /// The frame of the active child window.
  QMdiSubWindow* ActiveFrame() const { return frame_->ClientArea()->activeSubWindow(); }
  /// Double-clicks the middle of a child frame's title bar.
  static void DoubleClickTitle(QMdiSubWindow* frame, Qt::KeyboardModifiers modifiers) {
    const QPoint title(frame->width() / 2, frame->widget()->geometry().top() / 2);
    QTest::mouseMove(frame, title);  // the frame learns which part of its title bar is under the mouse
    QTest::mouseDClick(frame, Qt::LeftButton, modifiers, title);
    QApplication::processEvents();
  }
};

TEST_F(MessageWindowTest, CtrlDoubleClickOnTheTitleBarShowsTheMessagesLineAlone) {
  StartFrame();
  CTocDoc* in = GetInToc();
  for (bool mailboxOpen : {false, true}) {
    SCOPED_TRACE(mailboxOpen ? "mailbox window already open, other lines selected" : "mailbox window closed");
    if (mailboxOpen) {
      CTocView* view = frame_->OpenMailboxWindow(in);
      view->Table()->selectAll();
      ASSERT_GT(view->SelectedSummaries().size(), 2u);
    }
    ASSERT_TRUE(frame_->OpenMessageWindow(in->GetSummary(2)));
    QMdiSubWindow* message = ActiveFrame();
    ASSERT_NE(qobject_cast<CReadMessageView*>(message->widget()), nullptr);
    DoubleClickTitle(message, Qt::ControlModifier);
    auto* view = qobject_cast<CTocView*>(frame_->ActiveChildWidget());
    ASSERT_NE(view, nullptr) << "the mailbox window comes forward";
    EXPECT_EQ(&view->Toc(), in);
    ASSERT_EQ(view->SelectedSummaries().size(), 1u);
    EXPECT_EQ(view->SelectedSummaries()[0], in->GetSummary(2));
    EXPECT_FALSE(message->isMaximized()) << "the gesture does not also maximize the message window";
    EXPECT_EQ(frame_->ClientArea()->subWindowList().size(), 2u) << "one mailbox window, one message window";
    message->close();
    QApplication::processEvents();
  }
}

TEST_F(MessageWindowTest, DoubleClickWithoutCtrlOrInTheTextOpensNoMailboxWindow) {
  StartFrame();
  ASSERT_TRUE(frame_->OpenMessageWindow(GetInToc()->GetSummary(0)));
  QMdiSubWindow* message = ActiveFrame();
  DoubleClickTitle(message, Qt::NoModifier);
  QTest::mouseDClick(message, Qt::LeftButton, Qt::ControlModifier, message->widget()->geometry().center());
  QApplication::processEvents();
  EXPECT_EQ(frame_->ClientArea()->subWindowList().size(), 1u);
}

class AttachmentOpenTest : public UiFixture {
 protected:
  AttachmentOpenTest() {
    // A name a shell would split into words and commands, with a substitution and quotes.
    attachment_ = Dir() + "Attach/odd name; $(echo gone) 'q'.txt";
    std::filesystem::create_directories(Dir() + "Attach");
    std::ofstream(attachment_) << "figures\n";
    // The program the user picks: it notes how many arguments it got, and the first.
    program_ = Dir() + "viewer";
    std::ofstream(program_) << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$#\" \"$1\" > '" << Dir() << "args.tmp' && mv '"
                            << Dir() << "args.tmp' '" << Dir() << "args'\n";
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    WriteFile("Attach.mbx", "From ???@??? Tue Mar 05 09:04:05 1996\r\nFrom: Ann <ann@example.org>\r\n"
                            "Subject: Figures\r\nDate: Tue, 5 Mar 1996 09:04:05 -0800\r\n\r\nHere they are.\r\n"
                            "Attachment Converted: " + attachment_ + "\r\n");
    SetUrlOpener([this](const QUrl& url) {
      opened_.push_back(url.toLocalFile().toStdString());
      return desktopOpens_;
    });
  }
  ~AttachmentOpenTest() override { SetUrlOpener({}); }

  /// Answers the next file dialog by choosing `file`, or cancels it when `file` is empty; notes its title.
  void AnswerFileDialog(const std::string& file) {
    auto* poll = new QTimer(frame_.get());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [this, file, poll] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      poll->stop();
      poll->deleteLater();
      dialogTitle_ = dialog->windowTitle().toStdString();
      if (file.empty()) {
        dialog->reject();
        return;
      }
      // Typed into the name field, as a user does: selectFile would wait for the dialog's directory listing,
      // which may not have seen a file made a moment ago.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name)
        name->setText(QString::fromStdString(file));
      else
        dialog->selectFile(QString::fromStdString(file));
      static_cast<QDialog*>(dialog)->accept();
      if (dialog->isVisible()) dialog->reject();  // a choice the dialog refused fails the test, never hangs it
    });
    poll->start();
  }
  /// Opens the message and double-clicks its attachment line, as the user opens the file.
  void DoubleClickAttachment() {
    CTocView* view = frame_->OpenMailboxWindow(OpenToc(MailDirectory() + "Attach.mbx", "Attach"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(frame_->OpenMessageWindow(view->Toc().GetSummary(0)));
    auto* read = qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget());
    ASSERT_NE(read, nullptr);
    QTextCursor cursor = read->Text()->textCursor();
    for (QTextBlock block = read->Text()->document()->firstBlock(); block.isValid(); block = block.next())
      if (block.text().startsWith(QStringLiteral("Attachment Converted:"))) cursor.setPosition(block.position() + 3);
    read->Text()->setTextCursor(cursor);
    QTest::mouseDClick(read->Text()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       read->Text()->cursorRect().center());
    QApplication::processEvents();
    QApplication::processEvents();
  }
  /// What the chosen program was given, once it has run (empty when it did not within some seconds).
  std::string ProgramArguments() const {
    for (int i = 0; i < 500 && !std::filesystem::exists(Dir() + "args"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Slurp(Dir() + "args");
  }

  std::string attachment_;
  std::string program_;
  bool desktopOpens_ = false;
  std::vector<std::string> opened_;
  std::string dialogTitle_;
};

TEST_F(AttachmentOpenTest, DesktopOpensTheFileWithoutAskingForAProgram) {
  StartFrame();
  desktopOpens_ = true;
  DoubleClickAttachment();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], attachment_);
  EXPECT_TRUE(dialogTitle_.empty()) << "no program to choose";
}

TEST_F(AttachmentOpenTest, ChosenProgramGetsThePathAsItsOnlyArgument) {
  StartFrame();
  AnswerFileDialog(program_);
  DoubleClickAttachment();
  ASSERT_EQ(opened_.size(), 1u) << "the desktop was asked first";
  EXPECT_EQ(dialogTitle_, "Choose program to open " + attachment_);
  EXPECT_EQ(ProgramArguments(), "1\n" + attachment_ + "\n") << "no shell read the file name";
  EXPECT_TRUE(windowHost_.DialogTexts().empty());
}

TEST_F(AttachmentOpenTest, CancelledChoiceRunsNothingAndAProgramThatWillNotStartIsReported) {
  StartFrame();
  AnswerFileDialog("");
  DoubleClickAttachment();
  EXPECT_FALSE(dialogTitle_.empty());
  EXPECT_TRUE(windowHost_.DialogTexts().empty()) << "cancelling is no error";
  dialogTitle_.clear();
  const std::string notAProgram = Dir() + "notes.txt";
  std::ofstream(notAProgram) << "not a program\n";
  AnswerFileDialog(notAProgram);
  QTest::mouseDClick(qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget())->Text()->viewport(),
                     Qt::LeftButton, Qt::NoModifier,
                     qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget())->Text()->cursorRect().center());
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_FALSE(dialogTitle_.empty());
  ASSERT_EQ(windowHost_.DialogTexts().size(), 1u) << ::testing::PrintToString(windowHost_.DialogTexts());
  EXPECT_EQ(windowHost_.DialogTexts()[0],
            "The program " + notAProgram + " could not be started to open " + attachment_ + ".");
  EXPECT_FALSE(std::filesystem::exists(Dir() + "args"));
}

// A sender can write an attachment line into a message's text: a file it names outside the attachment
// directory opens only when the user says so.
TEST_F(AttachmentOpenTest, AFileOutsideTheAttachmentDirectoryOpensOnlyWhenTheUserSaysSo) {
  const std::string elsewhere = Dir() + "elsewhere.txt";
  std::ofstream(elsewhere) << "private\n";
  WriteFile("Attach.mbx", "From ???@??? Tue Mar 05 09:04:05 1996\r\nFrom: Eve <eve@example.org>\r\n"
                          "Subject: Look\r\n\r\nAttachment Converted: " + elsewhere + "\r\n");
  StartFrame();
  desktopOpens_ = true;
  for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
    std::string question;
    auto* poll = new QTimer(frame_.get());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [&question, button, poll] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      poll->stop();
      poll->deleteLater();
      question = box->text().toStdString();
      box->button(button)->click();
    });
    poll->start();
    DoubleClickAttachment();
    EXPECT_EQ(question, "The file " + elsewhere +
                            " is not in the attachment directory, so it may not have come with this message. "
                            "Open it anyway?");
    EXPECT_EQ(opened_, button == QMessageBox::Yes ? std::vector<std::string>{elsewhere} : std::vector<std::string>{});
  }
}

// The desktop is asked whether a program takes a file's type, or a type it derives from (a shell script is
// text), before xdg-open is handed a file it would report opened when nothing opens it.
TEST_F(AttachmentOpenTest, DesktopIsAskedForAProgramOfTheFilesType) {
  const std::string bin = Dir() + "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/xdg-mime") << "#!/bin/sh\ncase \"$3\" in application/pdf) echo viewer.desktop;; "
                                      "text/plain) echo editor.desktop;; broken/*) exit 4;; esac\n";
  std::filesystem::permissions(bin + "/xdg-mime", std::filesystem::perms::owner_all);
  for (const char* name : {"report.pdf", "run.sh", "blob.bin"}) std::ofstream(Dir() + name) << "\x01\x02";
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(bin) + ":" + path);
  EXPECT_TRUE(DesktopHasProgramFor(QString::fromStdString(Dir() + "report.pdf")));
  EXPECT_TRUE(DesktopHasProgramFor(QString::fromStdString(Dir() + "run.sh")));
  EXPECT_FALSE(DesktopHasProgramFor(QString::fromStdString(Dir() + "blob.bin")));
  qputenv("PATH", path);
}

}  // namespace
}  // namespace tessel::ui
