// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QCompleter;
class QLineEdit;
class QStringListModel;

namespace tessel::ui {

/// The nickname pop-up of a recipient field: while an address is being typed, the nicknames that begin with
/// its typed part are listed; the one chosen replaces that part, and the field's other addresses stay as
/// they are. The names come from the nickname files each time the field gets the focus.
class NicknameCompleter final : public QObject {
  Q_OBJECT

 public:
  explicit NicknameCompleter(QLineEdit* field);

  /// The completer whose pop-up lists the matching names.
  QCompleter* Completer() const { return completer_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadNames();
  void Typed();
  void Insert(const QString& name);

  QLineEdit* field_;
  QStringListModel* names_;
  QCompleter* completer_;
  int wordStart_ = 0;  ///< where the address being typed begins
  bool inserting_ = false;
  bool typing_ = false;  ///< a key press or input method event is being handled
};

}  // namespace tessel::ui
