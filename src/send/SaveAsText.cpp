// SPDX-License-Identifier: MIT
#include "send/SaveAsText.h"

#include "file/BufferedFile.h"
#include "send/CompMessageDoc.h"
#include "send/Reply.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel {

// A composition is rendered from its document, which may be made just for this call; a received
// message is read through the mailbox its summary points to, and a summary without one gives
// nothing.
std::optional<std::string> MessageAsText(CSummary& summary, bool includeHeaders, bool guessParagraphs) {
  if (summary.IsComp()) {
    // Asked before GetCompMessageDoc, which may create the document; afterwards nothing would tell
    // whether it was there already.
    const bool open = FindCompMessageDoc(summary) != nullptr;
    CCompMessageDoc* doc = GetCompMessageDoc(summary);
    if (!doc) return std::nullopt;
    std::string text = CompositionAsText(*doc, includeHeaders, guessParagraphs);
    // A document made only for the writing goes away again.
    if (!open && !doc->Window()) CloseCompMessageDoc(doc);
    return text;
  }
  std::string text;
  if (!summary.m_TheToc || !summary.m_TheToc->ReadMessageText(summary, text)) return std::nullopt;
  if (!includeHeaders || (summary.m_Flags & option::SplitPiece)) text.erase(0, BodyStart(text));
  return guessParagraphs ? GuessParagraphs(text) : text;
}

bool SaveMessagesAsText(const std::vector<CSummary*>& messages, const std::string& path) {
  const bool headers = GetIniShort(setting::IncludeHeaders) != 0;
  const bool paragraphs = GetIniShort(setting::GuessParagraphs) != 0;
  BufferedFile file(kFileBufferSize);
  if (file.Open(path, kOpenWrite | kOpenCreate | kOpenTruncate) < 0) return false;
  for (CSummary* summary : messages) {
    std::optional<std::string> text = MessageAsText(*summary, headers, paragraphs);
    // Open has already truncated the file, so stopping here leaves only the messages written so
    // far.
    if (!text || file.Write(*text) < 0) {
      file.Close();
      return false;
    }
  }
  // Buffered data may reach the disk only now, so a failing close counts as a failed save.
  return file.Close() == 0;
}

}  // namespace tessel
