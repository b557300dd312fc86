// SPDX-License-Identifier: MIT
#include "message/AttachmentOpener.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QProcess>
#include <QStandardPaths>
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

bool OpenUrl(const QUrl& url) {
  if (Opener()) return Opener()(url);
  return DesktopHasProgramFor(url.toLocalFile()) && QDesktopServices::openUrl(url);
}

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

bool DesktopHasProgramFor(const QString& path) {
  const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (query.isEmpty()) return true;
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  QStringList types = {type.name()};
  types += type.allAncestors();
  constexpr int kQueryMilliseconds = 3000;
  for (const QString& name : types) {
    QProcess process;
    process.start(query, {QStringLiteral("query"), QStringLiteral("default"), name});
    if (!process.waitForFinished(kQueryMilliseconds)) {
      process.kill();
      process.waitForFinished();
      return true;
    }
    // A query that fails says nothing of the file; one that answers with no program does.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return true;
    if (!process.readAllStandardOutput().trimmed().isEmpty()) return true;
  }
  return false;
}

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
