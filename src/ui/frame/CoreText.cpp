// SPDX-License-Identifier: MIT
#include "frame/CoreText.h"

#include <QFile>

#include "mime/Charset.h"
#include "settings/StringTable.h"
#include "store/Summary.h"

namespace tessel::ui {
namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A window title's fields are cut as the store's title format cuts its 8-bit text, but in characters, so that
// no decoded character is split.
constexpr qsizetype kTitleWhoChars = 19;
constexpr qsizetype kTitleDateChars = 17;
constexpr qsizetype kTitleSubjectChars = 30;

}  // namespace

QString Shown(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

std::string FromShown(const QString& text) {
  QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString StringText(int id) { return Shown(LoadString(id)); }

QString MenuText(int id) { return StringText(id).section('\t', 0, 0); }

QString ShownWho(const CSummary& summary) { return FromUtf8(DisplayWho(summary)); }
QString ShownSubject(const CSummary& summary) { return FromUtf8(DisplaySubject(summary)); }
QString ShownDate(const CSummary& summary) { return ShownHeaderText(summary.DateText()); }
QString ShownTitle(const CSummary& summary) {
  const QString date = ShownDate(summary).left(kTitleDateChars);
  return ShownWho(summary).left(kTitleWhoChars) + (date.isEmpty() ? QString() : QStringLiteral(", ")) + date +
         QStringLiteral(", ") + ShownSubject(summary).left(kTitleSubjectChars);
}
QString ShownHeaderText(std::string_view stored) { return FromUtf8(DisplayHeaderText(stored)); }

QString ShownMessageText(std::string_view stored, DisplayMode mode, bool allHeaders) {
  return FromUtf8(DisplayMessageText(stored, mode, allHeaders));
}

QString ShownHeaderField(std::string_view text) {
  if (IsValidUtf8(text)) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return Shown(text);
}

QString ShownMailboxName(std::string_view name) { return Shown(name); }

std::string FromTyped(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return TextForComposition(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::string FromPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString ShownPath(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace tessel::ui
