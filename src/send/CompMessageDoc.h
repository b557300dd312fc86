// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "send/OptionFlags.h"
#include "send/ThreadIds.h"
#include "store/Summary.h"

namespace tessel {

class CTocDoc;

/// The six header fields of a composition, in their fixed order.
enum class HeaderField : int { To = 0, From = 1, Subject = 2, Cc = 3, Bcc = 4, Attachments = 5 };
inline constexpr int kNumHeaders = 6;

/// The label of a header field: "To:", "From:", "Subject:", "Cc:", "Bcc:", "X-Attachments:".
std::string_view HeaderLabel(HeaderField field);
/// The field whose label starts with `name` (the text before a colon), compared without regard to case.
std::optional<HeaderField> FieldOfLabel(std::string_view name);

/// The composition window as the document sees it: while it exists its edit fields are the live copy.
class CompositionWindow {
 public:
  virtual ~CompositionWindow() = default;
  virtual std::string GetHeader(HeaderField field) const = 0;
  virtual void SetHeader(HeaderField field, std::string_view text) = 0;
  virtual std::string GetBody() const = 0;
  virtual void SetBody(std::string_view text) = 0;
  /// The toolbar's priority list, signature and encoding lists and toggle buttons.
  virtual ToolbarState GetToolbar() const = 0;
  virtual void SetToolbar(const ToolbarState& state) = 0;
  virtual void SetTitle(std::string_view title) = 0;
  /// Closes the window without asking to save.
  virtual void Close() = 0;
};

/// An outgoing message: six header texts and a body, with its summary in the Out mailbox.
class CCompMessageDoc : public MessageDocument {
 public:
  explicit CCompMessageDoc(CSummary* summary);
  ~CCompMessageDoc() override;
  CCompMessageDoc(const CCompMessageDoc&) = delete;
  CCompMessageDoc& operator=(const CCompMessageDoc&) = delete;

  /// The summary in the Out table of contents; nullptr once detached.
  CSummary* m_Sum;
  /// The message's Message-ID and, for a reply, the ids of the thread; stored with the copy in Out.
  ThreadIds m_Thread;

  /// A header text (from the window while one exists).
  std::string GetHeader(HeaderField field) const;
  void SetHeader(HeaderField field, std::string_view text);
  /// The body: lines end with CR LF.
  std::string GetBody() const;
  void SetBody(std::string_view text);

  bool IsModified() const { return m_Modified; }
  void SetModified(bool modified = true) { m_Modified = modified; }
  bool SavedOnce() const { return m_SavedOnce; }
  void SetSavedOnce(bool saved) { m_SavedOnce = saved; }

  /// The window that edits the document, if any (the user interface attaches and detaches it).
  CompositionWindow* Window() const { return m_Window; }
  void AttachWindow(CompositionWindow* window) { m_Window = window; }
  /// Copies the window's header fields and body into the document's own texts.
  void TakeWindowTexts();

  /// The document's save: SaveToOut without a file.
  bool OnSaveDocument();

  bool CanCloseFrame() override { return true; }
  void CloseDocument() override;
  void DetachSummary() override;

 private:
  std::array<std::string, kNumHeaders> m_Headers;
  std::string m_Body;
  bool m_Modified = false;
  bool m_SavedOnce = false;
  CompositionWindow* m_Window = nullptr;
};

/// The stored form of a composition in the Out mailbox: the separator line for `now`, the six header
/// lines, the thread's ids that are known ("Message-ID:", "In-Reply-To:", "References:"), an empty line and
/// the body (separator-like body lines quoted with ">").
std::string FormatStoredComposition(const std::array<std::string, kNumHeaders>& headers, std::string_view body,
                                    int64_t now, const ThreadIds& thread = {});
/// The six header values, the thread's ids and the body of a stored composition read back (the text after
/// the separator line).
struct StoredComposition {
  std::array<std::string, kNumHeaders> headers;
  ThreadIds thread;
  std::string body;
};
StoredComposition ParseStoredComposition(std::string_view text);

/// Texts of a new composition; absent ones stay empty (From: the user's return address).
struct CompositionTexts {
  std::optional<std::string> to, from, subject, cc, bcc, attachments, body;
  ThreadIds thread;  ///< a new Message-ID is made when it has none
};

/// A new composition document with its summary in the Out mailbox (status 5, default options); with
/// `openWindow` the host is asked to open its window. None when the Out mailbox cannot be opened.
CCompMessageDoc* NewComposition(const CompositionTexts& texts, bool openWindow = true);
/// Writes the document's current text as a new copy at the end of the Out mailbox file.
bool SaveToOut(CCompMessageDoc& doc);
/// Reads the document's texts back from its stored copy in the Out mailbox.
bool ReadFromOut(CCompMessageDoc& doc);

/// The whole text of a message without its separator line. Unlike the window's reading, it is never cut
/// short: what is sent or moved must be all of the message.
bool ReadWholeMessage(const CSummary& summary, std::string& text);
/// Appends an attachment path to the Attachments field: the path and ";", after one blank when not empty.
void AttachFile(CCompMessageDoc& doc, std::string_view path);

/// The open composition document of a summary, or a new one without a window read from the Out mailbox.
CCompMessageDoc* GetCompMessageDoc(CSummary& summary);
/// The open composition document of a summary, or nullptr.
CCompMessageDoc* FindCompMessageDoc(const CSummary& summary);
/// Discards a composition document (its window closed first).
void CloseCompMessageDoc(CCompMessageDoc* doc);
/// Discards every composition document (program exit; tests).
void CloseAllCompMessageDocs();

/// True when a text is empty or holds only spaces, tabs, CR and LF.
bool IsBlankText(std::string_view text);
/// Status 6 when To or Bcc holds a recipient, else 5.
int16_t RecipientStatus(const CCompMessageDoc& doc);

/// Saving as a text file: the six header lines first when `includeHeaders`, the body unwrapped when
/// `guessParagraphs`. Returns the text to write.
std::string CompositionAsText(const CCompMessageDoc& doc, bool includeHeaders, bool guessParagraphs);
/// Save As of a composition: CompositionAsText with the IncludeHeaders and GuessParagraphs settings, written
/// to `path` (created readable by the user only). False after a reported file error.
bool SaveCompositionAsText(const CCompMessageDoc& doc, const std::string& path);
/// Joins the lines of a body that were wrapped inside a paragraph.
std::string GuessParagraphs(std::string_view body);

/// Delete in the composition window: confirmed unless sent or EasyDelete; then saved and moved to the Trash.
/// A document never saved and unchanged is closed and its summary removed. True when it is gone.
bool DeleteComposition(CCompMessageDoc& doc);

}  // namespace tessel
