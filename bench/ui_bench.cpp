// SPDX-License-Identifier: MIT
// The mailbox window over 100,000 messages: opening it beside reading the same table of contents, and sorting.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTableView>

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <string>
#include <time.h>
#include <unistd.h>

#include "app/Directories.h"
#include "mailbox/TocModel.h"
#include "mailbox/TocTable.h"
#include "mailbox/TocView.h"
#include "settings/Settings.h"
#include "store/MailboxMap.h"
#include "store/Summary.h"
#include "store/SummarySort.h"
#include "store/TocDoc.h"

namespace {

using namespace tessel;

constexpr int kMessages = 100000;
constexpr int32_t kLength = 10000;
constexpr int32_t kSmallLength = 100;

QApplication& App() {
  // The allocator keeps what a round frees instead of handing it back to the system, so that whether a
  // round pays the page faults of 26 MB of summaries does not hang on where the heap's top happens to lie.
  // Setting the trim threshold also stops the allocator from raising its threshold for mapping large blocks
  // on its own, which it would do after the first round; without the second setting every block of 128 KB or
  // more (the table's line list, the list's line table, the window's picture) would be mapped and unmapped,
  // and its pages faulted in, every round.
  static const bool kept = [] {
    return mallopt(M_TRIM_THRESHOLD, 512 << 20) == 1 && mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1;
  }();
  (void)kept;
  static int argc = 1;
  static char name[] = "ui_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Processor time of the calling thread, in seconds.
double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A mailbox of 100,000 summaries over a sparse file, written once per run; `Small.mbx` the same with
// messages of a hundred bytes, for the transfers.
struct Huge {
  std::string dir;
  std::string path;
  std::string small;
  Huge() {
    char pattern[] = "/tmp/tessel-uibench-XXXXXX";
    dir = std::string(::mkdtemp(pattern)) + "/";
    SetDirectoriesForTest(dir, dir, dir);
    SetSettingsFiles(dir + "Tessel.ini", "");
    path = dir + "Huge.mbx";
    small = dir + "Small.mbx";
    Write(path, kLength);
    Write(small, kSmallLength);
    RefreshTree(dir);
  }
  static void Write(const std::string& path, int32_t length) {
    CTocDoc toc(path, "Huge");
    int32_t offset = 0;
    for (int i = 0; i < kMessages; ++i) {
      auto s = std::make_unique<CSummary>();
      s->m_Offset = offset;
      s->m_Length = length + static_cast<int32_t>((int64_t{i} * 7919) % (length / 2));
      offset += s->m_Length;
      s->m_Seconds = 820000000 + static_cast<int32_t>((int64_t{i} * 104729) % 10000000);
      s->m_State = static_cast<int16_t>(i % 3);
      s->m_Priority = static_cast<int16_t>(1 + i % 5);
      s->SetWho("Sender Number " + std::to_string((int64_t{i} * 31) % 500));
      s->SetSubject((i % 4 ? "Re: Report number " : "Report number ") + std::to_string((int64_t{i} * 17) % kMessages));
      s->SetDateText("09:04 AM 3/5/96 -0800");
      toc.AddSummary(std::move(s));
    }
    // The summaries lie over a sparse mailbox file of the right size, older than the table of contents.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::ftruncate(fd, offset) != 0) std::abort();
    ::close(fd);
    toc.WriteToc(false);
  }
  ~Huge() { std::filesystem::remove_all(dir); }
};

Huge& TheHuge() {
  static Huge huge;
  return huge;
}

// Counts the paints of the list's lines.
class PaintCounter final : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

// Shows the window and lets it paint once, as a user sees it open; false if the lines were not painted
// exactly once. A grab here would be a second full paint no user waits for.
bool ShowAndPaint(ui::CTocView& view) {
  PaintCounter counter;
  view.Table()->viewport()->installEventFilter(&counter);
  view.resize(800, 600);
  view.show();
  QApplication::processEvents();
  view.Table()->viewport()->removeEventFilter(&counter);
  return counter.paints == 1;
}

void BM_ReadToc100k(benchmark::State& state) {
  App();
  Huge& huge = TheHuge();
  for (auto _ : state) {
    CTocDoc toc(huge.path, "Huge");
    if (!toc.ReadToc(false) || toc.NumSums() != kMessages) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_ReadToc100k)->Unit(benchmark::kMillisecond);

// Reading the table of contents, making the window, showing it and painting its first screen once; the
// window and the table are taken down inside the round, as BM_ReadToc100k takes its table down.
void BM_OpenMailboxWindow100k(benchmark::State& state) {
  App();
  Huge& huge = TheHuge();
  double read = 0, window = 0, down = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    double made = 0, shown = 0;
    {
      CTocDoc toc(huge.path, "Huge");
      if (!toc.ReadToc(false)) state.SkipWithError("read failed");
      made = ThreadSeconds();
      {
        ui::CTocView view(toc);
        if (!ShowAndPaint(view)) state.SkipWithError("the lines were not painted once");
        shown = ThreadSeconds();
      }
    }
    read += made - start;
    window += shown - made;
    down += ThreadSeconds() - shown;
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["read_ms"] = read / rounds * 1e3;
  state.counters["window_ms"] = window / rounds * 1e3;
  state.counters["down_ms"] = down / rounds * 1e3;
}
BENCHMARK(BM_OpenMailboxWindow100k)->Unit(benchmark::kMillisecond);

// The window's own part of the opening: making, showing and painting it once over a table already read.
void BM_MailboxWindowOnly100k(benchmark::State& state) {
  App();
  Huge& huge = TheHuge();
  CTocDoc toc(huge.path, "Huge");
  if (!toc.ReadToc(false)) state.SkipWithError("read failed");
  for (auto _ : state) {
    ui::CTocView view(toc);
    if (!ShowAndPaint(view)) state.SkipWithError("the lines were not painted once");
  }
}
BENCHMARK(BM_MailboxWindowOnly100k)->Unit(benchmark::kMillisecond);

// Memory: the bytes the allocator hands out for the table of contents read, and then for the window over it,
// shown and painted (the counters "toc" and "window", and their ratio).
void BM_MailboxWindowMemory100k(benchmark::State& state) {
  App();
  Huge& huge = TheHuge();
  auto allocated = [] { return static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd); };
  double toc = 0, window = 0;
  for (auto _ : state) {
    const double before = allocated();
    auto doc = std::make_unique<CTocDoc>(huge.path, "Huge");
    if (!doc->ReadToc(false)) state.SkipWithError("read failed");
    const double read = allocated();
    {
      ui::CTocView view(*doc);
      if (!ShowAndPaint(view)) state.SkipWithError("the lines were not painted once");
      window = allocated() - read;
    }
    toc = read - before;
  }
  state.counters["toc_MB"] = toc / 1e6;
  state.counters["window_MB"] = window / 1e6;
  state.counters["window_per_toc"] = toc > 0 ? window / toc : 0;
}
BENCHMARK(BM_MailboxWindowMemory100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Moving 10,000 of the 100,000 messages of an open window to another mailbox, as the Transfer menu does:
// every tenth line (10,000 lines from here and there, range 0) or one run of 10,000 lines (range 1). Each
// round starts from the same table of contents and an empty target; only the transfer is timed.
void BM_TransferFromOpenWindow100k(benchmark::State& state) {
  App();
  Huge& huge = TheHuge();
  const bool run = state.range(0) == 1;
  const std::string saved = huge.dir + "Small.toc.saved";
  // The first run keeps the table of contents as written; every round starts from that copy.
  if (!std::filesystem::exists(saved)) std::filesystem::copy_file(huge.dir + "Small.toc", saved);
  for (auto _ : state) {
    state.PauseTiming();
    bool moved = false;
    std::filesystem::copy_file(saved, huge.dir + "Small.toc", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(huge.dir + "Target.mbx");
    std::filesystem::remove(huge.dir + "Target.toc");
    {
      CTocDoc source(huge.small, "Small");
      CTocDoc target(huge.dir + "Target.mbx", "Target");
      if (!source.ReadToc(false)) state.SkipWithError("read failed");
      ui::CTocView view(source);
      view.resize(800, 600);
      view.show();
      QApplication::processEvents();
      QItemSelection chosen;
      ui::TocModel* model = view.Model();
      for (int k = 0; k < kMessages / 10; ++k) {
        const int row = run ? kMessages / 2 + k : k * 10 + 5;
        chosen.select(model->index(row, 0), model->index(row, ui::TocModel::kColumns - 1));
      }
      view.Table()->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
      state.ResumeTiming();
      view.TransferSelected(target, false);
      QApplication::processEvents();
      state.PauseTiming();
      moved = source.NumSums() == kMessages - kMessages / 10 && target.NumSums() == kMessages / 10;
    }
    if (!moved) {
      state.SkipWithError("the transfer did not move 10,000 messages");
      break;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TransferFromOpenWindow100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sort100k(benchmark::State& state) {
  App();
  Huge& huge = TheHuge();
  CTocDoc toc(huge.path, "Huge");
  if (!toc.ReadToc(false)) state.SkipWithError("read failed");
  ui::CTocView view(toc);
  view.resize(800, 600);
  view.show();
  QApplication::processEvents();
  const auto key = static_cast<SortKey>(state.range(0));
  bool descending = false;
  for (auto _ : state) {
    // Each round sorts the other way, so no round starts from its own result.
    SortToc(toc, key, descending);
    descending = !descending;
    QApplication::processEvents();
  }
}
BENCHMARK(BM_Sort100k)
    ->Arg(static_cast<int>(SortKey::Subject))
    ->Arg(static_cast<int>(SortKey::Who))
    ->Arg(static_cast<int>(SortKey::Date))
    ->Arg(static_cast<int>(SortKey::Size))
    ->Unit(benchmark::kMillisecond);

}  // namespace
