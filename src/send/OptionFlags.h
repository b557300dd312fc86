// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace tessel {

class CSummary;

/// Values of the composition toolbar's lists.
inline constexpr uint16_t kSignatureNone = 0;
inline constexpr uint16_t kSignaturePrimary = 0x0002;
inline constexpr uint16_t kEncodingMime = 0x0100;
inline constexpr uint16_t kEncodingBinHex = 0;

/// What the composition toolbar shows: the priority list entry (priority - 1), the signature and encoding
/// list values, and the five toggle buttons.
struct ToolbarState {
  int priorityIndex = 2;
  uint16_t signature = kSignaturePrimary;
  uint16_t encoding = kEncodingMime;
  bool useQP = true;
  bool textAsDoc = true;
  bool wordWrap = true;
  bool tabsInBody = true;
  bool keepCopies = true;

  bool operator==(const ToolbarState&) const = default;
};

/// The toolbar as the summary's priority and options select it.
ToolbarState ToolbarFromSummary(const CSummary& summary);
/// Reads the toolbar into the summary: priority, signature, encoding and the toggled bits; other bits kept.
void ApplyToolbar(CSummary& summary, const ToolbarState& state);

}  // namespace tessel
