// SPDX-License-Identifier: MIT
// A table of contents with its mailbox, both as a crash, a disk fault or another program may leave them: reading,
// validating and salvaging must survive any bytes and never allocate past a fixed bound; a table that is read
// lies inside its mailbox, and a salvaged table holds exactly the messages a scan of the mailbox finds.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzFiles.h"
#include "store/StoreStrings.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace {

using tessel::fuzz::Require;
using Extents = std::vector<std::pair<int32_t, int32_t>>;

Extents ExtentsOf(const tessel::CTocDoc& toc) {
  Extents extents;
  for (const auto& s : toc.Summaries()) extents.emplace_back(s->m_Offset, s->m_Length);
  return extents;
}

void RequireInside(const tessel::CTocDoc& toc, int64_t mailboxSize) {
  for (const auto& s : toc.Summaries())
    Require(s->m_Offset >= 0 && s->m_Length > 0 && static_cast<int64_t>(s->m_Offset) + s->m_Length <= mailboxSize);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tessel::fuzz::LimitAllocations(argc, argv, 64);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = tessel::fuzz::MailDir();
  tessel::fuzz::FuzzHost& host = tessel::fuzz::TheHost();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const bool mailboxIsNewer = (input[0] & 1) != 0;
  input.remove_prefix(1);
  const std::string mailbox = dir + "Fuzz.mbx", table = dir + "Fuzz.toc";
  std::string_view tocBytes = tessel::fuzz::TakePiece(input);
  tessel::fuzz::WriteBytes(mailbox, input);
  tessel::fuzz::WriteBytes(table, tocBytes);
  tessel::fuzz::SetTime(table, 0);
  tessel::fuzz::SetTime(mailbox, mailboxIsNewer ? 100000 : -50);
  const auto mailboxSize = static_cast<int64_t>(input.size());

  // What a scan of the mailbox alone finds.
  Extents scanned;
  bool scanOk = false;
  {
    tessel::CTocDoc fresh(dir + "Scan.mbx", "Scan");
    tessel::fuzz::WriteBytes(dir + "Scan.mbx", input);
    scanOk = fresh.BuildToc();
    if (scanOk) {
      RequireInside(fresh, mailboxSize);
      scanned = ExtentsOf(fresh);
    }
  }

  host.dialogs.clear();
  tessel::CTocDoc toc(mailbox, "Fuzz");
  if (toc.ReadToc()) {
    RequireInside(toc, mailboxSize);
    std::string text;
    for (int i = 0; i < toc.NumSums() && i < 16; ++i)
      Require(toc.ReadMessageText(*toc.GetSummary(i), text) && text.size() <= static_cast<size_t>(mailboxSize));
    bool salvaged = false;
    for (int id : host.dialogs) salvaged = salvaged || id == tessel::kDamagedTocDialog || id == tessel::kCorruptTocDialog;
    if (salvaged && scanOk) Require(ExtentsOf(toc) == scanned);
    Require(!toc.ValidateToc());
    if (toc.SalvageToc(false)) {
      RequireInside(toc, mailboxSize);
      if (scanOk) Require(ExtentsOf(toc) == scanned);
      // The table written by the salvage is read back as it is.
      tessel::CTocDoc again(mailbox, "Fuzz");
      tessel::fuzz::SetTime(mailbox, -50);
      Require(again.ReadToc() && ExtentsOf(again) == ExtentsOf(toc));
    }
  }
  // Only the header of the table as it was, as the mailbox tree reads it.
  tessel::fuzz::WriteBytes(table, tocBytes);
  tessel::CTocDoc headerOnly(mailbox, "Fuzz");
  (void)headerOnly.ReadToc(true);
  return 0;
}
