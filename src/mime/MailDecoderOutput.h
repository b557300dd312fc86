// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mime/AttachmentFile.h"
#include "mime/DecoderOutput.h"

namespace tessel {

class BufferedFile;

/// The decoders' output while a message is stored: the mailbox file, attachment files in the attachment
/// directory, the progress display, the warning box and the settings' type mappings.
class MailDecoderOutput final : public DecoderOutput {
 public:
  /// `attachmentLinePosition` and `decodeErrors` belong to the message being stored.
  MailDecoderOutput(BufferedFile& mail, int32_t& attachmentLinePosition, int& decodeErrors)
      : mail_(mail), attachmentLine_(attachmentLinePosition), decodeErrors_(decodeErrors) {}
  ~MailDecoderOutput() override;

  int64_t MessagePosition() override;
  bool WriteMessage(std::string_view bytes) override;
  bool TruncateMessage(int64_t position) override;
  bool OpenAttachment(std::string_view proposedName) override;
  std::string AttachmentPath() override { return path_; }
  bool WriteAttachment(std::string_view bytes) override;
  bool CloseAttachment() override;
  void RemoveAttachment() override;
  bool WriteAttachmentLine() override;
  void ProgressPush(std::string_view path, int64_t total) override;
  void ProgressAdvance(int64_t amount) override;
  void ProgressPop() override;
  void Warn(std::string_view text) override;
  void AddDecodeErrors(int count) override { decodeErrors_ += count; }
  MappingTable Mappings() override;

 private:
  BufferedFile& mail_;
  int32_t& attachmentLine_;
  int& decodeErrors_;
  std::unique_ptr<AttachmentFile> file_;
  std::string path_;
  std::string barText_;
  int64_t barTotal_ = 0;
};

}  // namespace tessel
