// SPDX-License-Identifier: MIT
#include "ui/tools/TraceWindow.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>

#include "file/Log.h"
#include "net/NetConnection.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "ui/tools/ChildWindows.h"
#include "ui/tools/QtText.h"
#include "ui/tools/ToolStrings.h"

namespace tessel::ui {

// Keeps a read-only view of trace lines inside the client area and lets the log drive it through
// hooks. InstallTraceHooks hands over three closures that test for the window, open it and append
// to it; each looks the window up again when called, so no pointer to it is held between lines.
// The line limit and the font are read from the settings once, at construction, so later changes
// reach only a newly opened window.
CTraceWindow::CTraceWindow(QWidget* parent)
    : QPlainTextEdit(parent), limit_(std::max<int>(1, GetIniShort(setting::NumberofTraceLines))) {
  setWindowTitle(text::Load(toolstr::TraceTitle));
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  QFont fixed = font();
  fixed.setFamily(text::Setting(setting::ScreenFont));
  fixed.setStyleHint(QFont::TypeWriter);
  setFont(fixed);
}

void CTraceWindow::AppendTrace(std::string_view text) {
  // Trailing line ends are dropped after the escaping, because appendPlainText starts a new block
  // itself and a kept line feed would add an empty one.
  std::string line = EscapeTraceLine(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  QTextCursor cursor(document());
  // The text holds one block per line; the oldest goes once the limit is reached.
  while (document()->blockCount() >= limit_ && !document()->isEmpty()) {
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  appendPlainText(text::FromCore(line));
  document()->setModified(false);
  // While a connection is being watched, the window comes to the front.
  if (CurrentConnection()) {
    // The sub-window need not be the direct parent, so the search climbs until it meets the
    // nearest one.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
      if (auto* child = qobject_cast<QMdiSubWindow*>(up)) {
        if (QMdiArea* area = child->mdiArea()) area->setActiveSubWindow(child);
        break;
      }
  }
}

CTraceWindow* CTraceWindow::Find(const QMdiArea& area) {
  QMdiSubWindow* child = FindChildWindow(area, WindowKind::Trace);
  return child ? qobject_cast<CTraceWindow*>(child->widget()) : nullptr;
}

QMdiSubWindow* CTraceWindow::OpenOrActivate(QMdiArea& area) {
  // Looking for an open window first is what keeps a second one from being made here.
  QMdiSubWindow* child = FindChildWindow(area, WindowKind::Trace);
  if (!child) child = AddChildWindow(area, new CTraceWindow, WindowKind::Trace);
  ActivateChildWindow(area, *child);
  return child;
}

void CTraceWindow::InstallTraceHooks(QMdiArea& area) {
  // The guarded pointer turns null when the client area is destroyed, so hooks that are still
  // installed then do nothing.
  QPointer<QMdiArea> watched(&area);
  TraceHooks hooks;
  hooks.exists = [watched] { return watched && Find(*watched) != nullptr; };
  hooks.open = [watched] {
    if (watched) OpenOrActivate(*watched);
  };
  hooks.append = [watched](std::string_view text) {
    // If the window has been closed, the line is dropped; appending does not reopen it.
    if (CTraceWindow* window = watched ? Find(*watched) : nullptr) window->AppendTrace(text);
  };
  SetTraceHooks(std::move(hooks));
}

}  // namespace tessel::ui
