// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>

#include <string>

#include "app/Host.h"
#include "frame/ChildWindow.h"

class QMdiArea;
class QMdiSubWindow;

namespace tessel::ui {

/// A text window: a signature ("signatur.pce" or "signatur.alt" in the mail directory) or any text file, edited in
/// the screen font and saved with CR LF line ends. Closing a changed window asks whether to save it.
class CTextFileView final : public QPlainTextEdit, public ChildWindow {
  Q_OBJECT

 public:
  /// A window on the file at `path`; Load fills it.
  explicit CTextFileView(std::string path, QWidget* parent = nullptr);

  /// Opens the window of signature 1 or 2 (the file made empty when missing), or brings the open one forward.
  static QMdiSubWindow* OpenSignature(QMdiArea& area, int number);
  /// Opens a text file in a new window; null when it cannot be read (the user was told).
  static QMdiSubWindow* OpenTextFile(QMdiArea& area, const std::string& path);
  /// Asks for a text file and opens it; null when cancelled or unreadable.
  static QMdiSubWindow* AskAndOpenTextFile(QMdiArea& area, QWidget* parent);

  /// Reads the file into the window; false (told to the user) when it exists but cannot be read.
  bool Load();
  /// Writes the text to the window's file; false (told to the user) when it could not be written.
  bool Save();
  /// Writes the text to another file, which the window then edits.
  bool SaveAs(const std::string& path);
  /// Asks for a file name and saves there.
  bool AskAndSaveAs();

  const std::string& Path() const { return path_; }
  /// The title of the window and of its printed pages: the file's name.
  QString Title() const;
  /// The text as the core keeps it, with CR LF line ends.
  std::string CoreText() const;

  /// A signature window (kind 7, with its number) or a text file window (kind 13, with its path).
  WindowKind Kind() const override;
  std::optional<QString> OpenWindowFields() const override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool Write(const std::string& path);

  std::string path_;
  bool utf8_ = false;  ///< the file was read as UTF-8, so it is written back so
};

}  // namespace tessel::ui
