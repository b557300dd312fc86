// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>

namespace tessel::ui {

/// The font of the mailbox lists and message texts, from ScreenFont and ScreenFontSize (a size of 0 or less
/// counts as 10); the system's fixed-pitch font when the face is not there.
QFont ScreenFont();

}  // namespace tessel::ui
