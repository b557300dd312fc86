// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "settings/Settings.h"
#include "settings/StringTable.h"

// Texts of the core are 8-bit Latin-1; these turn them into the toolkit's strings and back.
namespace tessel::ui::text {

/// A core text as the toolkit shows it.
inline QString FromCore(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
/// A string-table entry as the toolkit shows it.
inline QString Load(int id) { return FromCore(LoadString(id)); }
/// A setting's value as the toolkit shows it.
inline QString Setting(int number) { return FromCore(GetIniText(number)); }
/// A toolkit string as the core keeps it.
inline std::string ToCore(const QString& text) {
  QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace tessel::ui::text
