// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace tessel::ui {

/// One line of the open-window list: the window kind, its show state and the kind's own fields.
struct OpenWindowEntry {
  int kind = 0;
  int showState = 1;
  QStringList fields;
};

/// A mailbox path made relative to the mail directory (unchanged when it lies elsewhere).
std::string RelativeToMailDirectory(const std::string& path);
/// The show state as stored, made one of 1 normal, 2 minimized, 3 maximized.
int NormalizedShowState(int stored);
/// The entries "OpenWindow1", "OpenWindow2", ... of the section "Open Windows", up to the first missing one.
std::vector<OpenWindowEntry> ReadOpenWindowList();
/// Replaces the section with these values (kind, show state and fields, comma-separated), numbered from 1.
bool WriteOpenWindowList(const std::vector<QString>& values);

}  // namespace tessel::ui
