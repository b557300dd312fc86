// SPDX-License-Identifier: MIT
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/DecoderOutput.h"

namespace tessel::fuzz {

/// A decoder output in memory that aborts when a decoder breaks the rules of the interface: writing to a file
/// that is not open, cutting the message past its end, or leaving the progress bars unbalanced.
class DecoderFuzzOutput : public DecoderOutput {
 public:
  std::string message;
  std::string file;
  bool open = false;
  int files = 0;
  int bars = 0;
  int decodeErrors = 0;
  MappingTable mappings;

  static void Check(bool condition) {
    if (!condition) std::abort();
  }

  int64_t MessagePosition() override { return static_cast<int64_t>(message.size()); }
  bool WriteMessage(std::string_view bytes) override {
    message += bytes;
    return true;
  }
  bool TruncateMessage(int64_t position) override {
    Check(position >= 0 && static_cast<std::size_t>(position) <= message.size());
    message.resize(static_cast<std::size_t>(position));
    return true;
  }
  bool OpenAttachment(std::string_view) override {
    Check(!open);
    open = true;
    ++files;
    file.clear();
    return true;
  }
  std::string AttachmentPath() override { return "/attachments/file"; }
  bool WriteAttachment(std::string_view bytes) override {
    Check(open);
    file += bytes;
    return true;
  }
  bool CloseAttachment() override {
    Check(open);
    open = false;
    return true;
  }
  void RemoveAttachment() override { open = false; }
  bool WriteAttachmentLine() override {
    message += "Attachment Converted: /attachments/file\r\n";
    return true;
  }
  void ProgressPush(std::string_view, int64_t) override { ++bars; }
  void ProgressAdvance(int64_t) override {}
  void ProgressPop() override {
    Check(bars > 0);
    --bars;
  }
  void Warn(std::string_view) override {}
  void AddDecodeErrors(int count) override { decodeErrors += count; }
  MappingTable Mappings() override { return mappings; }
};

}  // namespace tessel::fuzz
