// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;

namespace tessel::ui {

/// What the name dialog of New, Rename and Make Nickname answers.
struct NicknameNameAnswer {
  std::string name;
  bool onRecipientList = false;
};

/// Asks "What do you wish to call it?" with the option to put the nickname on the recipient list. OK with a name
/// that `problem` refuses (it answers a message number) shows that message and keeps the dialog open.
class CNicknameNameDialog final : public QDialog {
  Q_OBJECT

 public:
  CNicknameNameDialog(QWidget* parent, int captionId, const std::string& name, bool onList,
                      std::function<int(const std::string&)> problem);

  NicknameNameAnswer Answer() const;
  QLineEdit* NameField() const { return name_; }
  QCheckBox* OnListOption() const { return onList_; }

  void accept() override;

  /// Runs the dialog; none when it was cancelled or the name was left empty.
  static std::optional<NicknameNameAnswer> Ask(QWidget* parent, int captionId, const std::string& name, bool onList,
                                               std::function<int(const std::string&)> problem);

 private:
  QLineEdit* name_ = nullptr;
  QCheckBox* onList_ = nullptr;
  std::function<int(const std::string&)> problem_;
};

}  // namespace tessel::ui
