// SPDX-License-Identifier: MIT
#include "frame/ScreenFont.h"

#include <QFontDatabase>
#include <QFontInfo>

#include "frame/CoreText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel::ui {

// Builds a font from the face and size settings, then asks QFontInfo what the system really
// matched. A match that is not fixed-pitch, even an installed face, gives way to the system's
// fixed font at the same size.
QFont ScreenFont() {
  constexpr int kFallbackSize = 10;
  int size = GetIniShort(setting::ScreenFontSize);
  if (size <= 0) size = kFallbackSize;
  QFont font(Shown(GetIniText(setting::ScreenFont)), size);
  font.setStyleHint(QFont::TypeWriter);
  if (!QFontInfo(font).fixedPitch()) {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(size);
  }
  return font;
}

}  // namespace tessel::ui
