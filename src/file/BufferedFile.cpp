// SPDX-License-Identifier: MIT
#include "file/BufferedFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/Dialogs.h"
#include "file/FileStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Puts one buffer in front of a file descriptor, serving reads and writes in turn, and adds
// positioned access, copying and renaming. The sign of count_ tells the buffer's use: above 0 it
// counts bytes waiting to be written, below 0 bytes read but not yet handed out. pos_ indexes the
// next unread byte, and systemPos_ remembers the kernel's file offset, or is -1 when unknown. Code
// that moves the descriptor directly must update or clear systemPos_, because Tell adds count_ to
// it.
constexpr mode_t kCreatedFileMode = 0600;
constexpr const char* kCopySuffix = ".partial";
constexpr FilePos kCopyBlockSize = 256 * 1024;

struct FaultState {
  bool active = false;
  FilePos allowed = 0;
  int errorNumber = ENOSPC;
};

FaultState& Fault() {
  static FaultState fault;
  return fault;
}

// Every write of this file's objects goes through here, so that a test can make the disk look full. A write at
// an offset (`at` 0 or more) leaves the file position where it is.
ssize_t SystemWrite(int fd, const char* data, size_t length, off_t at = -1) {
  FaultState& fault = Fault();
  if (fault.active) {
    if (fault.allowed <= 0) {
      errno = fault.errorNumber;
      return -1;
    }
    // Cutting the length imitates a disk that fills up midway: with 4 bytes allowed, a write of 10
    // stores 4 and the following call fails with errorNumber.
    length = std::min(length, static_cast<size_t>(fault.allowed));
  }
  ssize_t n;
  do {
    n = at < 0 ? ::write(fd, data, length) : ::pwrite(fd, data, length, at);
  } while (n < 0 && errno == EINTR);
  if (n > 0 && fault.active) fault.allowed -= n;
  return n;
}

