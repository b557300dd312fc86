// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tessel {

class BufferedFile;

/// Most characters kept on each side of the dot of a short file name.
inline constexpr std::size_t kShortNamePartLimit = 8;

/// A short file name from any proposed name (the sender's, the subject): cut at the first CR or LF, only the
/// characters 33-127 outside " \t\r\n\".*+,/:;<=>?[\\]|" kept, at most 8 of them before the last "." and 8 after
/// it. A name with nothing kept before the dot is "Untitled" there, so no name can be hidden, empty, "." or "..".
std::string MakeShortFileName(std::string_view proposedName);

/// Longest file name Linux file systems take, in bytes.
inline constexpr std::size_t kLongNameLimit = 255;
/// The folder inside the mail directory that attachments go to when no directory is set.
inline constexpr std::string_view kAttachFolder = "Attach";

/// A full file name from any proposed name (UTF-8): cut at the first CR or LF, without "/", NUL, control
/// characters and leading dots or blanks, at most kLongNameLimit bytes (cut at a character, the extension
/// kept); "Untitled" when nothing is left.
std::string MakeLongFileName(std::string_view proposedName);

/// The file name for a proposed name: the short form when the ShortAttachmentNames setting is on, else the
/// full one.
std::string MakeAttachmentFileName(std::string_view proposedName);

/// NumberedFileName for a full name: "report.pdf" gives "report1.pdf", within kLongNameLimit bytes.
std::string NumberedLongFileName(std::string_view name, int i);

/// The name tried for the i-th retry (i >= 1) when `name` already exists: "a.txt" gives "a1.txt", and
/// "abcdefgh.txt" with i = 10 gives "abcdef10.txt".
std::string NumberedFileName(std::string_view name, int i);

/// The directory attachments go to: `AutoReceiveAttachmentsDirectory`, or when it is empty the folder
/// "Attach" in the mail directory (made readable by the user only when missing); without a trailing "/".
std::string AttachmentDirectory();

/// An attachment file being written: created new (never over an existing file), readable by the user only,
/// written through a buffer of kBulkBufferSize bytes.
class AttachmentFile {
 public:
  ~AttachmentFile();
  AttachmentFile(const AttachmentFile&) = delete;
  AttachmentFile& operator=(const AttachmentFile&) = delete;

  /// The file's full path.
  const std::string& path() const { return path_; }
  /// The file name without the directory.
  std::string name() const;
  /// Appends bytes; false on a write error (reported once).
  bool Write(std::string_view bytes);
  /// Writes out the buffer and closes; false on a write error (reported once).
  bool Close();
  /// Closes and deletes the file.
  void Remove();
  /// Bytes written so far.
  int64_t size() const { return size_; }

 private:
  friend std::unique_ptr<AttachmentFile> CreateAttachmentFile(std::string_view, std::string_view);
  AttachmentFile();

  std::unique_ptr<BufferedFile> file_;
  std::string path_;
  std::string directory_;  // with its trailing "/"
  std::string plainName_;  // the name without a number
  int number_ = 0;         // the number NumberedFileName gave, 0 for the plain name
  int64_t size_ = 0;
  bool failed_ = false;
};

/// Creates a new file in `directory` under MakeAttachmentFileName of the proposed name, numbered as
/// NumberedFileName (NumberedLongFileName for full names) says while the name is taken. The file is made with O_CREAT | O_EXCL and mode 0600, so an existing file or a
/// link is never written through. nullptr when no file could be created.
std::unique_ptr<AttachmentFile> CreateAttachmentFile(std::string_view directory, std::string_view proposedName);

/// Opens the file for an attachment in the attachment directory. When that directory does not exist or cannot
/// be written to, shows "Directory %s does not exist or can't be written to." and returns nullptr.
std::unique_ptr<AttachmentFile> OpenAttachmentFile(std::string_view proposedName);

/// The text of the line that stands in the message for a saved attachment, with its CR LF.
std::string AttachmentLineText(std::string_view path);

/// Writes the "Attachment Converted: " line for a file into the mailbox file and remembers where it begins.
/// 1, or -1 on a write error (reported by the file).
int WriteAttachmentLine(BufferedFile& mail, std::string_view path, int32_t& attachmentLinePosition);

}  // namespace tessel
