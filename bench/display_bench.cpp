// SPDX-License-Identifier: MIT
// Display conversion against the time to read what it converts: the visible fields (who, subject, date) of a
// 100,000-message mailbox window from its 218-byte summary records, and a 10 MB message from its mailbox file.
// Each conversion's "vs_read" counter is its time over the read's time in the same run; for the message also
// "vs_cold_read", over a read of the same file with its pages dropped from the page cache first.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mime/DisplayText.h"
#include "mime/VectorLevel.h"
#include "store/Summary.h"

namespace tessel {
namespace {

constexpr int kSummaries = 100000;
constexpr std::size_t kRecordSize = 218;
constexpr std::size_t kDateOffset = 18, kDateSize = 32, kWhoOffset = 50, kWhoSize = 64, kSubjectOffset = 114,
                      kSubjectSize = 64;
constexpr std::size_t kMessageSize = 10 * 1024 * 1024;

// Who and subject as today's mail stores them: mostly ASCII, some Latin-1 decoded at intake, encoded words in
// UTF-8, KOI8-R and ISO-2022-JP, raw UTF-8.
std::pair<std::string, std::string> Fields(int i) {
  switch (i % 10) {
    case 0:
      return {"=?utf-8?q?Jos=C3=A9_M=C3=BCller?=", "=?utf-8?q?Gr=C3=BC=C3=9Fe_=E2=80=94_Q4?= report " + std::to_string(i)};
    case 1:
      return {"Fran\xE7ois B\xE9rard", "R\xE9sum\xE9 of the meeting " + std::to_string(i)};
    case 2:
      return {"=?koi8-r?b?8NLJ18XUIM3J0g==?=", "=?koi8-r?b?8NLJ18XUIM3J0g==?= " + std::to_string(i)};
    case 3:
      return {"=?ISO-2022-JP?B?GyRCRnxLXDhsJE4lYSE8JWsbKEI=?=", "=?ISO-2022-JP?B?GyRCRnxLXDhsJE4lYSE8JWsbKEI=?="};
    case 4:
      return {"Gr\xC3\xBC\xC3\x9F" "e Team", "Caf\xC3\xA9 \xE2\x80\x94 raw UTF-8 " + std::to_string(i)};
    default:
      return {"Sender Number " + std::to_string(i % 500), "Report number " + std::to_string(i) + " about the figures"};
  }
}

void PutText(std::string& record, std::size_t offset, std::size_t size, const std::string& text) {
  std::memcpy(&record[offset], text.data(), std::min(text.size(), size - 1));
}

std::string TempDirectory() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/tessel-display-bench-XXXXXX";
    return std::string(::mkdtemp(pattern)) + "/";
  }();
  // Made after the name, so removed at exit before the name is gone.
  static const struct Cleanup {
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup;
  return dir;
}

const std::string& TocFile() {
  static const std::string path = [] {
    const std::string file = TempDirectory() + "Big.toc";
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < kSummaries; ++i) {
      std::string record(kRecordSize, '\0');
      const auto [who, subject] = Fields(i);
      PutText(record, kDateOffset, kDateSize, "09:04 AM 3/5/96 -0800");
      PutText(record, kWhoOffset, kWhoSize, who);
      PutText(record, kSubjectOffset, kSubjectSize, subject);
      out << record;
    }
    return file;
  }();
  return path;
}

// A 10 MB received message as stored: a multipart/mixed whose alternative keeps its boundaries, a UTF-8
// plain part (Latin, Cyrillic and CJK text), its HTML twin, and a Latin-1 part of its own.
const std::string& MessageFile() {
  static const std::string path = [] {
    std::string m =
        "From: =?utf-8?q?Jos=C3=A9_M=C3=BCller?= <jose@example.org>\r\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
        "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    const std::string line =
        "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x94 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
        "\xE6\xBC\xA2\xE5\xAD\x97 and plain words to make a line of ordinary mail.\r\n";
    while (m.size() < kMessageSize * 4 / 10) m += line;
    m += "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
    const std::string html = "<p>Gr&uuml;&szlig;e aus <b>K\xC3\xB6ln</b> &mdash; <a href=\"https://example.org/\">link</a></p>\r\n";
    while (m.size() < kMessageSize * 8 / 10) m += html;
    m += "--a--\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n";
    const std::string latin = "Caf\xE9 cr\xE8me, cr\xEApe and na\xEFve r\xE9sum\xE9s in Latin-1 text.\r\n";
    while (m.size() < kMessageSize) m += latin;
    const std::string file = TempDirectory() + "Big.mbx";
    std::ofstream(file, std::ios::binary) << m;
    return file;
  }();
  return path;
}

