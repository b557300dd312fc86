// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace tessel::ui {

/// Opens a file with the program the desktop associates with it. An empty path gives false; a missing file
/// gives the warning "The file %s could not be found." and false.
bool OpenWithAssociatedProgram(const QString& path);
/// The path named by an "Attachment Converted: " line, or empty when the line is no such line.
QString AttachmentPathOfLine(const QString& line);

}  // namespace tessel::ui
