// SPDX-License-Identifier: MIT
#include "ui/tools/NicknameNameDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "ui/tools/QtText.h"
#include "ui/tools/ToolStrings.h"

namespace tessel::ui {

// Asks for a nickname's name and whether it goes on the recipient list. The constructor fills the
// field and check box from the given values and selects the name, so that typing replaces it. OK
// goes to the accept override, which passes a name to problem_ and stays open when that answers a
// nonzero message number. Ask wraps the whole exchange for callers that need just the answer.
CNicknameNameDialog::CNicknameNameDialog(QWidget* parent, int captionId, const std::string& name, bool onList,
                                         std::function<int(const std::string&)> problem)
    : QDialog(parent), problem_(std::move(problem)) {
  setWindowTitle(text::Load(captionId));
  auto* layout = new QVBoxLayout(this);
  auto* question = new QLabel(text::Load(toolstr::NameQuestion), this);
  name_ = new QLineEdit(text::FromCore(name), this);
  name_->setObjectName(QStringLiteral("name"));
  question->setBuddy(name_);
  onList_ = new QCheckBox(text::Load(toolstr::PutOnListOption), this);
  onList_->setChecked(onList);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(text::Load(toolstr::OkButton), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(text::Load(toolstr::CancelButton), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &CNicknameNameDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(question);
  layout->addWidget(name_);
  layout->addWidget(onList_);
  layout->addWidget(buttons);
  name_->selectAll();
  name_->setFocus();
}

NicknameNameAnswer CNicknameNameDialog::Answer() const { return {text::ToCore(name_->text()), onList_->isChecked()}; }

void CNicknameNameDialog::accept() {
  std::string name = text::ToCore(name_->text());
  // An empty name skips the check and closes the dialog as accepted; Ask turns that into no
  // answer. The test of problem_ matters because calling an empty std::function throws.
  if (!name.empty() && problem_) {
    if (int message = problem_(name)) {
      ErrorDialog(message);
      name_->setFocus();
      name_->selectAll();
      // Leaving without QDialog::accept keeps exec running, with the refused name selected for
      // retyping.
      return;
    }
  }
  QDialog::accept();
}

std::optional<NicknameNameAnswer> CNicknameNameDialog::Ask(QWidget* parent, int captionId, const std::string& name,
                                                          bool onList,
                                                          std::function<int(const std::string&)> problem) {
  CNicknameNameDialog dialog(parent, captionId, name, onList, std::move(problem));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The answer is copied out while the dialog's widgets still exist; they go when this function
  // returns.
  NicknameNameAnswer answer = dialog.Answer();
  if (answer.name.empty()) return std::nullopt;
  return answer;
}

}  // namespace tessel::ui
