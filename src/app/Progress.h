// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace tessel {

/// Starts (or continues) the progress display: the main window is disabled, the window shown when ShowProgress is
/// set. Every other progress call calls it first.
void ProgressBegin();
/// First line := text, second line cleared; logged at level 16.
void ProgressSetMessage(std::string_view text);
/// First line := prefix followed by count.
void ProgressSetCounter(std::string_view prefix, int count);
/// Count minus one, first line redrawn.
void ProgressCountDown();
/// Second line := text; logged at level 16.
void ProgressSetDetail(std::string_view text);
/// On the top bar record: total >= 0 sets the total and shows the bar; total and position both < 0 hide it; the
/// second line := text; unless both are negative the bar moves to position.
void ProgressBar(int64_t position, std::string_view text, int64_t total);
/// Pushes a new bar record for a nested operation (only while the display exists).
void ProgressPushBar();
/// Removes the top bar record and shows the one below again.
void ProgressPopBar();
/// Bar position += delta, not beyond the total.
void ProgressStep(int64_t delta);
/// Closes the display and enables the main window.
void ProgressEnd();
/// Lets the host handle waiting events; true when the user asked to stop (Escape or Stop).
bool UserInterrupted();

/// True between ProgressBegin and ProgressEnd.
bool ProgressActive();
/// The bar's percentage: position * 100 / total, 100 for a total of 0, -1 for a negative total.
int ProgressPercent(int64_t position, int64_t total);

}  // namespace tessel
