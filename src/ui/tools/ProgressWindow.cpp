// SPDX-License-Identifier: MIT
#include "ui/tools/ProgressWindow.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "ui/UiStrings.h"
#include "ui/frame/CoreText.h"
#include "ui/tools/QtText.h"

namespace tessel::ui {
namespace {

// Shows the state of long work in a modeless dialog and passes on the user's wish to stop it. Each
// Show copies one progress state into the labels and the bar and makes the window visible if it is
// hidden. The Stop button and Escape both end in the stopRequested signal, which leaves the window
// open. The window's place travels through a setting: the first Show reads it, moveEvent notes a
// move by the user, and Close writes the new place back only after such a move.
constexpr int kFullPercent = 100;
constexpr int kBarInset = 2;
constexpr int kWidthChars = 56;
constexpr int kDetailPoints = 8;

}  // namespace

// The bar: the done part in the selection colour, the rest in the window colour, both outlined.
class CProgressWindow::Bar final : public QWidget {
 public:
  using QWidget::QWidget;

  int percent() const { return percent_; }
  // The value starts at -1, so a first 0 counts as a change too. Repeated equal values cost no
  // repaint.
  void SetPercent(int percent) {
    if (percent == percent_) return;
    percent_ = percent;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // A rectangle drawn with a one-pixel pen reaches one pixel past its width and height, so the
    // extra 1 keeps the right and bottom outline inside the inset.
    QRect inner = rect().adjusted(kBarInset, kBarInset, -kBarInset - 1, -kBarInset - 1);
    // Multiplying before dividing keeps the integer result useful: 45 percent of a 200 pixel width
    // gives 9000 / 100 = 90. The clamp turns the initial -1 into an empty bar.
    int done = inner.width() * std::clamp(percent_, 0, kFullPercent) / kFullPercent;
    painter.setPen(palette().windowText().color());
    painter.setBrush(palette().highlight());
    if (done > 0) painter.drawRect(inner.left(), inner.top(), done, inner.height());
    painter.setBrush(palette().window());
    painter.drawRect(inner.left() + done, inner.top(), inner.width() - done, inner.height());
  }
  QSize sizeHint() const override { return {fontMetrics().averageCharWidth() * 40, fontMetrics().height() + 6}; }

 private:
  int percent_ = -1;
};

CProgressWindow::CProgressWindow(QWidget* parent) : QDialog(parent) {
  setModal(false);
  auto* layout = new QGridLayout(this);
  message_ = new QLabel(this);
  detail_ = new QLabel(this);
  QFont small = detail_->font();
  small.setPointSize(kDetailPoints);
  detail_->setFont(small);
  bar_ = new Bar(this);
  bar_->hide();
  stop_ = new QPushButton(text::Load(str::StopButton), this);
  // Push buttons in a QDialog are auto-default, so without this Enter could press Stop.
  stop_->setAutoDefault(false);
  connect(stop_, &QPushButton::clicked, this, &CProgressWindow::stopRequested);
  layout->addWidget(message_, 0, 0, 1, 2);
  layout->addWidget(detail_, 1, 0, 1, 2);
  layout->addWidget(bar_, 2, 0);
  layout->addWidget(stop_, 2, 1);
  layout->setColumnStretch(0, 1);
  setMinimumWidth(fontMetrics().averageCharWidth() * kWidthChars);
}

CProgressWindow::~CProgressWindow() = default;

// isVisible is also false while the whole window is hidden, so the result is -1 then as well.
int CProgressWindow::ShownPercent() const { return bar_->isVisible() ? bar_->percent() : -1; }

void CProgressWindow::Show(const ProgressView& view) {
  // The texts name mailboxes and show header fields as they are kept: UTF-8 where they hold it, else Latin-1.
  if (!view.title.empty()) setWindowTitle(ShownHeaderField(view.title));
  message_->setText(ShownHeaderField(view.message));
  detail_->setText(ShownHeaderField(view.detail));
  bar_->setVisible(view.barShown);
  if (view.barShown) bar_->SetPercent(view.percent);
  // The stored place is applied once per object, so a later Show does not pull the window back
  // from where the user put it.
  if (!placed_) {
    placed_ = true;
    int left = 0, top = 0, right = 0, bottom = 0;
    GetIniRect(setting::ProgressWindowPosition, left, top, right, bottom);
    // Zeros leave the window where the window system puts it.
    if (left != 0 || top != 0) move(std::max(left, 0), std::max(top, 0));
  }
  if (!isVisible()) show();
}

void CProgressWindow::Close() {
  if (moved_) {
    QRect frame = frameGeometry();
    // QRect's right and bottom are the last pixels inside: a frame at left 100 and 400 wide has
    // right() 499, and 500 is stored.
    SetIniRect(setting::ProgressWindowPosition, frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1);
  }
  moved_ = false;
  hide();
}

void CProgressWindow::keyPressEvent(QKeyEvent* event) {
  // Escape asks the work to stop instead of closing the window.
  if (event->key() == Qt::Key_Escape) {
    emit stopRequested();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CProgressWindow::moveEvent(QMoveEvent* event) {
  // Only events from the window system are spontaneous, so the move() call in Show does not itself
  // count as the user's.
  if (isVisible() && event->spontaneous()) moved_ = true;
  QDialog::moveEvent(event);
}

}  // namespace tessel::ui
