// SPDX-License-Identifier: MIT
// The mail store on a generated mailbox of 20,000 messages (about 200 MB), each figure beside a plain
// sequential read or copy of the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/Directories.h"
#include "settings/Settings.h"
#include "store/MailboxMap.h"
#include "store/TocDoc.h"
#include "store/Transfer.h"

namespace tessel {
namespace {

constexpr int kDefaultMessages = 20000;
constexpr int kBigToc = 100000;
constexpr int kTransferred = 1000;
constexpr std::size_t kCopyBuffer = 256 * 1024;

// One realistic received message of about 10 KB: a separator line, Received lines, the usual headers, a body.
std::string MakeMessage(int i, std::mt19937& random) {
  static const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char separator[96];
  std::snprintf(separator, sizeof separator, "From ???@??? %s %s %02d %02d:%02d:%02d %d\r\n", kDays[i % 7],
                kMonths[i % 12], 1 + i % 28, i % 24, i % 60, (i * 7) % 60, 1996 + i % 20);
  std::string m = separator;
  for (int r = 0; r < 4; ++r)
    m += "Received: from relay" + std::to_string(r) + ".example.net (relay" + std::to_string(r) +
         ".example.net [192.0.2." + std::to_string(r) + "])\r\n\tby mx.example.org with ESMTP id " +
         std::to_string(i * 10 + r) + "\r\n\tfor <user@example.org>; Tue, 5 Mar 1996 09:04:05 -0800\r\n";
  m += "Message-Id: <" + std::to_string(i) + "@example.com>\r\n";
  m += "Date: Tue, " + std::to_string(1 + i % 28) + " Mar 96 09:04:05 -0800\r\n";
  m += "From: Sender Number " + std::to_string(i % 500) + " <sender" + std::to_string(i % 500) + "@example.com>\r\n";
  m += "To: user@example.org\r\nSubject: Report number " + std::to_string(i) + " about the quarterly figures\r\n";
  m += "X-Priority: " + std::to_string(1 + i % 5) + "\r\nMime-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n";
  const std::size_t target = 9000 + random() % 2000;
  while (m.size() < target) m += "The quick brown fox jumps over the lazy dog, and then writes another line.\r\n";
  return m;
}

// TESSEL_BENCH_MESSAGES makes a smaller mailbox, for a profiler run of one build.
int MessageCount() {
  static const int count = [] {
    const char* text = std::getenv("TESSEL_BENCH_MESSAGES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : kDefaultMessages;
  }();
  return count;
}

// The generated mail directory, shared by every benchmark of the run.
struct Corpus {
  std::string dir;
  std::string mailbox;
  int64_t size = 0;

  Corpus() {
    // The open-mailbox list must outlive the corpus, which closes it at exit.
    CloseAllTocs();
    char pattern[] = "/tmp/tessel-bench-XXXXXX";
    dir = std::string(::mkdtemp(pattern)) + "/";
    SetDirectoriesForTest(dir, dir, dir);
    SetSettingsFiles(dir + "Tessel.ini", "");
    mailbox = dir + "Big.mbx";
    std::ofstream out(mailbox, std::ios::binary);
    std::mt19937 random(42);
    for (int i = 0; i < MessageCount(); ++i) out << MakeMessage(i, random);
    out.close();
    size = static_cast<int64_t>(std::filesystem::file_size(mailbox));
    RefreshTree(dir);
  }
  ~Corpus() {
    CloseAllTocs();
    std::filesystem::remove_all(dir);
  }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

int64_t ReadAll(const std::string& path) {
  std::vector<char> buffer(kCopyBuffer);
  const int fd = ::open(path.c_str(), O_RDONLY);
  int64_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
  ::close(fd);
  return total;
}

void CopyBytes(const std::string& from, const std::string& to, int64_t bytes) {
  std::vector<char> buffer(kCopyBuffer);
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  while (bytes > 0) {
    const ssize_t n = ::read(in, buffer.data(), static_cast<std::size_t>(std::min<int64_t>(bytes, kCopyBuffer)));
    if (n <= 0 || ::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) break;
    bytes -= n;
  }
  ::fsync(out);
  ::close(in);
  ::close(out);
}

int64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<int64_t>(resident) * ::sysconf(_SC_PAGESIZE);
}

void BM_SequentialRead(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) benchmark::DoNotOptimize(ReadAll(c.mailbox));
  state.SetBytesProcessed(state.iterations() * c.size);
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);

void BM_BuildToc(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    CTocDoc toc(c.mailbox, "Big");
    if (!toc.BuildToc() || toc.NumSums() != MessageCount()) state.SkipWithError("build failed");
  }
  state.SetBytesProcessed(state.iterations() * c.size);
}
BENCHMARK(BM_BuildToc)->Unit(benchmark::kMillisecond);

// Drops the mailbox file's pages from the page cache, so that the next read comes from the disk.
void DropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The cold figures: the mailbox's pages are dropped before each iteration, outside the timing.
void BM_SequentialReadCold(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    state.PauseTiming();
    DropFromCache(c.mailbox);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ReadAll(c.mailbox));
  }
  state.SetBytesProcessed(state.iterations() * c.size);
}
BENCHMARK(BM_SequentialReadCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildTocCold(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    state.PauseTiming();
    DropFromCache(c.mailbox);
    state.ResumeTiming();
    CTocDoc toc(c.mailbox, "Big");
    if (!toc.BuildToc() || toc.NumSums() != MessageCount()) state.SkipWithError("build failed");
  }
  state.SetBytesProcessed(state.iterations() * c.size);
}
BENCHMARK(BM_BuildTocCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of BuildToc that is not the scan: writing its 20,000 summaries beside the old table of contents,
// syncing them to the disk and moving the file over the old one.
void BM_WriteToc(benchmark::State& state) {
  Corpus& c = TheCorpus();
  CTocDoc toc(c.mailbox, "Big");
  if (!toc.BuildToc()) state.SkipWithError("build failed");
  for (auto _ : state)
    if (!toc.WriteToc(false)) state.SkipWithError("write failed");
}
BENCHMARK(BM_WriteToc)->Unit(benchmark::kMillisecond);

// A table of contents of 100,000 summaries over a sparse mailbox file of the right size.
void BM_ReadToc100k(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const std::string path = c.dir + "Huge.mbx";
  constexpr int32_t kLength = 10000;
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::ftruncate(fd, static_cast<off_t>(kBigToc) * kLength) != 0) state.SkipWithError("no sparse file");
    ::close(fd);
    CTocDoc toc(path, "Huge");
    for (int i = 0; i < kBigToc; ++i) {
      auto s = std::make_unique<CSummary>();
      s->m_Offset = i * kLength;
      s->m_Length = kLength;
      s->m_State = kStatusRead;
      s->SetWho("Sender Number " + std::to_string(i % 500));
      s->SetSubject("Report number " + std::to_string(i) + " about the quarterly figures");
      s->SetDateText("09:04 AM 3/5/96 -0800");
      toc.AddSummary(std::move(s));
    }
    toc.WriteToc(false);
  }
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t before = ResidentBytes();
    CTocDoc toc(path, "Huge");
    if (!toc.ReadToc(false) || toc.NumSums() != kBigToc) state.SkipWithError("read failed");
    peak = std::max(peak, ResidentBytes() - before);
  }
  state.counters["memory_MB"] = static_cast<double>(peak) / (1024 * 1024);
  state.counters["bytes_per_summary"] = static_cast<double>(peak) / kBigToc;
}
BENCHMARK(BM_ReadToc100k)->Unit(benchmark::kMillisecond);

