// SPDX-License-Identifier: MIT
#include "message/SaveAsDialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>

#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel::ui {

// Runs a save dialog with two check boxes added below its own fields, set at the start from their
// settings. The settings are written back only after a file is accepted, so a cancelled dialog
// changes nothing and returns an empty path.
QString AskSaveAsPath(QWidget* parent, const QString& suggestedName) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The toolkit's own dialog, so that the two options can sit below its fields.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  QString name = suggestedName;
  // A slash would be read as a directory separator: "Notes 1/2" is offered as "Notes 1_2".
  name.replace('/', '_');
  dialog.selectFile(name);
  auto* paragraphs = new QCheckBox(QStringLiteral("&Guess Paragraphs"), &dialog);
  auto* headers = new QCheckBox(QStringLiteral("&Include Headers"), &dialog);
  paragraphs->setChecked(GetIniShort(setting::GuessParagraphs) != 0);
  headers->setChecked(GetIniShort(setting::IncludeHeaders) != 0);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    // rowCount() is the first free row, and a column span of -1 reaches the right edge.
    const int row = grid->rowCount();
    grid->addWidget(paragraphs, row, 0, 1, -1);
    grid->addWidget(headers, row + 1, 0, 1, -1);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  SetIniShort(setting::GuessParagraphs, paragraphs->isChecked() ? 1 : 0);
  SetIniShort(setting::IncludeHeaders, headers->isChecked() ? 1 : 0);
  return dialog.selectedFiles().front();
}

}  // namespace tessel::ui
