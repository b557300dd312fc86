// SPDX-License-Identifier: MIT
#include "ui/text/TextFileView.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "app/Dialogs.h"
#include "app/Directories.h"
#include "mime/Charset.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/WholeFile.h"
#include "ui/tools/ChildWindows.h"
#include "ui/tools/QtText.h"
#include "ui/tools/ToolStrings.h"

namespace tessel::ui {
namespace {

// Edits one text file per window. Load turns the file's bytes into editor text with LF line ends,
// CoreText turns the text back into CR LF bytes, and Write replaces the file with them and clears
// the document's modified flag, which closeEvent tests before it asks about saving. The static
// openers load a view before they hand it to a child frame; a signature reuses its open frame,
// while a text file gets a new one. The frame, not the view, holds the window's kind and number,
// and Kind and OpenWindowFields read them there.
constexpr int kPrimarySignature = 1;
constexpr int kAlternateSignature = 2;
constexpr int kSaveButton = kFirstOwnButton;
constexpr int kDontSaveButton = kFirstOwnButton + 1;

QFont ScreenFont() {
  QFont screen(text::Setting(setting::ScreenFont));
  screen.setStyleHint(QFont::TypeWriter);
  // A stored size of zero or less keeps the font's own size, because setPointSize needs a positive
  // value.
  if (int points = GetIniShort(setting::ScreenFontSize); points > 0) screen.setPointSize(points);
  return screen;
}

std::string SignaturePath(int number) {
  return MailDirectory() +
         std::string(LoadString(number == kAlternateSignature ? toolstr::AlternateSignatureFileName
                                                              : toolstr::SignatureFileName));
}

bool Exists(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

CTextFileView::CTextFileView(std::string path, QWidget* parent) : QPlainTextEdit(parent), path_(std::move(path)) {
  setFont(ScreenFont());
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setWindowTitle(Title());
}

QString CTextFileView::Title() const { return QFileInfo(ShownPath(path_)).fileName(); }

std::string CTextFileView::CoreText() const {
  QString shown = toPlainText();
  // toPlainText separates lines with a bare LF, so this makes one CR LF of each line end.
  shown.replace('\n', QStringLiteral("\r\n"));
  // A file read as UTF-8 is written back in UTF-8; others as the core keeps typed text.
  if (utf8_) {
    const QByteArray bytes = shown.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  return text::ToCore(shown);
}

bool CTextFileView::Load() {
  std::optional<std::string> bytes = ReadWholeFile(path_);
  if (!bytes) {
    // A missing file counts as an empty text: the editor stays blank, utf8_ stays false and a
    // later Save writes the file.
    if (!Exists(path_)) return true;
    ErrorDialog(toolstr::TextReadFailed, path_, std::strerror(errno));
    return false;
  }
  // Plain ASCII is valid UTF-8 too, so a byte with the high bit is also required: "abc" leaves
  // utf8_ false, while the bytes C3 A9 set it.
  utf8_ = IsValidUtf8(*bytes) && std::any_of(bytes->begin(), bytes->end(), [](char c) { return c & 0x80; });
  QString shown = text::FromCore(*bytes);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  setPlainText(shown);
  document()->setModified(false);
  return true;
}

bool CTextFileView::Write(const std::string& path) {
  ReplaceOptions options;
  options.keepMode = true;
  // ReplaceFile answers a failure text, or nothing on success. A failure leaves the modified flag
  // set, so closing still asks about the unsaved text.
  if (std::optional<std::string> failure = ReplaceFile(path, CoreText(), options)) {
    ErrorDialog(toolstr::TextWriteFailed, path, *failure);
    return false;
  }
  document()->setModified(false);
  return true;
}

bool CTextFileView::Save() { return Write(path_); }

bool CTextFileView::SaveAs(const std::string& path) {
  // The path and title change after the write succeeded; on failure the window stays bound to its
  // old file.
  if (!Write(path)) return false;
  path_ = path;
  setWindowTitle(Title());
  return true;
}

bool CTextFileView::AskAndSaveAs() {
  QString chosen = QFileDialog::getSaveFileName(this, text::Load(toolstr::SaveAsCaption), ShownPath(path_),
                                                text::Load(toolstr::TextFilter));
  // An empty choice means the user cancelled, which answers false just as a failed write does.
  return !chosen.isEmpty() && SaveAs(FromPath(chosen));
}

void CTextFileView::closeEvent(QCloseEvent* event) {
  if (!document()->isModified()) {
    event->accept();
    return;
  }
  DialogRequest request;
  request.caption = std::string(LoadString(toolstr::SaveCaption));
  request.text = FormatString(toolstr::SaveChangesQuestion, text::ToCore(Title()));
  request.buttons = {{kSaveButton, std::string(LoadString(toolstr::SaveButton))},
                     {kDontSaveButton, std::string(LoadString(toolstr::DontSaveButton))},
                     {kButtonCancel, std::string(LoadString(toolstr::CancelButton))}};
  int answer = ShowLoggedDialog(request);
  // A file that could not be written keeps its window, so that the text is not lost.
  if (answer == kDontSaveButton || (answer == kSaveButton && Save())) {
    event->accept();
  } else {
    // Cancel, an answer that is neither of the two save buttons, and a failed Save all end here.
    event->ignore();
  }
}

QMdiSubWindow* CTextFileView::OpenSignature(QMdiArea& area, int number) {
  // Numbers other than 2 become 1 here, so that the window lookup, the path and the number stored
  // on the frame agree.
  if (number != kAlternateSignature) number = kPrimarySignature;
  QMdiSubWindow* child = FindChildWindow(area, WindowKind::Signature, number);
  if (!child) {
    std::string path = SignaturePath(number);
    if (!Exists(path)) {
      if (std::optional<std::string> failure = ReplaceFile(path, {})) {
        ErrorDialog(toolstr::TextWriteFailed, path, *failure);
        return nullptr;
      }
    }
    auto* view = new CTextFileView(path);
    if (!view->Load()) {
      // The view has no parent yet, so it must be deleted by hand; once AddChildWindow has run,
      // the frame owns it.
      delete view;
      return nullptr;
    }
    child = AddChildWindow(area, view, WindowKind::Signature, number);
  }
  ActivateChildWindow(area, *child);
  return child;
}

QMdiSubWindow* CTextFileView::OpenTextFile(QMdiArea& area, const std::string& path) {
  // No open window is looked for, so opening the same path twice gives two windows with separate
  // texts.
  auto* view = new CTextFileView(path);
  if (!view->Load()) {
    delete view;
    return nullptr;
  }
  QMdiSubWindow* child = AddChildWindow(area, view, WindowKind::TextFile);
  ActivateChildWindow(area, *child);
  return child;
}

QMdiSubWindow* CTextFileView::AskAndOpenTextFile(QMdiArea& area, QWidget* parent) {
  QString chosen = QFileDialog::getOpenFileName(parent, text::Load(toolstr::OpenTextCaption),
                                                ShownPath(MailDirectory()), text::Load(toolstr::TextFilter));
  if (chosen.isEmpty()) return nullptr;
  return OpenTextFile(area, FromPath(chosen));
}

WindowKind CTextFileView::Kind() const {
  // The child frame carries the kind and number it was opened with.
  QWidget* frame = parentWidget();
  // A view without a parent counts as a text file.
  const bool signature = frame && frame->property("tesselWindowKind").toInt() == static_cast<int>(WindowKind::Signature);
  return signature ? WindowKind::Signature : WindowKind::TextFile;
}

std::optional<QString> CTextFileView::OpenWindowFields() const {
  // parentWidget() is not null here, since Kind answers Signature just when there is a frame. The
  // second signature gives ",2".
  if (Kind() == WindowKind::Signature)
    return QStringLiteral(",%1").arg(parentWidget()->property("tesselWindowNumber").toInt());
  return QStringLiteral(",") + ShownPath(path_);
}

}  // namespace tessel::ui
