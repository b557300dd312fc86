// SPDX-License-Identifier: MIT
#include "frame/CoreText.h"

#include <QFile>

#include <algorithm>

#include "mime/Charset.h"
#include "settings/StringTable.h"
#include "store/MailboxName.h"
#include "store/Summary.h"

namespace tessel::ui {
namespace {

// Converts between the core's byte strings and the window's UTF-16 text, in both directions.
// Stored mail goes through the core's Display functions, which hand back UTF-8 for this helper.
// Typed text goes back as Latin-1 or UTF-8, and TypedAsLatin1 tells which. TypedOffset,
// TypedPosition and ShownAsTyped all rest on that answer, so it must agree with the form FromTyped
// produces, or carets and selections would land on the wrong bytes.
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A window title's fields are cut as the store's title format cuts its 8-bit text, but in characters, so that
// no decoded character is split.
constexpr qsizetype kTitleWhoChars = 19;
constexpr qsizetype kTitleDateChars = 17;
constexpr qsizetype kTitleSubjectChars = 30;

// The UTF-16 units and the UTF-8 bytes of the character at `at`, as QString::toUtf8 writes it (a lone
// surrogate, which no keyboard gives, becomes one "?").
qsizetype Utf16Units(const QString& text, qsizetype at) {
  return text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
}
// `at` must be the start of a character, so callers advance by Utf16Units. U+00E9 takes 2 bytes,
// U+20AC takes 3, and a surrogate pair takes 4 for its two units.
size_t Utf8Bytes(const QString& text, qsizetype at) {
  const QChar unit = text[at];
  if (unit.unicode() < 0x80) return 1;
  if (unit.unicode() < 0x800) return 2;
  if (unit.isSurrogate()) return Utf16Units(text, at) == 2 ? 4 : 1;
  return 3;
}

}  // namespace

QString Shown(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

std::string FromShown(const QString& text) { return FromTyped(text); }

QString StringText(int id) { return Shown(LoadString(id)); }

QString MenuText(int id) { return StringText(id).section('\t', 0, 0); }

QString ShownWho(const CSummary& summary) { return FromUtf8(DisplayWho(summary)); }
QString ShownSubject(const CSummary& summary) { return FromUtf8(DisplaySubject(summary)); }
QString ShownDate(const CSummary& summary) { return ShownHeaderText(summary.DateText()); }
// An empty date drops its own separator too: "Ann" and "Hi" give "Ann, Hi". The longest title is
// 19 + 2 + 17 + 2 + 30 = 70 units.
QString ShownTitle(const CSummary& summary) {
  const QString date = ShownDate(summary).left(kTitleDateChars);
  return ShownWho(summary).left(kTitleWhoChars) + (date.isEmpty() ? QString() : QStringLiteral(", ")) + date +
         QStringLiteral(", ") + ShownSubject(summary).left(kTitleSubjectChars);
}
QString ShownHeaderText(std::string_view stored) { return FromUtf8(DisplayHeaderText(stored)); }

QString ShownMessageText(std::string_view stored, DisplayMode mode, bool allHeaders) {
  return FromUtf8(DisplayMessageText(stored, mode, allHeaders));
}

// Validity is tested first because fromUtf8 would turn malformed bytes into replacement characters
// and lose them.
QString ShownHeaderField(std::string_view text) {
  if (IsValidUtf8(text)) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return Shown(text);
}

QString ShownMailboxName(std::string_view name) { return FromUtf8(MailboxNameUtf8(name)); }

std::string FromTypedMailboxName(const QString& name) { return name.toUtf8().toStdString(); }

std::string FromTyped(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return TextForComposition(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

bool TypedAsLatin1(const QString& text) {
  for (qsizetype at = 0; at < text.size(); ++at) {
    const QChar c = text[at];
    // Either half of a surrogate pair rules Latin-1 out, but a lone surrogate does not, since it
    // is written as "?".
    if (c.unicode() >= 0x100 && (!c.isSurrogate() || Utf16Units(text, at) == 2 ||
                                 (c.isLowSurrogate() && at > 0 && Utf16Units(text, at - 1) == 2)))
      return false;
  }
  return true;
}

// In "a€b" position 2 gives offset 4, one byte for "a" and three for the euro sign.
size_t TypedOffset(const QString& text, qsizetype position) {
  position = std::clamp<qsizetype>(position, 0, text.size());
  if (TypedAsLatin1(text)) return static_cast<size_t>(position);
  size_t offset = 0;
  for (qsizetype at = 0; at < position;) {
    const qsizetype units = Utf16Units(text, at);
    if (at + units > position) break;
    offset += Utf8Bytes(text, at);
    at += units;
  }
  return offset;
}

// The reverse of TypedOffset: in "a€b" offset 2 lies inside the euro sign and gives position 1, or
// 2 with `after`.
qsizetype TypedPosition(const QString& text, size_t offset, bool after) {
  if (TypedAsLatin1(text)) return static_cast<qsizetype>(std::min(offset, static_cast<size_t>(text.size())));
  size_t bytes = 0;
  qsizetype at = 0;
  while (at < text.size() && bytes < offset) {
    const size_t width = Utf8Bytes(text, at);
    if (bytes + width > offset && !after) break;
    bytes += width;
    at += Utf16Units(text, at);
  }
  return at;
}

// The form is taken from `typed`, not guessed from the bytes: typed "Ã©" is kept as C3 A9, which
// is also valid UTF-8 and would come back as "é".
QString ShownAsTyped(std::string_view made, const QString& typed) {
  return TypedAsLatin1(typed) ? Shown(made) : ShownHeaderField(made);
}

std::string FromPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString ShownPath(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace tessel::ui
