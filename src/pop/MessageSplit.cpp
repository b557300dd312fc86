// SPDX-License-Identifier: MIT
#include "pop/MessageSplit.h"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "pop/Intake.h"
#include "store/Summary.h"

namespace tessel {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The block through which the pieces move: several pieces at once, so that a long message takes few calls; no
// larger, so that it stays in the processor's cache between the read and the write.
constexpr std::size_t kMoveBlockSize = 256 * 1024;
// The most pieces one read fills.
constexpr std::size_t kMostPiecesPerRead = std::min<std::size_t>(IOV_MAX, 256);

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

// Reads the consecutive range of the flushed file from `at` into the places `parts` name, in order, with one
// call where it can; a failure gets the copy's report.
bool ReadInto(BufferedFile& file, FilePos at, const std::vector<iovec>& parts) {
  ssize_t n;
  do {
    n = ::preadv(file.Handle(), parts.data(), static_cast<int>(parts.size()), static_cast<off_t>(at));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (file.Reports()) file.ReportFileError("Copy [read]");
    return false;
  }
  // What a short read left is read part by part.
  auto done = static_cast<FilePos>(n);
  for (const iovec& part : parts) {
    const auto length = static_cast<FilePos>(part.iov_len);
    const FilePos got = std::min(done, length);
    if (got < length && !ReadRange(file, at + got, static_cast<char*>(part.iov_base) + got, length - got)) return false;
    done -= got;
    at += length;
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
  // that nothing still to be moved occupies. The header is read once. Pieces that fit the block are put
  // together there, each with its copy of the header in front, as many as fit, with one read and one write;
  // a longer piece (a line of a megabyte) moves through the block in parts, its header written after it.
  const FilePos copyLength = headerLength + (shortened ? static_cast<FilePos>(kLineEnd.size()) : 0);
  std::vector<char> header(static_cast<std::size_t>(headerLength));
  if (!ReadRange(file, start, header.data(), headerLength)) return -1;
  std::vector<char> block(kMoveBlockSize);
  const auto blockSize = static_cast<FilePos>(block.size());
  auto body = [&](int k) { return cuts[static_cast<std::size_t>(k)] - cuts[static_cast<std::size_t>(k - 1)]; };
  auto fits = [&](int k) { return k == 1 ? cuts[1] - start <= blockSize : copyLength + body(k) <= blockSize; };
  bool visiting = static_cast<bool>(visit);
  for (int k = 1; visiting && k <= n; ++k) visiting = fits(k);
  std::vector<iovec> parts;
  for (int last = n; last >= 2;) {
    if (!fits(last)) {
      const FilePos bodyStart = cuts[static_cast<std::size_t>(last - 1)];
      const FilePos newBodyStart = bodyStart + (last - 1) * copyLength;
      const FilePos copyStart = newBodyStart - copyLength;
      if (!MoveForward(file, bodyStart, body(last), newBodyStart, block)) return -1;
      if (!WriteRange(file, copyStart, header.data(), headerLength)) return -1;
      if (shortened && (file.Seek(copyStart + headerLength) < 0 || file.Write(kLineEnd) < 0 || file.Flush() < 0))
        return -1;
      --last;
      continue;
    }
    // Pieces first..last, laid out in the block as they will lie in the file.
    int first = last;
    FilePos length = copyLength + body(last);
    while (first > 2 && fits(first - 1) && length + copyLength + body(first - 1) <= blockSize &&
           static_cast<std::size_t>(last - first + 1) < kMostPiecesPerRead) {
      --first;
      length += copyLength + body(first);
    }
    parts.clear();
    std::vector<FilePos> places;
    FilePos place = 0;
    for (int k = first; k <= last; ++k) {
      std::memcpy(block.data() + place, header.data(), header.size());
      if (shortened) std::memcpy(block.data() + place + headerLength, kLineEnd.data(), kLineEnd.size());
      parts.push_back({block.data() + place + copyLength, static_cast<std::size_t>(body(k))});
      places.push_back(place);
      place += copyLength + body(k);
    }
    const FilePos from = cuts[static_cast<std::size_t>(first - 1)];
    const FilePos to = from + (first - 2) * copyLength;
    if (!ReadInto(file, from, parts) || !WriteRange(file, to, block.data(), length)) return -1;
    for (int k = last; visiting && k >= first; --k) {
      const FilePos at = places[static_cast<std::size_t>(k - first)];
      if (!visit(std::string_view(block.data() + at, static_cast<std::size_t>(copyLength + body(k))), to + at))
        return -1;
    }
    last = first - 1;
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
