// SPDX-License-Identifier: MIT
// A hand-edited settings file, then values set and written into it: reading must survive any bytes, and every
// value the writer accepts reads back as written (one line, at most the written length), whatever else the
// file holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzFiles.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace {

using tessel::fuzz::Require;

// Settings of the "Settings" section, of other sections, and one of this program's own numbers.
constexpr int kSettings[] = {
    tessel::setting::RealName,    tessel::setting::ReturnAddress, tessel::setting::CheckForMailEvery,
    tessel::setting::POPAccount,  tessel::setting::QuotePrefix,   tessel::setting::MailboxesWindowPosition,
    tessel::setting::LogLevel,    tessel::setting::StopBits,      tessel::setting::POPPort,
};

/// What the file can hold of a value: the text before any line end or NUL, at most the written length.
std::string Storable(std::string_view value) {
  value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
  return std::string(value.substr(0, static_cast<size_t>(tessel::kIniMaxWrittenValue)));
}

void Restart(const std::string& file) {
  tessel::ResetSettingsForTest();
  tessel::SetSettingsFiles(file, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = tessel::fuzz::MailDir() + "Tessel.ini";
  tessel::fuzz::TheHost();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tessel::fuzz::WriteBytes(file, tessel::fuzz::TakePiece(input));
  Restart(file);
  for (int number : kSettings) (void)tessel::GetIniText(number);

  // The rest: pairs of a setting choice and a value, each value ended by a NUL.
  std::vector<std::pair<int, std::string>> set;
  while (!input.empty() && set.size() < 6) {
    int number = kSettings[static_cast<unsigned char>(input[0]) % std::size(kSettings)];
    input.remove_prefix(1);
    size_t end = input.find('\0');
    std::string value(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    Require(tessel::SetIniString(number, value));
    set.emplace_back(number, Storable(value));
  }
  if (set.empty() || !tessel::FlushSettings()) return 0;
  Restart(file);
  // The last value set for a setting is the one written.
  for (auto it = set.rbegin(); it != set.rend(); ++it) {
    bool later = false;
    for (auto other = set.rbegin(); other != it; ++other) later = later || other->first == it->first;
    // A value that is the file's own mark for a missing key cannot be told from a missing key.
    if (later || it->second == "\x7F\x7F") continue;
    Require(tessel::GetIniText(it->first) == it->second);
  }
  return 0;
}
