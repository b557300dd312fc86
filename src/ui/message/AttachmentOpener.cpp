// SPDX-License-Identifier: MIT
#include "message/AttachmentOpener.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "UiStrings.h"
#include "app/Dialogs.h"
#include "frame/CoreText.h"
#include "mime/MimeStrings.h"

namespace tessel::ui {
namespace {

UrlOpener& Opener() {
  static UrlOpener opener;
  return opener;
}

bool OpenUrl(const QUrl& url) { return Opener() ? Opener()(url) : QDesktopServices::openUrl(url); }

// The desktop knows no program for the file: the user picks one, which gets the path as its only argument.
// The program is started directly, never through a shell, so no character of the file name is a command.
bool OpenWithChosenProgram(const QString& path) {
  const QString program =
      QFileDialog::getOpenFileName(QApplication::activeWindow(), StringText(str::ChooseProgram).replace(QStringLiteral("%s"), path),
                                   QString(), StringText(str::ProgramsFilter));
  if (program.isEmpty()) return false;
  if (QProcess::startDetached(program, {path})) return true;
  ErrorDialog(str::ProgramNotStarted, FromShown(program), FromShown(path));
  return false;
}

}  // namespace

bool OpenWithAssociatedProgram(const QString& path) {
  if (path.isEmpty()) return false;
  if (!QFileInfo::exists(path)) {
    ErrorDialog(str::FileNotFound, FromShown(path));
    return false;
  }
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // The desktop opens the file itself; no command line is built from the name.
  if (OpenUrl(QUrl::fromLocalFile(absolute))) return true;
  return OpenWithChosenProgram(absolute);
}

QString AttachmentPathOfLine(const QString& line) {
  const QString prefix = StringText(mime_string::AttachmentConverted);
  if (!line.startsWith(prefix)) return {};
  QString path = line.mid(prefix.size()).trimmed();
  if (path.size() >= 2 && path.startsWith('"') && path.endsWith('"')) path = path.mid(1, path.size() - 2);
  return path;
}

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

}  // namespace tessel::ui
