// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

class QUrl;

namespace tessel::ui {

/// Opens a file with the program the desktop associates with it. An empty path gives false; a missing file
/// gives the warning "The file %s could not be found." and false. When the desktop cannot open it, the user
/// may choose a program, which is run with the file as its one argument; a cancelled choice gives false, a
/// program that cannot be started a warning and false.
bool OpenWithAssociatedProgram(const QString& path);
/// Whether the desktop has a program for the file's type or a type it derives from. xdg-open reports success as
/// soon as it has started, also for a file no program takes, so the desktop's xdg-mime is asked first; where it
/// cannot be asked, or its query fails, the desktop is left to try.
bool DesktopHasProgramFor(const QString& path);
/// The path named by an "Attachment Converted: " line, or empty when the line is no such line.
QString AttachmentPathOfLine(const QString& line);

/// How a file's URL is handed to the desktop: QDesktopServices::openUrl, or what a test puts in its place.
using UrlOpener = std::function<bool(const QUrl&)>;
/// Replaces the desktop's opener; an empty function restores it.
void SetUrlOpener(UrlOpener opener);

}  // namespace tessel::ui
