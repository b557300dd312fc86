// SPDX-License-Identifier: MIT
#include "send/OptionFlags.h"

#include "store/Summary.h"

namespace tessel {
namespace {

/// Bits 0x0004 to 0x0080, which the toolbar's toggle buttons own.
constexpr uint16_t kToggleBits = 0x00FC;
// Tested and cleared as a pair, because the toolbar has one encoding list for both bits.
constexpr uint16_t kEncodingBits = option::SendMIME | option::SendUuencode;

}  // namespace

// The lists show less than the flags can hold. Any signature choice other than the primary one
// appears as none, and either encoding bit appears as MIME, so passing the result to ApplyToolbar
// rewrites those fields to the listed values.
ToolbarState ToolbarFromSummary(const CSummary& summary) {
  ToolbarState state;
  uint16_t flags = summary.m_Flags;
  state.priorityIndex = summary.m_Priority - 1;
  state.signature = (flags & option::SignatureChoice) == kSignaturePrimary ? kSignaturePrimary : kSignatureNone;
  state.encoding = (flags & kEncodingBits) != 0 ? kEncodingMime : kEncodingBinHex;
  state.useQP = flags & option::UseQP;
  state.textAsDoc = flags & option::TextAsDoc;
  state.wordWrap = flags & option::WordWrap;
  state.tabsInBody = flags & option::TabsInBody;
  state.keepCopies = flags & option::KeepCopies;
  return state;
}

void ApplyToolbar(CSummary& summary, const ToolbarState& state) {
  // The list entry counts from 0 and the priority from 1, so entry 2 is stored as priority 3.
  summary.SetPriority(static_cast<int16_t>(state.priorityIndex + 1));
  uint16_t flags = summary.m_Flags;
  // The old choice is cleared before the new one is merged in; kSignatureNone is 0 and could not
  // remove a set bit by itself.
  flags = static_cast<uint16_t>((flags & ~option::SignatureChoice) | state.signature);
  flags = static_cast<uint16_t>((flags & ~kEncodingBits) | state.encoding);
  flags = static_cast<uint16_t>(flags & ~kToggleBits);
  if (state.useQP) flags |= option::UseQP;
  if (state.textAsDoc) flags |= option::TextAsDoc;
  if (state.wordWrap) flags |= option::WordWrap;
  if (state.tabsInBody) flags |= option::TabsInBody;
  if (state.keepCopies) flags |= option::KeepCopies;
  summary.SetFlags(flags);
}

}  // namespace tessel
