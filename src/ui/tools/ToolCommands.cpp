// SPDX-License-Identifier: MIT
#include "ui/tools/ToolCommands.h"

#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/Dialogs.h"
#include "settings/WholeFile.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/text/TextFileView.h"
#include "ui/tools/NicknamesWindow.h"
#include "ui/tools/PhWindow.h"
#include "ui/tools/Printing.h"
#include "ui/tools/QtText.h"
#include "ui/tools/ToolStrings.h"
#include "ui/tools/TraceWindow.h"

namespace tessel::ui {

// Ties the frame's commands and its open, print and save operations to the tool windows. The
// command table holds closures with plain pointers to the frame and the client area, so both must
// outlive it. Printing and saving look at the widget inside the given sub-window and choose by its
// class, answering false when no class fits.
std::vector<ToolCommand> ToolCommands(QWidget& frame, QMdiArea& area) {
  QWidget* parent = &frame;
  QMdiArea* client = &area;
  return {
      {kSettingsCommandId, [parent] { ShowSettingsDialog(parent); }},
      {kNicknamesCommand, [client] { CNicknamesView::OpenOrActivate(*client); }},
      {kPhCommand, [client] { CLookupView::OpenOrActivate(*client); }},
      {kSignatureCommand, [client] { CTextFileView::OpenSignature(*client, 1); }},
      {kPrintSetupCommand, [parent] { PrintSetup(parent); }},
      {kMakeNicknameCommand,
       [client] {
         QMdiSubWindow* active = client->activeSubWindow();
         // With no active sub-window, or one holding another kind of widget, the command does
         // nothing.
         if (auto* view = active ? qobject_cast<CNicknamesView*>(active->widget()) : nullptr) view->MakeNickname();
       }},
  };
}

// The signature number matters for the Signature kind alone; the other kinds ignore it.
QMdiSubWindow* RestoreToolWindow(QMdiArea& area, WindowKind kind, int signatureNumber) {
  switch (kind) {
    case WindowKind::Nicknames:
      return CNicknamesView::OpenOrActivate(area);
    case WindowKind::Ph:
      return CLookupView::OpenOrActivate(area);
    case WindowKind::Signature:
      return CTextFileView::OpenSignature(area, signatureNumber);
    default:
      return nullptr;
  }
}

// qobject_cast passes a null pointer through as null, so a sub-window without a widget falls
// through to the final false.
bool PrintToolWindow(QMdiSubWindow& child) {
  QWidget* content = child.widget();
  if (auto* text = qobject_cast<CTextFileView*>(content))
    return PrintWithDialog(&child, text->Title(), text->toPlainText());
  if (auto* lookup = qobject_cast<CLookupView*>(content))
    return PrintWithDialog(&child, lookup->windowTitle(), lookup->Output());
  if (auto* trace = qobject_cast<CTraceWindow*>(content))
    return PrintWithDialog(&child, trace->windowTitle(), trace->toPlainText());
  return false;
}

// A text view runs its own dialog and saving. The lookup's answer is saved here, where a cancelled
// file dialog and a failed write both give false, but only the failed write shows an error.
bool SaveToolWindowAs(QMdiSubWindow& child) {
  if (auto* text = qobject_cast<CTextFileView*>(child.widget())) return text->AskAndSaveAs();
  auto* lookup = qobject_cast<CLookupView*>(child.widget());
  if (!lookup) return false;
  QString chosen = QFileDialog::getSaveFileName(&child, text::Load(toolstr::SaveAsCaption), QString(),
                                                text::Load(toolstr::TextFilter));
  if (chosen.isEmpty()) return false;
  QString output = lookup->Output();
  // The answer is written with CR LF line ends, so "a\nb" becomes "a\r\nb" in the file.
  output.replace('\n', QStringLiteral("\r\n"));
  std::string path = FromPath(chosen);
  // A filled optional means failure and carries the reason for the error dialog.
  if (std::optional<std::string> failure = ReplaceFile(path, text::ToCore(output))) {
    ErrorDialog(toolstr::TextWriteFailed, path, *failure);
    return false;
  }
  return true;
}

}  // namespace tessel::ui