std::string ReadAll(const std::string& path) {
  std::string data(std::filesystem::file_size(path), '\0');
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return data;
}

struct Visible {
  std::string date, who, subject;
};

// Reads the summary records as the table of contents is read: each record's text fields up to their NUL.
std::vector<Visible> ReadFields() {
  const std::string data = ReadAll(TocFile());
  std::vector<Visible> fields;
  fields.reserve(kSummaries);
  for (std::size_t at = 0; at + kRecordSize <= data.size(); at += kRecordSize) {
    const char* record = data.data() + at;
    fields.push_back({std::string(record + kDateOffset, strnlen(record + kDateOffset, kDateSize)),
                      std::string(record + kWhoOffset, strnlen(record + kWhoOffset, kWhoSize)),
                      std::string(record + kSubjectOffset, strnlen(record + kSubjectOffset, kSubjectSize))});
  }
  return fields;
}

double g_readFieldsSeconds = 0;
double g_readMessageSeconds = 0;
double g_readMessageColdSeconds = 0;

template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadSummaryFields(benchmark::State& state) {
  TocFile();
  double total = 0;
  for (auto _ : state) {
    total += Seconds([] { benchmark::DoNotOptimize(ReadFields()); });
  }
  g_readFieldsSeconds = total / static_cast<double>(state.iterations());
  state.counters["summaries"] = kSummaries;
}

// The columns as the mailbox window asks for them: the summary's who and subject (which may end in a cut
// word), and the date.
void BM_DisplaySummaryFields(benchmark::State& state) {
  const std::vector<Visible> fields = ReadFields();
  std::vector<CSummary> summaries(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    summaries[i].SetWho(fields[i].who);
    summaries[i].SetSubject(fields[i].subject);
  }
  double total = 0;
  for (auto _ : state) {
    total += Seconds([&] {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        benchmark::DoNotOptimize(DisplayHeaderText(fields[i].date));
        benchmark::DoNotOptimize(DisplayWho(summaries[i]));
        benchmark::DoNotOptimize(DisplaySubject(summaries[i]));
      }
    });
  }
  const double each = total / static_cast<double>(state.iterations());
  if (g_readFieldsSeconds > 0) state.counters["vs_read"] = each / g_readFieldsSeconds;
}

void BM_ReadMessage(benchmark::State& state) {
  MessageFile();
  double total = 0;
  for (auto _ : state) total += Seconds([] { benchmark::DoNotOptimize(ReadAll(MessageFile())); });
  g_readMessageSeconds = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMessageSize));
}

// Drops the file's pages from the page cache, so that the next read comes from the disk.
void DropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void BM_ReadMessageCold(benchmark::State& state) {
  MessageFile();
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DropFromCache(MessageFile());
    state.ResumeTiming();
    total += Seconds([] { benchmark::DoNotOptimize(ReadAll(MessageFile())); });
  }
  g_readMessageColdSeconds = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMessageSize));
}

void BM_DisplayMessage(benchmark::State& state) {
  const std::string text = ReadAll(MessageFile());
  const DisplayMode mode = state.range(0) % 2 == 0 ? DisplayMode::Readable : DisplayMode::Whole;
  const VectorLevel level = state.range(0) < 2 ? BestVectorLevel() : VectorLevel::Avx2;
  double total = 0;
  for (auto _ : state)
    total += Seconds([&] { benchmark::DoNotOptimize(DisplayMessageText(text, mode, true, level)); });
  const double each = total / static_cast<double>(state.iterations());
  if (g_readMessageSeconds > 0) state.counters["vs_read"] = each / g_readMessageSeconds;
  if (g_readMessageColdSeconds > 0) state.counters["vs_cold_read"] = each / g_readMessageColdSeconds;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ReadSummaryFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplaySummaryFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMessageCold)->Unit(benchmark::kMillisecond)->UseRealTime();
// 0 and 1: the readable and the whole form at the processor's best vector level; 2 and 3: the same with AVX2.
BENCHMARK(BM_DisplayMessage)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessel
