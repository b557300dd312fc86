// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "mime/AttachmentFile.h"
#include "mime/DecoderOutput.h"
#include "mime/MimeReader.h"

namespace tessel {


/// The decoders' view of the message being stored: the reader's mailbox output, one attachment file at a
/// time, the attachment's progress bar and the message's decode-error count.
class ReaderOutput final : public DecoderOutput {
 public:
  explicit ReaderOutput(MimeReader::Impl& reader) : reader_(reader) {}
  ~ReaderOutput() override;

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
  void AddDecodeErrors(int count) override;
  MappingTable Mappings() override;

  /// True while an attachment's bar is shown: the lines then move that bar, not the message's.
  bool barPushed() const { return pushed_; }

 private:
  MimeReader::Impl& reader_;
  std::unique_ptr<AttachmentFile> file_;
  std::string path_;
  std::string barText_;
  int64_t barTotal_ = 0;
  bool pushed_ = false;
};

}  // namespace tessel
