// SPDX-License-Identifier: MIT
#include "message/AttachmentOpener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "UiStrings.h"
#include "app/Dialogs.h"
#include "frame/CoreText.h"
#include "mime/MimeStrings.h"

namespace tessel::ui {

bool OpenWithAssociatedProgram(const QString& path) {
  if (path.isEmpty()) return false;
  if (!QFileInfo::exists(path)) {
    ErrorDialog(str::FileNotFound, FromShown(path));
    return false;
  }
  // The desktop opens the file itself; no command line is built from the name.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

QString AttachmentPathOfLine(const QString& line) {
  const QString prefix = StringText(mime_string::AttachmentConverted);
  if (!line.startsWith(prefix)) return {};
  QString path = line.mid(prefix.size()).trimmed();
  if (path.size() >= 2 && path.startsWith('"') && path.endsWith('"')) path = path.mid(1, path.size() - 2);
  return path;
}

}  // namespace tessel::ui
