// SPDX-License-Identifier: MIT
#include "pop/MessageSplit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "pop/Intake.h"
#include "store/Summary.h"

namespace tessel {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The block through which the pieces move.
constexpr std::size_t kMoveBlockSize = 256 * 1024;

// The position just after the first line end at or after `at`; 0 when the file ends first, -1 on error.
// The file has been flushed: the search reads small blocks beside its buffer, which may be a large one.
FilePos LineEndFrom(BufferedFile& file, FilePos at) {
  char block[kFileBufferSize];
  for (FilePos offset = at - 1;;) {
    const ssize_t n = file.ReadAt(offset, block, sizeof block);
    if (n < 0) {
      if (file.Reports()) file.ReportFileError("HuntNewline");
      return -1;
    }
    if (n == 0) return 0;
    if (const void* lf = std::memchr(block, '\n', static_cast<std::size_t>(n)))
      return offset + (static_cast<const char*>(lf) - block) + 1;
    offset += n;
  }
}

// Reads [at, at + length) of the flushed file into `into`: false (reported as the copy's read) when the file
// fails or ends first.
bool ReadRange(BufferedFile& file, FilePos at, char* into, FilePos length) {
  for (FilePos got = 0; got < length;) {
    const ssize_t n = file.ReadAt(at + got, into + got, static_cast<std::size_t>(length - got));
    if (n <= 0) {
      if (n == 0) errno = EIO;
      if (file.Reports()) file.ReportFileError("Copy [read]");
      return false;
    }
    got += n;
  }
  return true;
}

bool WriteRange(BufferedFile& file, FilePos at, const char* from, FilePos length) {
  if (file.WriteAt(at, from, length)) return true;
  if (file.Reports()) file.ReportFileError("Copy [write]");
  return false;
}

// Moves [from, from + length) of the flushed file to `to`, towards its end (to > from), through `block`, from
// the last block to the first, so that an overlapping range is read before it is overwritten; a failure gets the
// copy's report.
bool MoveForward(BufferedFile& file, FilePos from, FilePos length, FilePos to, std::vector<char>& block) {
  const auto blockSize = static_cast<FilePos>(block.size());
  for (FilePos done = 0; done < length;) {
    const FilePos n = std::min(blockSize, length - done);
    const FilePos offset = length - done - n;
    if (!ReadRange(file, from + offset, block.data(), n) || !WriteRange(file, to + offset, block.data(), n)) return false;
    done += n;
  }
  return true;
}

}  // namespace

int SplitMessage(BufferedFile& file, FilePos start, FilePos headerEnd, FilePos end, const PieceVisitor& visit) {
  if (file.Flush() < 0) return -1;
  bool shortened = false;
  if (headerEnd - start > kPartLimit) {
    const FilePos cut = LineEndFrom(file, start + kShortHeaderLength);
    if (cut < 0) return -1;
    if (cut > 0 && cut < headerEnd) {
      headerEnd = cut;
      shortened = true;
    }
  }
  const FilePos headerLength = headerEnd - start;
  const FilePos bodyLength = end - headerEnd;
  if (headerLength >= kPartLimit || bodyLength <= 0) return file.Seek(end) < 0 ? -1 : 1;
  const FilePos room = kPartLimit - headerLength;
  const FilePos pieces = (bodyLength + room - 1) / room;
  const FilePos nominal = bodyLength / pieces;

  std::vector<FilePos> cuts{headerEnd};
  for (FilePos k = 1; k < pieces; ++k) {
    const FilePos cut = LineEndFrom(file, cuts.back() + nominal);
    if (cut < 0) return -1;
    if (cut == 0 || cut >= end) break;
    cuts.push_back(cut);
  }
  cuts.push_back(end);
  const int n = static_cast<int>(cuts.size()) - 1;
  if (n < 2) return file.Seek(end) < 0 ? -1 : 1;

  // Working from the last piece to the first, every byte moves only towards the end of the file, into room
  // that nothing still to be moved occupies. The header is read once. A piece that fits the block is put
  // together there, its copy of the header in front, and written with one call; a longer one (a line of
  // hundreds of kilobytes) moves through the block in parts, its header written after it.
  const FilePos copyLength = headerLength + (shortened ? static_cast<FilePos>(kLineEnd.size()) : 0);
  std::vector<char> header(static_cast<std::size_t>(headerLength));
  if (!ReadRange(file, start, header.data(), headerLength)) return -1;
  std::vector<char> block(kMoveBlockSize);
  const auto blockSize = static_cast<FilePos>(block.size());
  auto fits = [&](int k) {
    const auto at = static_cast<std::size_t>(k);
    return k == 1 ? cuts[1] - start <= blockSize : copyLength + cuts[at] - cuts[at - 1] <= blockSize;
  };
  bool visiting = static_cast<bool>(visit);
  for (int k = 1; visiting && k <= n; ++k) visiting = fits(k);
  for (int k = n; k >= 2; --k) {
    const FilePos bodyStart = cuts[static_cast<std::size_t>(k - 1)];
    const FilePos bodyEnd = cuts[static_cast<std::size_t>(k)];
    const FilePos newBodyStart = bodyStart + (k - 1) * copyLength;
    const FilePos copyStart = newBodyStart - copyLength;
    if (fits(k)) {
      const FilePos pieceLength = copyLength + bodyEnd - bodyStart;
      if (!ReadRange(file, bodyStart, block.data() + copyLength, bodyEnd - bodyStart)) return -1;
      std::memcpy(block.data(), header.data(), header.size());
      if (shortened) std::memcpy(block.data() + headerLength, kLineEnd.data(), kLineEnd.size());
      if (!WriteRange(file, copyStart, block.data(), pieceLength)) return -1;
      if (visiting && !visit(std::string_view(block.data(), static_cast<std::size_t>(pieceLength)), copyStart))
        return -1;
      continue;
    }
    if (!MoveForward(file, bodyStart, bodyEnd - bodyStart, newBodyStart, block)) return -1;
    if (!WriteRange(file, copyStart, header.data(), headerLength)) return -1;
    if (shortened && (file.Seek(copyStart + headerLength) < 0 || file.Write(kLineEnd) < 0 || file.Flush() < 0))
      return -1;
  }
  if (visiting) {
    const FilePos firstLength = cuts[1] - start;
    if (!ReadRange(file, start, block.data(), firstLength) ||
        !visit(std::string_view(block.data(), static_cast<std::size_t>(firstLength)), start))
      return -1;
  }
  if (file.Seek(end + (n - 1) * copyLength) < 0) return -1;
  return n;
}

std::string NumberedSubject(std::string_view subject, int i, int n) {
  const std::string digits = std::to_string(n);
  std::string number = std::to_string(i);
  if (number.size() < digits.size()) number.insert(0, digits.size() - number.size(), '0');
  const std::string suffix = " " + number + "/" + digits;
  const std::size_t limit = kSubjectSize - 1;
  std::string result(subject.substr(0, limit));
  if (result.size() + suffix.size() > limit) result.resize(limit > suffix.size() ? limit - suffix.size() : 0);
  return result + suffix;
}

}  // namespace tessel
