// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessel {

/// File positions and lengths.
using FilePos = int64_t;

/// Open modes; combine with |.
inline constexpr int kOpenRead = 0x01;
inline constexpr int kOpenWrite = 0x02;
inline constexpr int kOpenReadWrite = kOpenRead | kOpenWrite;
inline constexpr int kOpenCreate = 0x04;    ///< create when missing (0600)
inline constexpr int kOpenTruncate = 0x08;  ///< empty the file
inline constexpr int kOpenAppend = 0x10;    ///< position at the end once, right after opening

/// Seek origins.
inline constexpr int kSeekStart = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

/// Result conventions.
inline constexpr int kFileError = -1;      ///< any failure (already reported when the report flag is set)
inline constexpr int kFileOk = 0;          ///< Open, Close, Flush, Delete, and Rename in place
inline constexpr int kFileDone = 1;        ///< Read got every byte, HuntNewline found one, Copy and BlockMove done
inline constexpr int kFileEnd = 0;         ///< Read, ReadLine, HuntNewline and BlockMove met the end of the file
inline constexpr int kRenamedByCopy = 1;   ///< Rename had to copy across file systems
/// The buffer size of almost every use.
inline constexpr int kFileBufferSize = 4096;
/// The buffer size of files written in bulk (the mailbox a message is stored into, attachment files): few and
/// large system calls.
inline constexpr int kBulkBufferSize = 256 * 1024;
/// No open file.
inline constexpr int kNoHandle = -1;

/// A failure to inject into every write of every BufferedFile: the first allowBytes bytes are written, then each
/// write fails with errorNumber (ENOSPC by default), as on a full disk.
struct WriteFault {
  FilePos allowBytes = 0;
  int errorNumber = 28;
};

/// A file read and written through one buffer, with line reading, block moves inside a file or into another, and
/// a uniform report of every failure naming the operation and the system's cause.
class BufferedFile {
 public:
  /// Allocates its own buffer.
  explicit BufferedFile(int bufferSize = kFileBufferSize, bool report = true);
  /// Uses the caller's buffer, which must outlive the object.
  BufferedFile(char* buffer, int bufferSize, bool report);
  /// Closes the file when open (with a final Flush).
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  /// Opens name with the kOpen* mode bits: 0 or above on success, negative on failure.
  int Open(std::string_view name, int mode);
  /// 0, or -1 when the final Flush or the close failed; the file is closed in any case.
  int Close();
  /// Writes the pending bytes and empties the buffer in both directions: 0 or -1.
  int Flush();
  /// Flush, then position the file: the new position, negative on failure.
  FilePos Seek(FilePos offset, int origin = kSeekStart);
  /// 1 when all count bytes were copied, 0 when the file ended first, negative on a read error.
  int Read(char* destination, FilePos count);
  /// Copies one line (CR and LF stored as 0 bytes) or limit bytes: the bytes consumed, 0 at the end, -1 on error.
  FilePos ReadLine(char* destination, FilePos limit);
  /// Appends the bytes up to and including the next `delimiter` (all the rest when the file ends first) to
  /// `line`: the number of bytes appended, 0 at the end of the file, -1 on a read error.
  FilePos ReadThrough(char delimiter, std::string& line);
  /// Bytes accepted, -1 on a write error; a negative length writes the 0-terminated text; null writes nothing.
  FilePos Write(const char* text, FilePos length = -1);
  /// Write of a string.
  FilePos Write(std::string_view text) { return Write(text.data(), static_cast<FilePos>(text.size())); }
  /// Writes the pending bytes, then `length` bytes straight to the file without copying them into the buffer
  /// (for blocks of a buffer's size or more): length, or -1 on a write error.
  FilePos WriteThrough(const char* data, FilePos length);
  /// Reads up to `length` bytes at `offset` straight from the file, leaving the file position and the buffer
  /// alone (flush first when the buffer may hold those bytes); the count read, 0 at the end of the file,
  /// negative on an error. Nothing is reported: the caller names the operation.
  ssize_t ReadAt(FilePos offset, char* into, std::size_t length) const;
  /// Writes all `length` bytes at `offset` the same way; false on an error, not reported.
  bool WriteAt(FilePos offset, const char* data, FilePos length);
  /// Writes CR LF unless the last pending byte is LF: 1 or the result of the write.
  FilePos EnsureLineEnd();
  /// Flush, Seek(position) and make the file end there: 0 or negative.
  int Truncate(FilePos position);
  /// From offset, finds the next line feed: 1 found (position just after it, the LF is the next byte Read gives),
  /// 0 at the end, negative on error.
  int HuntNewline(FilePos offset, FilePos& position);
  /// Copies bytes start..end (both included) to destination + 1 onwards, from the end backwards so that ranges may
  /// overlap when moving towards the end: 1 or -1. end < start copies nothing.
  int Copy(FilePos start, FilePos end, FilePos destination);
  /// Seek(offset) and append length bytes to targetHandle's current position: 1, 0 at the end of this file, or -1.
  /// The handle of another BufferedFile goes through the overload below, which keeps that file's position right.
  int BlockMove(FilePos offset, FilePos length, int targetHandle);
  /// BlockMove into another open BufferedFile (flushed first).
  int BlockMove(FilePos offset, FilePos length, BufferedFile& target);
  /// Closes when open and deletes by name: 0 or negative; a failure is always reported.
  int Delete();
  /// Closes and renames to newName (replace: an existing target is replaced, else the rename fails):
  /// 0 renamed, 1 copied across file systems, negative on failure.
  int Rename(std::string_view newName, bool replace);

  /// The open handle, or -1.
  int Handle() const { return handle_; }
  bool IsOpen() const { return handle_ != kNoHandle; }
  /// The name as opened.
  const std::string& Name() const { return name_; }
  /// The position of the next byte read or written (the system position plus the buffer count).
  FilePos Tell() const;
  /// The file's size including pending bytes, negative on failure.
  FilePos Size();
  /// The buffer state: pending written bytes (> 0) or unread bytes (< 0 by its magnitude), 0 when empty.
  int Count() const { return count_; }
  /// Writes the file's data to the disk (fsync after Flush): 0 or -1.
  int Sync();
  bool Reports() const { return report_; }
  void SetReports(bool report) { report_ = report; }

  /// Reports a failure of operation (a word such as "Write") with the cause of errno.
  void ReportFileError(std::string_view operation);

  /// Test only: makes all writes fail after some bytes (nullopt removes the fault).
  static void SetWriteFaultForTest(std::optional<WriteFault> fault);

 private:
  int FillBuffer(int capacity);
  /// The system position moved by `bytes` through a read or write that succeeded.
  void Advanced(FilePos bytes) {
    if (systemPos_ >= 0) systemPos_ += bytes;
  }
  FilePos WriteAll(const char* data, FilePos length);
  void ReportOpenFailure(int mode);
  void ReportText(const std::string& message, int errorNumber);

  std::unique_ptr<char[]> ownBuffer_;
  char* buffer_ = nullptr;
  int bufferSize_ = 0;
  int pos_ = 0;
  int count_ = 0;
  int handle_ = kNoHandle;
  // The system's position of the handle, so that Tell needs no system call; negative when it must be asked
  // (after a failure or a raw system call whose effect on it is not followed).
  mutable FilePos systemPos_ = -1;
  std::string name_;
  bool report_ = true;
};

/// The cause text of a system error number ("Disk full." for ENOSPC); empty for numbers without one.
std::string FileErrorCause(int errorNumber);

}  // namespace tessel
