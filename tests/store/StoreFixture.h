// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "file/BufferedFile.h"
#include "store/Address.h"
#include "store/MailboxMap.h"
#include "store/TocDoc.h"
#include "store/Transfer.h"
#include "support/MailDirFixture.h"

namespace tessel::test {

/// A mail directory with no open mailboxes, no mailbox tree and no kept return address.
class StoreFixture : public MailDirFixture {
 protected:
  StoreFixture() { Reset(); }
  ~StoreFixture() override {
    BufferedFile::SetWriteFaultForTest(std::nullopt);
    SetFreeSpaceProbe({});
    CloseAllTocs();
    Reset();
  }

  static void Reset() {
    CloseAllTocs();
    ResetMailboxTree();
    ResetReturnAddress();
    CurrentScanState() = ScanState{};
  }

  /// A message as a mailbox file holds it: a separator line, the header lines, an empty line and the body.
  static std::string Message(const std::string& headers, const std::string& body = "Body line.\r\n",
                             const std::string& separator = "From ???@??? Tue Mar 05 09:04:05 1996") {
    return separator + "\r\n" + headers + "\r\n" + body;
  }

  /// n distinct messages, each From "Sender i" with subject "Subject i".
  static std::vector<std::string> Messages(int n) {
    std::vector<std::string> all;
    for (int i = 0; i < n; ++i)
      all.push_back(Message("From: Sender " + std::to_string(i) + " <s" + std::to_string(i) +
                                "@host>\r\nSubject: Subject " + std::to_string(i) + "\r\n",
                            "Body of message " + std::to_string(i) + ".\r\n" + std::string(static_cast<std::size_t>(i * 7 % 50), 'x') + "\r\n"));
    return all;
  }

  static std::string Join(const std::vector<std::string>& parts) {
    std::string all;
    for (const auto& p : parts) all += p;
    return all;
  }

  /// The bytes of every message of a mailbox, in list order, read through its summaries.
  static std::vector<std::string> Texts(const CTocDoc& toc) {
    const std::string file = ReadFile(toc.MBFilename());
    std::vector<std::string> texts;
    for (const auto& s : toc.Summaries()) texts.push_back(file.substr(static_cast<std::size_t>(s->m_Offset), static_cast<std::size_t>(s->m_Length)));
    return texts;
  }
};

}  // namespace tessel::test
