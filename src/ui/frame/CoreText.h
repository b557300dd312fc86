// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "mime/DisplayText.h"

namespace tessel {
class CSummary;
}

namespace tessel::ui {

/// A text of the core shown as it comes: the core's 8-bit characters one for one.
QString Shown(std::string_view text);
/// A text typed into a window as the core keeps it: the same as FromTyped (Latin-1 when every character fits,
/// so that a text Shown gives comes back byte for byte; else UTF-8).
std::string FromShown(const QString& text);
/// A string-table text.
QString StringText(int id);
/// A menu text without the key shown after its tab.
QString MenuText(int id);

/// The texts of a summary's line and of a message window, one function per shown field. Stored mail keeps its
/// bytes (Latin-1, UTF-8 or encoded words); these decode them for the eye.
QString ShownWho(const CSummary& summary);
QString ShownSubject(const CSummary& summary);
QString ShownDate(const CSummary& summary);
QString ShownTitle(const CSummary& summary);
/// A stored header text (a summary field, a header value) with its encoded words and 8-bit text decoded.
QString ShownHeaderText(std::string_view stored);
/// A received message's stored text as its window shows it (see DisplayMessageText).
QString ShownMessageText(std::string_view stored, DisplayMode mode = DisplayMode::Readable, bool allHeaders = true);
/// A composition's own text (header or body, as the Out mailbox keeps it): UTF-8 when it is well-formed
/// UTF-8, else Latin-1.
QString ShownHeaderField(std::string_view text);
/// A mailbox or folder name (or names joined with "/"), each name as UTF-8 when it is well-formed UTF-8, else
/// as Latin-1 (the names of older mail directories): MailboxNameUtf8, as the headless front end prints them.
QString ShownMailboxName(std::string_view name);
/// A mailbox or folder name typed into a window as the core keeps a new name: UTF-8, the way the file system
/// and the command line spell names, so that both front ends make the same name and file for the same text.
std::string FromTypedMailboxName(const QString& name);

/// A text the user typed into a composition, as the composition keeps it (Latin-1 when every character fits,
/// else UTF-8).
std::string FromTyped(const QString& text);
/// True when every character of a typed text fits in Latin-1, so that FromTyped keeps it in Latin-1 (one byte
/// per UTF-16 unit); else FromTyped gives UTF-8.
bool TypedAsLatin1(const QString& text);
/// The byte offset in FromTyped(text) of `position`, a position of `text` in UTF-16 units. A position between
/// the two halves of a surrogate pair counts as the pair's start.
size_t TypedOffset(const QString& text, qsizetype position);
/// The position in `text` (UTF-16 units) of byte `offset` of FromTyped(text). An offset inside a character
/// gives the character's start, or with `after` its end; one past the end gives the end.
qsizetype TypedPosition(const QString& text, size_t offset, bool after = false);
/// A text the core made from FromTyped(typed) (quoted, wrapped), read back in the form `typed` was given in.
QString ShownAsTyped(std::string_view made, const QString& typed);

/// A file name from a window (a file dialog, a field) as the file system spells it.
std::string FromPath(const QString& path);
/// A file name of the core as a window shows it.
QString ShownPath(std::string_view path);

}  // namespace tessel::ui
