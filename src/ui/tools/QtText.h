// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "frame/CoreText.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

// Texts of the core are 8-bit: Latin-1, or UTF-8 where a text needs more (what the user typed beyond Latin-1,
// what a server or a file gave in UTF-8). These turn them into the toolkit's strings and back by the rules
// the message windows use, so a name typed in one window reads the same in every other.
namespace tessel::ui::text {

/// A core text as the toolkit shows it: UTF-8 when it is well-formed UTF-8, else Latin-1.
inline QString FromCore(std::string_view text) { return ShownHeaderField(text); }
/// A string-table entry as the toolkit shows it.
inline QString Load(int id) { return FromCore(LoadString(id)); }
/// A setting's value as the toolkit shows it.
inline QString Setting(int number) { return FromCore(GetIniText(number)); }
/// A toolkit string as the core keeps it: Latin-1 when every character fits, else UTF-8.
inline std::string ToCore(const QString& text) { return FromTyped(text); }

}  // namespace tessel::ui::text
