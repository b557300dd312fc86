// SPDX-License-Identifier: MIT
#include "message/PriorityBox.h"

#include <QAbstractItemView>
#include <QComboBox>

#include "frame/CoreText.h"
#include "mailbox/PriorityIcons.h"
#include "store/Summary.h"

namespace tessel::ui {

QComboBox* MakePriorityBox(QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setFocusPolicy(Qt::TabFocus);
  int widest = 0;
  for (int priority = kPriorityHighest; priority <= kPriorityLowest; ++priority) {
    QString name = Shown(PriorityName(priority));
    box->addItem(PriorityIcon(priority), name);
    widest = std::max(widest, box->fontMetrics().horizontalAdvance(name));
  }
  // The normal priority has no picture, so the closed box shows the name beside the picture.
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  box->view()->setMinimumWidth(box->iconSize().width() + widest + box->fontMetrics().averageCharWidth() * 4);
  return box;
}

}  // namespace tessel::ui
