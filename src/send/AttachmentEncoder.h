// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel {

class MessageWriter;

/// How one attachment file goes out: its MIME type and its Macintosh type and creator.
struct AttachmentDescription {
  std::string type;        ///< e.g. "application" or "text"
  std::string subtype;     ///< e.g. "octet-stream" or "plain"
  std::string macType;     ///< 4 characters, or empty
  std::string macCreator;  ///< 4 characters, or empty
  bool utf8 = false;       ///< text with 8-bit bytes that is well-formed UTF-8
};

/// ExamineFile's verdicts (a BinHex text file gives its number of CR LF pairs plus 1 instead).
inline constexpr int kExamineUnreadable = -1;
inline constexpr int kExamineBinary = 0;
inline constexpr int kExamineText = 1;
inline constexpr int kExamineText8Bit = 2;

/// Input chunks fed to the encoders: 7-bit text through the copy encoder, and everything else.
inline constexpr std::size_t kCopyChunk = 2048;
inline constexpr std::size_t kEncodeChunk = 1024;
/// Longest line read from a text file for quoted-printable.
inline constexpr std::size_t kQpFileLine = 2047;

/// Writes one attachment as a body part after `boundary` (which starts with CR LF): MIME text, base64,
/// uuencode or BinHex as the writer's options and the file's contents say. 1, or -1 after a message.
int SendAttachment(MessageWriter& writer, std::string_view path, std::string_view boundary);
/// True when every file of an attachment list ("path; path") can be opened; else reports the first that cannot.
/// Checked before a transaction starts, so that a missing file fails its own message and not the session.
bool AttachmentsReadable(std::string_view attachments);

/// Decides text or binary from the outgoing type mapping and the file's bytes, filling `description`.
int ExamineFile(std::string_view path, AttachmentDescription& description, uint16_t options);

/// Writes the part's headers and the file's data through the matching encoder; `kind` is ExamineFile's verdict.
int WriteMimePart(MessageWriter& writer, std::string_view path, AttachmentDescription description, int kind);

/// Writes the part as application/mac-binhex40 with one BinHex 4.0 stream; `dataLength` is the data fork's
/// length as written (text files lose a byte for every CR LF pair).
int WriteBinHex(MessageWriter& writer, std::string_view path, const AttachmentDescription& description,
                bool isText, uint32_t dataLength);

/// The name part of an attachment path, made safe to stand inside a quoted header parameter.
std::string AttachmentFileName(std::string_view path);

}  // namespace tessel
