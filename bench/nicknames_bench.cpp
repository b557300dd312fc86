// SPDX-License-Identifier: MIT
// Opening a large address book through its index, and expanding a long recipient list through nested nicknames.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/Directories.h"
#include "nicknames/NicknameExpansion.h"
#include "nicknames/NicknamesDoc.h"
#include "nicknames/RecipientList.h"

namespace tessel {
namespace {

// Builds one temporary address book at first use and times two things on it: loading it when its
// index is already written, and expanding a list of 200 nested nicknames. Book() hands both
// benchmarks the same object, which also supplies the recipient list. The loaded nicknames are
// shared state, so each round closes them before loading again, and the destructor closes them
// before it deletes the directory.
constexpr int kBookSize = 20000;
constexpr int kRecipients = 200;

/// A mail directory holding an address book of kBookSize nicknames: kRecipients of them start a chain of three
/// levels (top_i -> mid_i -> leaf_i -> two addresses), the rest are plain.
class AddressBook {
 public:
  AddressBook() {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/tessel-nickbench-XXXXXX";
    dir_ = std::string(mkdtemp(pattern)) + "/";
    SetDirectoriesForTest(dir_, dir_, dir_);
    std::ofstream text(dir_ + "NNdbase.txt", std::ios::binary);
    for (int i = 0; i < kRecipients; ++i) {
      std::string n = std::to_string(i);
      text << "alias top" << n << " mid" << n << ", Top Person " << n << " <top" << n << "@example.com>\r\n";
      text << "alias mid" << n << " leaf" << n << "\r\n";
      text << "alias leaf" << n << " leaf" << n << "@example.com, \"Leaf, " << n << "\" <l" << n << "@example.com>\r\n";
    }
    // The chains took three nicknames each, 3 * 200 = 600, so counting from 600 to 19999 adds
    // 19400 and brings the book to 20000.
    for (int i = 3 * kRecipients; i < kBookSize; ++i)
      text << "alias person" << i << " Person Number " << i << " <person" << i << "@example.com>\r\n"
           << "note person" << i << " Met at the conference\x03Works on mail\r\n";
    // The buffered text has to reach the file before LoadNicknames reads it.
    text.close();
    LoadNicknames();  // writes the index
    CloseNicknames();
    for (int i = 0; i < kRecipients; ++i) recipients_ += (i ? ", top" : "top") + std::to_string(i);
  }
  ~AddressBook() {
    CloseNicknames();
    std::filesystem::remove_all(dir_);
  }
  const std::string& recipients() const { return recipients_; }

 private:
  std::string dir_;
  std::string recipients_;
};

AddressBook& Book() {
  static AddressBook book;
  return book;
}

void BM_OpenWithIndex(benchmark::State& state) {
  Book();
  size_t textsRead = 0;
  for (auto _ : state) {
    CloseNicknames();
    TheRecipientList() = RecipientList();
    LoadNicknames();
    benchmark::DoNotOptimize(NicknamesDoc()->MainFile().size());
  }
  // Counted after the timing, on the book the last round left open: a nickname counts if its
  // addresses or its notes are non-empty.
  for (const auto& n : NicknamesDoc()->MainFile().nicknames())
    if (!n->addresses.empty() || !n->notes.empty()) ++textsRead;
  state.counters["nicknames"] = static_cast<double>(NicknamesDoc()->MainFile().size());
  state.counters["texts_read"] = static_cast<double>(textsRead);
}
BENCHMARK(BM_OpenWithIndex)->Unit(benchmark::kMillisecond);

void BM_ExpandThreeLevels(benchmark::State& state) {
  const std::string& recipients = Book().recipients();
  size_t length = 0;
  for (auto _ : state) {
    // Reloading outside the timing gives each expansion a freshly opened book.
    state.PauseTiming();
    CloseNicknames();
    LoadNicknames();
    state.ResumeTiming();
    auto expanded = ExpandNicknames(recipients);
    length = expanded ? expanded->size() : 0;
    benchmark::DoNotOptimize(length);
  }
  state.counters["entries"] = kRecipients;
  state.counters["expanded_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_ExpandThreeLevels)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessel
