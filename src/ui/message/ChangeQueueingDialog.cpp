// SPDX-License-Identifier: MIT
#include "message/ChangeQueueingDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "frame/CoreText.h"
#include "send/Queue.h"

namespace tessel::ui {
namespace {

// The dialog's texts in the send strings: caption, label, the four choices, the two fields, OK and Cancel.
constexpr int kCaption = 5520;
constexpr int kLabel = 5521;
constexpr int kRightNow = 5522;
constexpr int kNextTime = 5523;
constexpr int kOnOrAfter = 5524;
constexpr int kTime = 5525;
constexpr int kDate = 5526;
constexpr int kDontSend = 5527;
constexpr int kOk = 5528;
constexpr int kCancel = 5529;

}  // namespace

// Fills the controls from the summary's present queueing. The summary is kept by reference and
// must outlive the dialog; no choice is applied to it before accept().
ChangeQueueingDialog::ChangeQueueingDialog(CSummary& summary, QWidget* parent) : QDialog(parent), summary_(summary) {
  setWindowTitle(StringText(kCaption));
  QueueingDialogState state = InitialQueueing(summary);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(StringText(kLabel), this));
  // The order has to match the values of QueueingChoice, because the index is converted to and
  // from that type below and in accept().
  const int texts[] = {kRightNow, kNextTime, kOnOrAfter, kDontSend};
  auto* grid = new QGridLayout;
  time_ = new QLineEdit(Shown(state.timeText), this);
  date_ = new QLineEdit(Shown(state.dateText), this);
  for (int i = 0; i < 4; ++i) {
    choices_[i] = new QRadioButton(StringText(texts[i]), this);
    // The first three choices take rows 0 to 2 and the last takes row 4, which leaves row 3 free
    // for the time and date fields under the third choice.
    grid->addWidget(choices_[i], i == 3 ? 4 : i, 0, 1, 3);
  }
  auto* timeLabel = new QLabel(StringText(kTime), this);
  timeLabel->setBuddy(time_);
  auto* dateLabel = new QLabel(StringText(kDate), this);
  dateLabel->setBuddy(date_);
  grid->addWidget(timeLabel, 3, 1);
  grid->addWidget(time_, 3, 2);
  grid->addWidget(dateLabel, 3, 3);
  grid->addWidget(date_, 3, 4);
  layout->addLayout(grid);
  choices_[static_cast<int>(state.choice)]->setChecked(true);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(StringText(kOk), QDialogButtonBox::AcceptRole);
  buttons->addButton(StringText(kCancel), QDialogButtonBox::RejectRole);
  // accept is virtual, so this connection runs the override below and not just the base version.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void ChangeQueueingDialog::accept() {
  QueueingChoice choice = QueueingChoice::RightNow;
  // The index of the checked button is the choice; RightNow stands if none is checked.
  for (int i = 0; i < 4; ++i)
    if (choices_[i]->isChecked()) choice = static_cast<QueueingChoice>(i);
  // The base accept() closes the dialog, so it must come after the queue has taken the values.
  if (!ApplyQueueing(summary_, choice, FromShown(date_->text()), FromShown(time_->text()))) return;
  QDialog::accept();
}

}  // namespace tessel::ui
