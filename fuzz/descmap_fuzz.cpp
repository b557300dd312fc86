// SPDX-License-Identifier: MIT
// A folder's description file ("descmap.pce"), a plain text file anyone may edit: reading it must survive any
// bytes, never name a file outside the folder, and what is read, written and read again must be the same.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "FuzzFiles.h"
#include "store/MailboxMap.h"

namespace {

using tessel::fuzz::Require;

std::vector<std::tuple<std::string, std::string, int, int>> EntriesOf(const tessel::CMailboxMap& map) {
  std::vector<std::tuple<std::string, std::string, int, int>> entries;
  for (const auto& e : map.Entries())
    entries.emplace_back(e.name, e.fileName, static_cast<int>(e.kind), static_cast<int>(e.unread));
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A folder below the mail directory, so that reading it never creates the fixed mailboxes.
  static const std::string folder = [] {
    std::string path = tessel::fuzz::MailDir() + "Fuzz.fol/";
    ::mkdir(path.c_str(), 0700);
    return path;
  }();
  tessel::fuzz::TheHost();
  const std::string file = folder + "descmap.pce";
  tessel::fuzz::WriteBytes(file, std::string_view(reinterpret_cast<const char*>(data), size));

  tessel::CMailboxMap map(folder);
  if (!map.LoadMap()) return 0;
  for (const auto& e : map.Entries())
    Require(!e.fileName.empty() && e.fileName != "." && e.fileName != ".." &&
            e.fileName.find('/') == std::string::npos && e.fileName.find('\0') == std::string::npos);
  if (!map.WriteMap()) return 0;
  tessel::CMailboxMap again(folder);
  Require(again.LoadMap());
  Require(EntriesOf(again) == EntriesOf(map));
  return 0;
}
