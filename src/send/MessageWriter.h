// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "send/SmtpDataWriter.h"
#include "send/ThreadIds.h"

namespace tessel {

/// What the writer needs of one outgoing message (the Bcc field is never written, so it is not here).
struct OutgoingMessage {
  std::string to;
  std::string from;
  std::string subject;
  std::string cc;
  std::string attachments;  ///< full paths, each followed by ";"
  std::string body;
  int priority = 3;
  uint16_t options = 0;     ///< the summary's option word
  int32_t seconds = 0;      ///< the sending time: the Date header and the boundary's number
  bool passwordKnown = false;  ///< a POP password is known, so X-Sender is not marked unverified
  ThreadIds thread;         ///< Message-ID, and for a reply In-Reply-To and References
};

/// Input bytes of the body passed to the quoted-printable encoder at once when lines are not wrapped.
inline constexpr std::size_t kBodyEncodeChunk = 682;

/// The "Date:" line (without CR LF) for a time, 0 meaning now; empty when no time was given and the time zone
/// is unknown. With a known zone the offset follows, as in "-0800" (RFC 5322 section 3.3).
std::string MakeDateHeader(int32_t seconds);

/// A text broken into lines as the body writer wraps them (WordWrapColumn, WordWrapMax), lines ending in CR LF.
std::string WrapText(std::string_view text);

/// The multipart boundary for a sending time, with its leading CR LF and "--".
std::string MakeBoundary(int32_t seconds);

/// Writes an outgoing message after DATA: the headers, the text part, the attachments, the signature.
/// Every byte goes through the data writer (dot-stuffing, line limit). The end of data is the caller's.
class MessageWriter {
 public:
  MessageWriter(SmtpDataWriter& out, uint16_t options);

  /// The whole message: 1, or -1 after the first failed write or attachment.
  int WriteMessage(const OutgoingMessage& message);

  /// The output routine; 1 or -1.
  int PutData(std::string_view text) { return out_.PutData(text); }
  /// The next text starts a line.
  void ResetLineState() { out_.ResetLineState(); }

  /// The body writer: word wrap, straight quotes, quoted-printable when `encode`. 1 or -1.
  int WriteBody(std::string_view text, bool encode);
  /// Content-Type (with charset) and, when needed, Content-Transfer-Encoding of a text part; `utf8` for text
  /// known to be UTF-8 without being given (a file's). 1 quoted-printable, 0 no encoding, -1 failure.
  int WriteTextPartHeader(std::string_view first, std::string_view second, bool forced, std::string_view type,
                          std::string_view subtype, bool utf8 = false);
  /// True when a text part holding these texts needs a transfer encoding.
  bool NeedsEncoding(std::string_view first, std::string_view second, bool forced) const;

  uint16_t Options() const { return options_; }

 private:
  int WriteHeaders(const OutgoingMessage& message, const std::string& boundary, bool multipart,
                   const std::string& signature, bool& encode);
  int WriteAttachments(std::string_view attachments, const std::string& boundary);
  int WriteWrapped(std::string_view text, bool encode);
  int WriteUnwrapped(std::string_view text, bool encode);
  std::string Straighten(std::string_view text) const;

  SmtpDataWriter& out_;
  uint16_t options_;
  bool fixCurlyQuotes_;
  int recipientWrap_;
};

}  // namespace tessel
