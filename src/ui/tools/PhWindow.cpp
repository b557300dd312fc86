// SPDX-License-Identifier: MIT
#include "ui/tools/PhWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>

#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "ui/tools/ChildWindows.h"
#include "ui/tools/QtText.h"
#include "ui/tools/ToolStrings.h"

namespace tessel::ui {
namespace {

// Positions in dialog units: a quarter of the average character width across, an eighth of the font height down.
struct Units {
  int x;
  int y;
  // Multiplies before dividing, so only the final result is cut to a whole pixel. With an average
  // character width of 7, 44 units give 308 / 4 = 77 pixels; dividing first would give 44.
  int Across(int units) const { return units * x / 4; }
  int Down(int units) const { return units * y / 8; }
};

// Left edges and widths go through Units::Across, tops and heights through Units::Down; kMargin
// goes through both.
constexpr int kLabelLeft = 4;
constexpr int kFieldLeft = 44;
constexpr int kFieldWidth = 154;
constexpr int kServerTop = 6;
constexpr int kCommandTop = 23;
constexpr int kRowHeight = 13;
constexpr int kLabelDrop = 2;
constexpr int kLabelWidth = 34;
constexpr int kButtonLeft = 208;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kOutputTop = 44;
constexpr int kMargin = 4;

QFont ScreenFont() {
  QFont screen(text::Setting(setting::ScreenFont));
  screen.setStyleHint(QFont::TypeWriter);
  // A size setting of 0 or less keeps the size the font was built with, because Qt needs a point
  // size above 0.
  if (int points = GetIniShort(setting::ScreenFontSize); points > 0) screen.setPointSize(points);
  return screen;
}

// The window title of a kind before any query: "Ph" or "Finger", the title's text before its colon.
QString KindTitle(LookupKind kind) {
  return text::Load(kind == LookupKind::Finger ? toolstr::FingerWindowTitle : toolstr::PhWindowTitle);
}

}  // namespace

CLookupView::CLookupView(QWidget* parent) : QWidget(parent) {
  serverLabel_ = new QLabel(text::Load(toolstr::ServerLabel), this);
  server_ = new QLineEdit(this);
  server_->setObjectName(QStringLiteral("server"));
  serverLabel_->setBuddy(server_);
  commandLabel_ = new QLabel(text::Load(toolstr::CommandLabel), this);
  command_ = new QLineEdit(this);
  command_->setObjectName(QStringLiteral("command"));
  command_->setMaxLength(static_cast<int>(kLookupCommandLimit));
  commandLabel_->setBuddy(command_);
  output_ = new QPlainTextEdit(this);
  output_->setObjectName(QStringLiteral("output"));
  output_->setReadOnly(true);
  output_->setFont(ScreenFont());
  ph_ = new QPushButton(text::Load(toolstr::PhButton), this);
  finger_ = new QPushButton(text::Load(toolstr::FingerButton), this);
  connect(ph_, &QPushButton::clicked, this, [this] { RunLookup(LookupKind::Ph); });
  connect(finger_, &QPushButton::clicked, this, [this] { RunLookup(LookupKind::Finger); });
  // Enter in either field presses the default button.
  for (QLineEdit* field : {server_, command_})
    connect(field, &QLineEdit::returnPressed, this, [this] { (finger_->isDefault() ? finger_ : ph_)->click(); });

  // Title, server and default button all start from this one kind; they have to agree, since Enter
  // runs whichever button is the default.
  LookupKind kind = DefaultLookupKind();
  setWindowTitle(KindTitle(kind));
  server_->setText(text::FromCore(LookupServer(kind)));
  MakeDefault(kind == LookupKind::Finger ? finger_ : ph_);
  setTabOrder(server_, command_);
  command_->setFocus();
}

// Keeps exactly one of the two buttons the default. That state is also the memory of the kind used
// last: the Enter handler looks at it to choose which button to click.
void CLookupView::MakeDefault(QPushButton* button) {
  ph_->setDefault(button == ph_);
  finger_->setDefault(button == finger_);
}

QString CLookupView::Output() const { return output_->toPlainText(); }

void CLookupView::RunLookup(LookupKind kind) {
  MakeDefault(kind == LookupKind::Finger ? finger_ : ph_);
  std::string server = text::ToCore(server_->text());
  // The call works on the local copy of the server, which is then written back, so the field shows
  // the same server that Lookup gets below.
  SwitchLookupKind(kind, server);
  server_->setText(text::FromCore(server));
  std::string command(LookupCommand(text::ToCore(command_->text())));
  // With no command left the run ends here: the button and server have already switched to the new
  // kind, while the old answer and title stay.
  if (command.empty()) return;
  output_->clear();
  setWindowTitle(text::FromCore(LookupTitle(kind, command)));
  // The answer is drawn once it is all there, not line by line.
  output_->setUpdatesEnabled(false);
  // Set only around the Lookup call. While it is true closeEvent refuses to close the window,
  // because the callback below writes through `this` into output_.
  busy_ = true;
  Lookup(kind, server, command, [this](std::string_view piece) {
    QString shown = text::FromCore(piece);
    // Lines then break on LF alone, which also holds when a CR LF pair is split between two
    // pieces.
    shown.remove('\r');
    // Each piece goes in at the end of the document through a cursor of its own. This works
    // although the widget is read-only, which limits just the user, and it does not depend on
    // where the user has clicked.
    QTextCursor end(output_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(shown);
  });
  busy_ = false;
  output_->setUpdatesEnabled(true);
  command_->setFocus();
}

void CLookupView::closeEvent(QCloseEvent* event) {
  if (busy_) {
    event->ignore();
  } else {
    event->accept();
  }
}

void CLookupView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

// Places every control by hand, since the window has no Qt layout; a control added later needs its
// geometry set here.
void CLookupView::LayOut() {
  Units u{fontMetrics().averageCharWidth(), fontMetrics().height()};
  // The labels keep their whole text in any font; the fields start after the wider one.
  int labelWidth = std::max({u.Across(kLabelWidth), serverLabel_->sizeHint().width(), commandLabel_->sizeHint().width()});
  // With a character width of 8, fields start at 88 pixels. If the wider label needs 90, they
  // start at 8 + 90 + 8 = 106 instead.
  int fieldLeft = std::max(u.Across(kFieldLeft), u.Across(kLabelLeft) + labelWidth + u.Across(kMargin));
  // The fields and the output grow with the window; the buttons keep their size at the right.
  int buttonWidth = std::max(u.Across(kButtonWidth), finger_->sizeHint().width());
  // The larger value wins: the place after a field of minimum width, or the right edge. At
  // character width 8, fields from 88 and buttons 100 wide, a 600 pixel window puts the buttons at
  // 492 and makes the fields 388 wide. In a 400 pixel window the buttons stay at 412, partly out
  // of view, and the fields keep their minimum of 308.
  int buttonsLeft = std::max(fieldLeft + u.Across(kFieldWidth) + u.Across(kMargin) * 2,
                             width() - buttonWidth - u.Across(kMargin));
  int fieldWidth = buttonsLeft - u.Across(kMargin) * 2 - fieldLeft;
  int labelHeight = serverLabel_->sizeHint().height();
  serverLabel_->setGeometry(u.Across(kLabelLeft), u.Down(kServerTop + kLabelDrop), labelWidth, labelHeight);
  server_->setGeometry(fieldLeft, u.Down(kServerTop), fieldWidth, u.Down(kRowHeight));
  commandLabel_->setGeometry(u.Across(kLabelLeft), u.Down(kCommandTop + kLabelDrop), labelWidth, labelHeight);
  command_->setGeometry(fieldLeft, u.Down(kCommandTop), fieldWidth, u.Down(kRowHeight));
  ph_->setGeometry(buttonsLeft, u.Down(kServerTop), buttonWidth, u.Down(kButtonHeight));
  finger_->setGeometry(buttonsLeft, u.Down(kCommandTop), buttonWidth, u.Down(kButtonHeight));
  int outputTop = u.Down(kOutputTop);
  // The output keeps at least one row of height in a very low window, where the subtraction could
  // go to zero or below.
  output_->setGeometry(u.Across(kMargin), outputTop, width() - 2 * u.Across(kMargin),
                       std::max(height() - outputTop - u.Down(kMargin), u.Down(kRowHeight)));
}

CLookupView* CLookupView::Find(const QMdiArea& area) {
  QMdiSubWindow* child = FindChildWindow(area, WindowKind::Ph);
  return child ? qobject_cast<CLookupView*>(child->widget()) : nullptr;
}

// Looks for an open window first, so repeated calls reuse it; new and found windows alike are then
// activated.
QMdiSubWindow* CLookupView::OpenOrActivate(QMdiArea& area) {
  QMdiSubWindow* child = FindChildWindow(area, WindowKind::Ph);
  if (!child) child = AddChildWindow(area, new CLookupView, WindowKind::Ph);
  ActivateChildWindow(area, *child);
  return child;
}

}  // namespace tessel::ui