// Writes everything or fails; a write that makes no progress counts as a failure.
bool WriteFully(int fd, const char* data, FilePos length, off_t at = -1) {
  while (length > 0) {
    ssize_t n = SystemWrite(fd, data, static_cast<size_t>(length), at);
    if (n <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the report.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    length -= n;
    if (at >= 0) at += n;
  }
  return true;
}

ssize_t SystemRead(int fd, char* data, size_t length) {
  ssize_t n;
  do {
    n = ::read(fd, data, length);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Moves a file without replacing an existing target.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Other errors go back to the caller with errno intact; Rename relies on seeing EXDEV here to
  // choose its copying path.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without the flag: a hard link fails on an existing target, as wanted.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  return ::unlink(from.c_str());
}

bool Exists(const std::string& path) {
  struct stat info{};
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

// Set while ReportText has its dialog open; a failure that happens meanwhile is not shown.
bool g_reporting = false;

}  // namespace

std::string FileErrorCause(int errorNumber) {
  // Linux numbers below 35 mean what the older run-time library's did; the two above it moved.
  int cause = -1;
  // The cause strings lie in errno order, so ENOSPC, 28 on Linux, loads the string at
  // FirstFileErrorCause + 28. A number with no string gives an empty text.
  if (errorNumber >= 0 && errorNumber <= ERANGE) cause = errorNumber;
  if (errorNumber == EDEADLK) cause = str::LastFileErrorCause - str::FirstFileErrorCause;
  if (errorNumber == EUCLEAN) cause = str::LastFileErrorCause - str::FirstFileErrorCause - 1;
  return cause < 0 ? std::string() : std::string(LoadString(str::FirstFileErrorCause + cause));
}

// Members are initialized in the order the class declares them, so ownBuffer_ has to be declared
// before buffer_, which takes its pointer. A size below 1 becomes 1, since a buffer without room
// could never be filled or emptied.
BufferedFile::BufferedFile(int bufferSize, bool report)
    : ownBuffer_(new char[std::max(bufferSize, 1)]),
      buffer_(ownBuffer_.get()),
      bufferSize_(std::max(bufferSize, 1)),
      report_(report) {}

// The caller keeps ownership of the buffer and must keep it alive as long as this object, whose
// destructor may still flush from it. A null buffer or a size below 1 is replaced by an owned one.
BufferedFile::BufferedFile(char* buffer, int bufferSize, bool report)
    : buffer_(buffer), bufferSize_(std::max(bufferSize, 1)), report_(report) {
  if (!buffer_ || bufferSize < 1) {
    ownBuffer_.reset(new char[bufferSize_]);
    buffer_ = ownBuffer_.get();
  }
}

BufferedFile::~BufferedFile() {
  if (IsOpen()) Close();
}

void BufferedFile::SetWriteFaultForTest(std::optional<WriteFault> fault) {
  Fault() = fault ? FaultState{true, fault->allowBytes, fault->errorNumber} : FaultState{};
}

int BufferedFile::Open(std::string_view name, int mode) {
  // Opening again closes the earlier file first, which also writes out its pending bytes.
  if (IsOpen()) Close();
  int flags = O_CLOEXEC;
  if ((mode & kOpenReadWrite) == kOpenReadWrite) {
    flags |= O_RDWR;
  } else if (mode & kOpenWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (mode & kOpenCreate) flags |= O_CREAT;
  if (mode & kOpenTruncate) flags |= O_TRUNC;
  std::string path(name);
  count_ = 0;
  pos_ = 0;
  int fd = ::open(path.c_str(), flags, kCreatedFileMode);
  // Append is a single seek to the end and not O_APPEND, so a later Seek can still move writing
  // elsewhere in the file.
  if (fd >= 0 && (mode & kOpenAppend) && ::lseek(fd, 0, SEEK_END) < 0) {
    // close may change errno, and the report below needs the cause of the failed seek.
    int saved = errno;
    ::close(fd);
    fd = -1;
    errno = saved;
  }
  if (fd < 0) {
    name_ = path;
    ReportOpenFailure(mode);
    return kFileError;
  }
  handle_ = fd;
  name_ = path;
  // After the seek to the end the offset is left unknown, and Tell asks the kernel when it is
  // first needed.
  systemPos_ = (mode & kOpenAppend) ? -1 : 0;
  return fd;
}

void BufferedFile::ReportOpenFailure(int mode) {
  if (!report_) return;
  int saved = errno;
  bool writing = ((mode & kOpenReadWrite) == kOpenWrite) || (mode & kOpenCreate);
  std::string message = FormatString(str::OpenFailed, name_, std::string(LoadString(writing ? str::OpenForWriting
                                                                                        : str::OpenForReading)));
  ReportText(message, saved);
}

void BufferedFile::ReportFileError(std::string_view operation) {
  int saved = errno;
  ReportText(FormatString(str::OperationFailed, std::string(operation)), saved);
}

void BufferedFile::ReportText(const std::string& message, int errorNumber) {
  // A report shown while another is open would stack dialogs from one failure.
  if (g_reporting) return;
  g_reporting = true;
  ErrorDialog(str::FileErrorReport, message, FileErrorCause(errorNumber), errorNumber);
  g_reporting = false;
  // The dialog may have changed errno; putting it back lets callers still see the cause.
  errno = errorNumber;
}

int BufferedFile::Close() {
  if (!IsOpen()) return kFileOk;
  // A failed flush does not stop the close: the descriptor is let go and the state reset in any
  // case, and the failure is only returned.
  int result = Flush();
  if (::close(handle_) != 0) result = kFileError;
  handle_ = kNoHandle;
  systemPos_ = -1;
  count_ = 0;
  pos_ = 0;
  return result;
}

int BufferedFile::Flush() {
  if (!IsOpen()) return count_ = 0, kFileOk;
  if (count_ > 0) {
    bool ok = WriteFully(handle_, buffer_, count_);
    // A failed write may have stored part of the buffer, so the offset is unknown afterwards. The
    // pending bytes are dropped either way, and a later Flush does not try them again.
    if (ok) Advanced(count_);
    else systemPos_ = -1;
    count_ = 0;
    pos_ = 0;
    if (!ok) {
      if (report_) ReportFileError("Flush");
      return kFileError;
    }
  } else if (count_ < 0) {
    // Unread bytes go; the file position steps back so that it is where the reader stopped.
    const off_t back = ::lseek(handle_, count_, SEEK_CUR);
    systemPos_ = back < 0 ? -1 : back;
    count_ = 0;
    pos_ = 0;
  }
  return kFileOk;
}

FilePos BufferedFile::Seek(FilePos offset, int origin) {
  // Flushing first also gives back unread bytes, so a seek from the current position counts from
  // where the reader stopped. With 100 bytes buffered and 10 consumed, Flush returns to 10 and a
  // relative seek of 5 lands on 15.
  if (Flush() < 0) return kFileError;
  int whence = origin == kSeekEnd ? SEEK_END : (origin == kSeekCurrent ? SEEK_CUR : SEEK_SET);
  off_t result = IsOpen() ? ::lseek(handle_, offset, whence) : (errno = EBADF, -1);
  systemPos_ = result < 0 ? -1 : result;
  if (result < 0) {
    if (report_) ReportFileError("Seek");
    return kFileError;
  }
  return result;
}

FilePos BufferedFile::Tell() const {
  if (!IsOpen()) return kFileError;
  if (systemPos_ < 0) {
    const off_t system = ::lseek(handle_, 0, SEEK_CUR);
    if (system < 0) return kFileError;
    systemPos_ = system;
  }
  // One sum serves both directions: offset 100 with 90 unread bytes gives 10, and offset 100 with
  // 20 bytes waiting to be written gives 120.
  return systemPos_ + count_;
}

FilePos BufferedFile::Size() {
  if (!IsOpen()) return kFileError;
  struct stat info{};
  if (::fstat(handle_, &info) != 0) return kFileError;
  // Pending bytes are not in st_size yet; when they reach past the end of the file, Tell gives the
  // larger figure.
  return std::max<FilePos>(info.st_size, Tell());
}

// Flush hands the buffer to the kernel and fsync then waits for the device; a file that is not
// open is a failure here, though Flush alone accepts it.
int BufferedFile::Sync() {
  if (Flush() < 0) return kFileError;
  return IsOpen() && ::fsync(handle_) == 0 ? kFileOk : kFileError;
}

int BufferedFile::FillBuffer(int capacity) {
  // Pending output shares this buffer and would be overwritten by the read.
  if (count_ > 0 && Flush() < 0) return kFileError;
  if (!IsOpen()) {
    errno = EBADF;
    return kFileError;
  }
  ssize_t n = SystemRead(handle_, buffer_, static_cast<size_t>(std::max(capacity, 1)));
  if (n < 0) {
    systemPos_ = -1;
    return kFileError;
  }
  Advanced(n);
  pos_ = 0;
  // Stored as a negative count, which marks the bytes as unread. At the end of the file it is 0,
  // so the next read asks the kernel again.
  count_ = -static_cast<int>(n);
  return static_cast<int>(n);
}

int BufferedFile::Read(char* destination, FilePos count) {
  while (count > 0) {
    // Zero means everything was handed out and a positive count means pending output; FillBuffer
    // deals with both.
    if (count_ >= 0) {
      int n = FillBuffer(bufferSize_);
      if (n < 0) {
        if (report_) ReportFileError("Read");
        return kFileError;
      }
      // Bytes copied before the end was met stay in destination, but the result does not tell how
      // many there were.
      if (n == 0) return kFileEnd;
    }
    FilePos n = std::min<FilePos>(-count_, count);
    std::memcpy(destination, buffer_ + pos_, static_cast<size_t>(n));
    destination += n;
    count -= n;
    pos_ += static_cast<int>(n);
    count_ += static_cast<int>(n);
  }
  return kFileDone;
}

// Returns the bytes consumed, line end included: "ab\r\n" gives 4 and stores a, b and two zero
// bytes. A line that reaches limit before its line feed gets no terminator, and the next call
// continues it. 0 means the end of the file, or a limit of 0 or less.
FilePos BufferedFile::ReadLine(char* destination, FilePos limit) {
  if (limit <= 0) return 0;
  FilePos consumed = 0;
  while (consumed < limit) {
    if (count_ >= 0) {
      int n = FillBuffer(bufferSize_ > 1 ? bufferSize_ - 1 : 1);
      if (n < 0) {
        if (report_) ReportFileError("ReadLine");
        return kFileError;
      }
      if (n == 0) {
        destination[consumed] = '\0';
        return consumed;
      }
    }
    char c = buffer_[pos_++];
    ++count_;
    destination[consumed++] = (c == '\r' || c == '\n') ? '\0' : c;
    if (c == '\n') break;
  }
  return consumed;
}

// Appends to line without clearing it and includes the delimiter. A last line without one is
// returned as it stands, and the next call returns 0. After a read error, line keeps what was
// already appended.
FilePos BufferedFile::ReadThrough(char delimiter, std::string& line) {
  FilePos appended = 0;
  for (;;) {
    if (count_ >= 0) {
      int n = FillBuffer(bufferSize_);
      if (n < 0) {
        if (report_) ReportFileError("Read");
        return kFileError;
      }
      if (n == 0) return appended;
    }
    const char* start = buffer_ + pos_;
    const auto available = static_cast<std::size_t>(-count_);
    const void* found = std::memchr(start, delimiter, available);
    const std::size_t n = found ? static_cast<std::size_t>(static_cast<const char*>(found) - start) + 1 : available;
    line.append(start, n);
    pos_ += static_cast<int>(n);
    count_ += static_cast<int>(n);
    appended += static_cast<FilePos>(n);
    if (found) return appended;
  }
}

FilePos BufferedFile::WriteAll(const char* data, FilePos length) {
  // Gives back unread bytes, so that writing starts where the reader stopped and not at the end of
  // the block read ahead.
  if (count_ < 0) Flush();
  FilePos accepted = 0;
  while (accepted < length) {
    FilePos room = bufferSize_ - count_;
    FilePos n = std::min(room, length - accepted);
    std::memcpy(buffer_ + count_, data + accepted, static_cast<size_t>(n));
    count_ += static_cast<int>(n);
    accepted += n;
    // The buffer goes out as soon as it is full, so there is room on each pass. With a buffer of
    // 4, writing 10 bytes sends two blocks and leaves 2 pending until the next Flush.
    if (count_ == bufferSize_) {
      bool ok = IsOpen() ? WriteFully(handle_, buffer_, count_) : (errno = EBADF, false);
      if (ok) Advanced(count_);
      else systemPos_ = -1;
      count_ = 0;
      if (!ok) {
        if (report_) ReportFileError("Write");
        return kFileError;
      }
    }
  }
  return accepted;
}

FilePos BufferedFile::Write(const char* text, FilePos length) {
  if (!text) return 0;
  if (!IsOpen()) {
    errno = EBADF;
    if (report_) ReportFileError("Write");
    return kFileError;
  }
  // A negative length means that text ends with a zero byte and is measured here.
  if (length < 0) length = static_cast<FilePos>(std::strlen(text));
  return WriteAll(text, length);
}

FilePos BufferedFile::WriteThrough(const char* data, FilePos length) {
  if (!IsOpen()) {
    errno = EBADF;
    if (report_) ReportFileError("Write");
    return kFileError;
  }
  // Earlier buffered bytes have to reach the file first, or they would land after this data.
  if (Flush() < 0) return kFileError;
  if (!WriteFully(handle_, data, length)) {
    systemPos_ = -1;
    if (report_) ReportFileError("Write");
    return kFileError;
  }
  Advanced(length);
  return length;
}

// Reads without moving the file offset or touching the buffer, so bytes still waiting to be
// written are not seen. It may return fewer bytes than asked for, and 0 at the end of the file.
ssize_t BufferedFile::ReadAt(FilePos offset, char* into, std::size_t length) const {
  if (!IsOpen()) return errno = EBADF, -1;
  ssize_t n;
  do {
    n = ::pread(handle_, into, length, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

// pwrite leaves the file offset alone, so systemPos_ stays valid; a block already read into the
// buffer does not show the change.
bool BufferedFile::WriteAt(FilePos offset, const char* data, FilePos length) {
  if (!IsOpen()) return errno = EBADF, false;
  return WriteFully(handle_, data, length, static_cast<off_t>(offset));
}

FilePos BufferedFile::EnsureLineEnd() {
  if (count_ > 0 && buffer_[count_ - 1] == '\n') return 1;
  return Write("\r\n", 2);
}

int BufferedFile::Truncate(FilePos position) {
  // The seek writes pending bytes out first, so the size compared below includes them, and it
  // leaves the file position at the cut.
  if (Seek(position) < 0) return kFileError;
  // A file that already ends there is left alone: on some file systems a truncation costs a journal entry even
  // when it changes nothing, and the intake truncates after every message.
  struct stat info {};
  if (::fstat(handle_, &info) == 0 && info.st_size == position) return kFileOk;
  if (::ftruncate(handle_, position) != 0) {
    if (report_) ReportFileError("Truncate");
    return kFileError;
  }
  return kFileOk;
}

int BufferedFile::HuntNewline(FilePos offset, FilePos& position) {
  if (Seek(offset) < 0) return kFileError;
  position = offset;
  for (;;) {
    if (count_ >= 0) {
      int n = FillBuffer(bufferSize_);
      if (n < 0) {
        if (report_) ReportFileError("HuntNewline");
        return kFileError;
      }
      if (n == 0) return kFileEnd;
    }
    // The line feed stays the next byte to read.
    const char* start = buffer_ + pos_;
    const auto available = static_cast<std::size_t>(-count_);
    if (const void* found = std::memchr(start, '\n', available)) {
      const auto skipped = static_cast<int>(static_cast<const char*>(found) - start);
      pos_ += skipped;
      count_ += skipped;
      // position counts the line feed although it is still unread: from offset 0, "ab\n" gives 3
      // while Tell gives 2.
      position += skipped + 1;
      return kFileDone;
    }
    pos_ += static_cast<int>(available);
    count_ += static_cast<int>(available);
    position += static_cast<FilePos>(available);
  }
}

int BufferedFile::Copy(FilePos start, FilePos end, FilePos destination) {
  if (end < start) return kFileDone;
  // end is the last byte of the range and belongs to it, so start 0 and end 9 make 10 bytes.
  FilePos remaining = end - start + 1;
  FilePos sourceEnd = end;
  FilePos targetEnd = destination + remaining;
  // A long range goes through a block of its own: four system calls per 4 KB would cost more than the copying.
  // Moving backwards block by block stays safe for overlapping ranges whatever the block size.
  std::unique_ptr<char[]> block;
  // The Seek in the loop empties the object's buffer before the first read, so a short range can
  // use it as scratch space.
  char* through = buffer_;
  FilePos blockSize = bufferSize_;
  if (remaining > bufferSize_) {
    blockSize = std::min<FilePos>(remaining, kCopyBlockSize);
    block.reset(new char[static_cast<std::size_t>(blockSize)]);
    through = block.get();
  }
  while (remaining > 0) {
    FilePos n = std::min<FilePos>(remaining, blockSize);
    if (Seek(sourceEnd - n + 1) < 0) return kFileError;
    // The reads and writes below move the descriptor without keeping count, so the offset Seek has
    // just noted would soon be wrong.
    systemPos_ = -1;
    FilePos got = 0;
    while (got < n) {
      ssize_t r = SystemRead(handle_, through + got, static_cast<size_t>(n - got));
      if (r <= 0) {
        // The range reaches past the end of the file; read sets no errno for that, so EIO stands
        // in.
        if (r == 0) errno = EIO;
        if (report_) ReportFileError("Copy [read]");
        return kFileError;
      }
      got += r;
    }
    if (::lseek(handle_, targetEnd - n + 1, SEEK_SET) < 0) {
      if (report_) ReportFileError("Copy [lseek]");
      return kFileError;
    }
    if (!WriteFully(handle_, through, n)) {
      if (report_) ReportFileError("Copy [write]");
      return kFileError;
    }
    remaining -= n;
    sourceEnd -= n;
    targetEnd -= n;
  }
  return kFileDone;
}

// Writes straight to targetHandle at its own current offset. If the source ends early the result
// is kFileEnd, and the bytes moved until then stay in the target.
int BufferedFile::BlockMove(FilePos offset, FilePos length, int targetHandle) {
  if (Seek(offset) < 0) return kFileError;
  while (length > 0) {
    if (count_ >= 0) {
      int n = FillBuffer(bufferSize_);
      if (n < 0) {
        if (report_) ReportFileError("BlockMove [read]");
        return kFileError;
      }
      if (n == 0) return kFileEnd;
    }
    FilePos n = std::min<FilePos>(-count_, length);
    if (!WriteFully(targetHandle, buffer_ + pos_, n)) {
      if (report_) ReportFileError("BlockMove [write]");
      return kFileError;
    }
    pos_ += static_cast<int>(n);
    count_ += static_cast<int>(n);
    length -= n;
  }
  return kFileDone;
}

int BufferedFile::BlockMove(FilePos offset, FilePos length, BufferedFile& target) {
  // The target's pending bytes belong before the moved ones, so they are written first.
  if (target.Flush() < 0) return kFileError;
  const int result = BlockMove(offset, length, target.Handle());
  // The writes went through the bare handle, so the target can no longer know its offset.
  target.systemPos_ = -1;
  return result;
}

int BufferedFile::Delete() {
  if (IsOpen()) Close();
  if (::unlink(name_.c_str()) != 0) {
    int saved = errno;
    ReportText(FormatString(str::DeleteFailed, name_), saved);
    return kFileError;
  }
  return kFileOk;
}

// The file is closed first and stays closed after a successful rename. When the target lies on
// another file system rename cannot work, and the file is copied instead, which kRenamedByCopy
// tells the caller.
int BufferedFile::Rename(std::string_view newName, bool replace) {
  if (IsOpen() && Close() < 0) return kFileError;
  std::string target(newName);
  int result = replace ? ::rename(name_.c_str(), target.c_str()) : RenameNoReplace(name_, target);
  if (result == 0) {
    name_ = target;
    return kFileOk;
  }
  // Without replace, an existing target is refused before any copying starts; RenameNoReplace
  // checks again at the end for one that appeared meanwhile.
  if (errno != EXDEV || (!replace && Exists(target))) {
    if (errno == EXDEV) errno = EEXIST;
    if (report_) ReportText(FormatString(str::RenameFailed, name_, target), errno);
    return kFileError;
  }
  // Another file system: copy beside the target, move the copy into place, then remove the source.
  std::string partial = target + kCopySuffix;
  // One byte of buffer is enough, because BlockMove writes from this object's buffer directly to
  // the copy's handle.
  BufferedFile copy(1, true);
  bool ok = copy.Open(partial, kOpenWrite | kOpenCreate | kOpenTruncate) >= 0 && Open(name_, kOpenRead) >= 0;
  FilePos size = ok ? Size() : -1;
  // The copy is synced before it gets its final name and the source is removed, so a crash does
  // not leave the only version unwritten.
  ok = ok && size >= 0 && BlockMove(0, size, copy) == kFileDone && copy.Sync() == kFileOk;
  // Close stands on the left so that it also runs when an earlier step has failed.
  ok = copy.Close() == kFileOk && ok;
  if (ok) {
    int moved = replace ? ::rename(partial.c_str(), target.c_str()) : RenameNoReplace(partial, target);
    if (moved != 0) {
      if (report_) ReportText(FormatString(str::RenameFailed, name_, target), errno);
      ok = false;
    }
  }
  if (!ok) {
    ::unlink(partial.c_str());
    Close();
    return kFileError;
  }
  // The copy is in place; a source that cannot be removed is reported by Delete, but the move itself happened.
  Delete();
  // Set only after Delete, which unlinks whatever name_ holds and would otherwise remove the new
  // file.
  name_ = target;
  return kRenamedByCopy;
}

}  // namespace tessel
