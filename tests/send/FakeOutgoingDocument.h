// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string>

#include "send/Smtp.h"
#include "store/Summary.h"

namespace tessel::test {

/// A queued composition without a mailbox or window behind it.
class FakeOutgoingDocument : public OutgoingDocument {
 public:
  // The three slots not set here stay empty strings. The state, option bits and seconds are fixed,
  // so output built from them can be compared exactly.
  FakeOutgoingDocument() {
    fields[kFieldTo] = "to@b.example";
    fields[kFieldFrom] = "Me <me@a.example>";
    fields[kFieldSubject] = "Hi";
    summary.m_State = kStatusQueued;
    summary.m_Flags = option::WordWrap | option::UseQP | option::SendMIME;
    summary.m_Seconds = 12345;
    summary.SetDateText("queued date");
  }
  // The index is used unchecked, so it must be 0 to 5; a negative one would turn into a huge
  // unsigned value.
  std::string Field(int index) const override { return fields[static_cast<std::size_t>(index)]; }
  void SetField(int index, std::string text) override { fields[static_cast<std::size_t>(index)] = std::move(text); }
  std::string Body() const override { return body; }
  CSummary& Summary() override { return summary; }

  // Public, so a test can change one value after construction.
  std::array<std::string, 6> fields;
  std::string body = "Hello\r\n";
  CSummary summary;
};

}  // namespace tessel::test
