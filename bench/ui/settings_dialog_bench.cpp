// SPDX-License-Identifier: MIT
// How long the settings dialog takes to open: construction, the first page filled from the settings, and the first
// show on the offscreen platform. The dialog must be there in under 100 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/Directories.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "ui/settings/SettingsDialog.h"

namespace {

void BM_OpenSettingsDialog(benchmark::State& state, int category) {
  for (auto _ : state) {
    tessel::ui::SettingsDialogOptions options;
    options.category = category;
    tessel::ui::CSettingsDialog dialog(nullptr, options);
    dialog.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(dialog.CurrentPage());
  }
}
BENCHMARK_CAPTURE(BM_OpenSettingsDialog, getting_started, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenSettingsDialog, sending_mail, 4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::string dir = (std::filesystem::temp_directory_path() / ("tessel-bench-" + std::to_string(::getpid()))).string() + "/";
  std::filesystem::create_directories(dir);
  tessel::SetDirectoriesForTest(dir, dir, dir);
  tessel::SetSettingsFiles(dir + "Tessel.ini", "");
  tessel::SetIniString(tessel::setting::POPAccount, "joe@pop.example.com");
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
