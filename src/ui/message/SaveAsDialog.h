// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

namespace tessel::ui {

/// The Save As dialog of messages: a file name (the subject offered) and the options "&Guess Paragraphs" and
/// "&Include Headers", kept in the GuessParagraphs and IncludeHeaders settings. Empty when cancelled.
QString AskSaveAsPath(QWidget* parent, const QString& suggestedName);

}  // namespace tessel::ui
