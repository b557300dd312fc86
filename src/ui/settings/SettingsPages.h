// SPDX-License-Identifier: MIT
#pragma once

#include <QStyle>

#include <vector>

namespace tessel::ui {

/// What a control of a settings page is and how it holds its setting.
enum class FieldKind {
  Heading,    ///< a label over the controls that follow
  Check,      ///< a check box of a yes/no setting
  Inverted,   ///< a check box that shows and stores the inverse of its setting
  Radio,      ///< one radio button of the group that follows a heading; a yes/no setting each
  Text,       ///< a text field holding the setting's text
  Font,       ///< a button showing "face,size" that opens the font chooser; sizeSetting holds the size
  Directory,  ///< a button showing a directory that opens the directory chooser
  Sound,      ///< a button showing a wave file that opens the file chooser
  Choice,     ///< a list of fixed values (the setting's text is one of them)
};

/// One value of a Choice field.
struct SettingsChoice {
  const char* value;
  int label;
};

/// One control of a page. A field bound by key (settings other features add) is left out while this program has no
/// setting of that key.
struct SettingsField {
  FieldKind kind;
  int label;
  int setting = 0;
  const char* key = nullptr;
  int suffix = 0;
  int sizeSetting = 0;
  std::vector<SettingsChoice> choices = {};
};

/// One category: its caption, its icon and its controls in order.
struct SettingsPage {
  int caption;
  QStyle::StandardPixmap icon;
  std::vector<SettingsField> fields;
};

/// The categories in list order.
const std::vector<SettingsPage>& SettingsPages();

}  // namespace tessel::ui
