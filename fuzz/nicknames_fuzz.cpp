// SPDX-License-Identifier: MIT
// The address book's text file and index together, as a user or a restored backup may leave them: opening them
// and loading every text must survive any bytes, never allocate past a fixed bound, and what is read, written and
// read again (through the index, and through a rebuild from the text) must be the same book.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "FuzzFiles.h"
#include "nicknames/NicknameFile.h"
#include "nicknames/NicknamesDoc.h"

namespace {

using tessel::fuzz::Require;

/// Address entries joined into one line as the file holds them: each run of line ends becomes one ",", a run at
/// the start is dropped.
std::string JoinedAddresses(std::string_view text) {
  std::string line;
  size_t i = 0;
  auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
  while (i < text.size() && lineEnd(text[i])) ++i;
  while (i < text.size()) {
    if (lineEnd(text[i])) {
      line.push_back(',');
      while (i < text.size() && lineEnd(text[i])) ++i;
    } else {
      line.push_back(text[i++]);
    }
  }
  return line;
}

/// The address text as what it means: the line it is written as, split and joined again until that no longer
/// changes it. Empty entries, the kind of line break between entries and the blanks before the first entry (the
/// value on a line starts after the blanks that follow the name) are not part of the book.
std::string CanonicalAddresses(std::string_view text) {
  // Each round can only shorten the line, so the rounds end.
  std::string line = JoinedAddresses(text);
  for (;;) {
    size_t start = line.find_first_not_of(" \t");
    std::string next = JoinedAddresses(tessel::AddressLinesFromList(start == std::string::npos ? "" : line.substr(start)));
    if (next == line) break;
    line = std::move(next);
  }
  return line;
}

/// Notes with every line break, CR LF or a lone CR or LF, as one LF, without the blanks they begin with. The byte
/// 3 is the file's line break in notes, so a note cannot hold one of its own.
std::string CanonicalNotes(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i] == '\x03' ? '\n' : text[i]);
    }
  }
  return out;
}

using Book = std::vector<std::tuple<std::string, std::string, std::string>>;

/// Opens the book afresh and loads every text while walking the list; none when a text cannot be loaded.
std::optional<Book> ReadBook() {
  tessel::CloseNicknames();
  tessel::LoadNicknames();
  tessel::NicknameFile& file = tessel::NicknamesDoc()->MainFile();
  if (file.incomplete()) return std::nullopt;
  Book book;
  for (const auto& n : file.nicknames()) {
    if (!tessel::LoadNicknameTexts(*n, file)) return std::nullopt;
    book.emplace_back(n->name, CanonicalAddresses(n->addresses), CanonicalNotes(n->notes));
  }
  return book;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tessel::fuzz::LimitAllocations(argc, argv, 64);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = tessel::fuzz::MailDir();
  tessel::fuzz::TheHost();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const bool indexIsCurrent = (input[0] & 1) == 0;
  input.remove_prefix(1);
  const std::string text = dir + "NNdbase.txt", index = dir + "NNdbase.toc";
  std::string_view textBytes = tessel::fuzz::TakePiece(input);
  tessel::fuzz::WriteBytes(text, textBytes);
  tessel::fuzz::WriteBytes(index, input);
  tessel::fuzz::SetTime(text, 0);
  tessel::fuzz::SetTime(index, indexIsCurrent ? 50 : -50);
  ::unlink((dir + "NNdbase.bak").c_str());
  ::unlink((dir + "RCPdbase.txt").c_str());

  std::optional<Book> first = ReadBook();
  if (first) {
    tessel::NicknameFile& file = tessel::NicknamesDoc()->MainFile();
    file.SetModified(true);
    if (tessel::NicknamesDoc()->Save()) {
      std::optional<Book> again = ReadBook();  // through the index just written
      Require(again.has_value() && *again == *first);
      ::unlink(index.c_str());
      std::optional<Book> rebuilt = ReadBook();  // from the text alone
      Require(rebuilt.has_value() && *rebuilt == *first);
      // Writing what was read back, again and again, keeps the same book (the bytes may still settle: a value
      // that begins with a blank loses it one write later).
      for (int round = 0; round < 2; ++round) {
        tessel::NicknamesDoc()->MainFile().SetModified(true);
        Require(tessel::NicknamesDoc()->Save());
        Require(ReadBook() == first);
      }
    }
  }
  tessel::CloseNicknames();
  return 0;
}
