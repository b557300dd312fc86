// SPDX-License-Identifier: MIT
#include "frame/CoreText.h"

#include "settings/StringTable.h"
#include "store/Summary.h"

namespace tessel::ui {

QString Shown(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

std::string FromShown(const QString& text) {
  QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString StringText(int id) { return Shown(LoadString(id)); }

QString MenuText(int id) { return StringText(id).section('\t', 0, 0); }

QString ShownWho(const CSummary& summary) { return Shown(summary.Who()); }
QString ShownSubject(const CSummary& summary) { return Shown(summary.Subject()); }
QString ShownDate(const CSummary& summary) { return Shown(summary.DateText()); }
QString ShownTitle(const CSummary& summary) { return Shown(summary.GetTitle()); }
QString ShownMessageText(std::string_view text) { return Shown(text); }
QString ShownHeaderField(std::string_view text) { return Shown(text); }
QString ShownMailboxName(std::string_view name) { return Shown(name); }

}  // namespace tessel::ui
