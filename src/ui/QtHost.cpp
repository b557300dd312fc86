// SPDX-License-Identifier: MIT
#include "QtHost.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

#include "UiStrings.h"
#include "frame/CoreText.h"
#include "pop/Password.h"
#include "ui/tools/ProgressWindow.h"
#include "settings/StringTable.h"

namespace tessel::ui {
namespace {

constexpr int kAutoDismissTickMs = 1000;

// The core's texts name mailboxes, files, nicknames and addresses as they are kept: UTF-8 where they hold it,
// else Latin-1.
QString Text(std::string_view text) { return ShownHeaderField(text); }
QString Text(int id) { return Text(LoadString(id)); }

}  // namespace

QtHost::QtHost() { qApp->installEventFilter(this); }

QtHost::~QtHost() {
  if (qApp) qApp->removeEventFilter(this);
  delete progress_;
  if (!builtInSound_.isEmpty()) QFile::remove(builtInSound_);
}

int QtHost::ShowDialog(const DialogRequest& request) {
  QMessageBox box(request.warning ? QMessageBox::Warning : QMessageBox::Information, Text(request.caption),
                  Text(request.text), QMessageBox::NoButton, mainWindow_);
  std::map<QAbstractButton*, int> ids;
  QPushButton* okButton = nullptr;
  std::vector<DialogButton> buttons = request.buttons;
  if (buttons.empty()) buttons.push_back({kButtonOk, "OK"});
  for (const auto& button : buttons) {
    QPushButton* pushButton = box.addButton(Text(button.label), QMessageBox::ActionRole);
    ids[pushButton] = button.id;
    if (button.id == kButtonOk && !okButton) okButton = pushButton;
    if (button.id == kButtonCancel) box.setEscapeButton(pushButton);
  }
  if (!okButton) okButton = static_cast<QPushButton*>(box.buttons().front());
  box.setDefaultButton(okButton);

  // During network work the box closes itself once its deadline has passed, as if OK had been clicked.
  QTimer timer;
  if (request.autoDismissAt > 0) {
    QObject::connect(&timer, &QTimer::timeout, &box, [&] {
      if (CurrentHost().Now() >= request.autoDismissAt) okButton->click();
    });
    timer.start(kAutoDismissTickMs);
  }
  box.exec();
  timer.stop();
  auto it = ids.find(box.clickedButton());
  if (it != ids.end()) return it->second;
  return box.escapeButton() ? kButtonCancel : ids[okButton];
}

std::optional<std::string> QtHost::AskPassword(const PasswordRequest& request) {
  bool ok = false;
  QString caption = request.caption.empty() ? Text(str::PasswordCaption) : Text(request.caption);
  QString text = QInputDialog::getText(mainWindow_, caption, Text(request.prompt), QLineEdit::Password, {}, &ok);
  if (!ok) return std::nullopt;
  // Never with characters beyond Latin-1 lost to "?": the core's rule, which the headless front end follows too.
  const QByteArray typed = text.toUtf8();
  return TypedPassword(std::string_view(typed.constData(), static_cast<size_t>(typed.size())));
}

void QtHost::CreateProgressWindow() {
  // A window of its own rather than a child of the main window, which stays disabled while the work runs.
  progress_ = new CProgressWindow(nullptr);
  progress_->setWindowTitle(Text(str::ProgramName));
  QObject::connect(progress_, &CProgressWindow::stopRequested, progress_, [this] { stopRequested_ = true; });
}

void QtHost::ShowProgress(const ProgressView& view) {
  if (mainWindow_ && mainWindow_->isEnabled()) {
    mainWindow_->setEnabled(false);
    stopRequested_ = false;
  }
  if (!view.showWindow) {
    if (progress_) progress_->hide();
    return;
  }
  if (!progress_) CreateProgressWindow();
  progress_->Show(view);
}

void QtHost::HideProgress() {
  if (progress_) progress_->Close();
  if (mainWindow_) mainWindow_->setEnabled(true);
}

bool QtHost::PumpEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  bool stop = stopRequested_;
  stopRequested_ = false;
  return stop;
}

bool QtHost::eventFilter(QObject* watched, QEvent* event) {
  // Escape stops the work whether or not the progress window is shown.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      mainWindow_ && !mainWindow_->isEnabled())
    stopRequested_ = true;
  return QObject::eventFilter(watched, event);
}

QString QtHost::BuiltInSound() {
  if (!builtInSound_.isEmpty()) return builtInSound_;
  // A short two-tone chime, written once as a wave file the sound player can read.
  constexpr int kRate = 22050;
  constexpr int kSamples = kRate / 4;
  QByteArray samples;
  samples.reserve(kSamples * 2);
  for (int i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double tone = i < kSamples / 2 ? 880.0 : 1320.0;
    const double fade = 1.0 - static_cast<double>(i) / kSamples;
    const auto value = static_cast<qint16>(8000.0 * fade * std::sin(2.0 * 3.14159265358979 * tone * t));
    samples.append(static_cast<char>(value & 0xFF));
    samples.append(static_cast<char>((value >> 8) & 0xFF));
  }
  auto le32 = [](quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; };
  auto le16 = [](quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; };
  QByteArray wave = "RIFF" + le32(36 + static_cast<quint32>(samples.size())) + "WAVEfmt " + le32(16) + le16(1) +
                    le16(1) + le32(kRate) + le32(kRate * 2) + le16(2) + le16(16) + "data" +
                    le32(static_cast<quint32>(samples.size())) + samples;
  QString path = QDir::temp().filePath(QStringLiteral("tessel-newmail-%1.wav").arg(QCoreApplication::applicationPid()));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(wave);
  file.close();
  builtInSound_ = path;
  return path;
}

void QtHost::PlaySound(const std::string& waveFile) {
  const QString path = QString::fromLocal8Bit(waveFile.data(), static_cast<qsizetype>(waveFile.size()));
  if (path.isEmpty() || !QFile::exists(path)) {
    PlayBuiltInSound();
    return;
  }
  // A file the player cannot read gives the built-in sound instead.
  player_->Play(path, [this] { PlayBuiltInSound(); });
}

void QtHost::PlayBuiltInSound() {
  const QString path = BuiltInSound();
  if (path.isEmpty()) {
    Beep();
    return;
  }
  // Nothing could be played: the beep is all that is left.
  player_->Play(path, [this] { Beep(); });
}

void QtHost::Beep() {
  if (beeper_) {
    beeper_();
  } else {
    QApplication::beep();
  }
}

int64_t QtHost::Now() { return static_cast<int64_t>(std::time(nullptr)); }

bool QtHost::IsMainWindowMinimized() { return mainWindow_ && mainWindow_->isMinimized(); }

void QtHost::OpenWindow(const WindowRequest& request) {
  if (windowOpener_) windowOpener_(request);
}

}  // namespace tessel::ui
