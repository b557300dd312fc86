// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tessel {
class CSummary;
}

namespace tessel::ui {

/// A text of the core shown as it comes: the core's 8-bit characters one for one.
QString Shown(std::string_view text);
/// A text typed into a window, handed to the core as 8-bit characters.
std::string FromShown(const QString& text);
/// A string-table text.
QString StringText(int id);
/// A menu text without the key shown after its tab.
QString MenuText(int id);

/// The texts of a summary's line and of a message window, one function per shown field.
QString ShownWho(const CSummary& summary);
QString ShownSubject(const CSummary& summary);
QString ShownDate(const CSummary& summary);
QString ShownTitle(const CSummary& summary);
QString ShownMessageText(std::string_view text);
QString ShownHeaderField(std::string_view text);
QString ShownMailboxName(std::string_view name);

}  // namespace tessel::ui
