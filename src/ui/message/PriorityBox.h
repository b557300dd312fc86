// SPDX-License-Identifier: MIT
#pragma once

class QComboBox;
class QWidget;

namespace tessel::ui {

/// The priority list of the message toolbars: "Highest" to "Lowest", each with its picture; closed it shows
/// only the picture.
QComboBox* MakePriorityBox(QWidget* parent);

}  // namespace tessel::ui
