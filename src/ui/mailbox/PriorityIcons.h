// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

namespace tessel::ui {

/// The picture of a priority (1 highest to 5 lowest): arrows up for high, down for low, none for normal.
QIcon PriorityIcon(int priority);

}  // namespace tessel::ui