void BM_Transfer1000(benchmark::State& state) {
  Corpus& c = TheCorpus();
  CTocDoc* source = OpenToc(c.mailbox, "Big");
  const std::string targetPath = c.dir + "Target.mbx";
  struct Every : TocObserver {
    bool IsSelected(int index) const override { return index % std::max(1, MessageCount() / kTransferred) == 0; }
  } selection;
  source->AddObserver(&selection);
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CloseToc(OpenToc(targetPath, {}, false, true));
    std::ofstream(targetPath, std::ios::trunc).close();
    std::filesystem::remove(c.dir + "Target.toc");
    CTocDoc* target = OpenToc(targetPath, "Target");
    state.ResumeTiming();
    if (TransferMessages(target, nullptr, false, true, false, source) != kTransferred) state.SkipWithError("transfer");
    bytes = target->TotalSpace();
  }
  source->RemoveObserver(&selection);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Transfer1000)->Unit(benchmark::kMillisecond);

// Compaction of a copy of the big mailbox after every second message was deleted, beside a plain copy
// (read, write, fsync) of the same number of bytes.
struct HalfDeleted {
  std::string path;
  int64_t kept = 0;
};

HalfDeleted PrepareHalf(Corpus& c) {
  HalfDeleted h{c.dir + "Half.mbx", 0};
  CloseToc(OpenToc(h.path, {}, false, true));
  std::filesystem::copy_file(c.mailbox, h.path, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(c.dir + "Half.toc");
  CTocDoc* toc = OpenToc(h.path, "Half");
  for (int i = toc->NumSums() - 1; i >= 0; i -= 2) toc->DeleteSummary(toc->GetSummary(i), i);
  h.kept = toc->UsedSpace();
  // The mailbox a user compacts has long been on the disk: the copy just made must not be flushed inside the
  // timing by the compaction's own sync.
  ::sync();
  return h;
}

void BM_CompactHalf(benchmark::State& state) {
  Corpus& c = TheCorpus();
  int64_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HalfDeleted h = PrepareHalf(c);
    kept = h.kept;
    CTocDoc* toc = OpenToc(h.path, {}, false, true);
    state.ResumeTiming();
    if (CompactMailbox(nullptr, toc) != kCompactDone) state.SkipWithError("compaction failed");
  }
  state.SetBytesProcessed(state.iterations() * kept);
}
BENCHMARK(BM_CompactHalf)->Unit(benchmark::kMillisecond);

void BM_CopyKeptBytes(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const int64_t kept = c.size / 2;
  for (auto _ : state) CopyBytes(c.mailbox, c.dir + "Copy.tmp", kept);
  state.SetBytesProcessed(state.iterations() * kept);
}
BENCHMARK(BM_CopyKeptBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessel
