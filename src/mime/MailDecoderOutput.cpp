// SPDX-License-Identifier: MIT
#include "mime/MailDecoderOutput.h"

#include "app/Dialogs.h"
#include "app/Progress.h"
#include "file/BufferedFile.h"
#include "mime/MimeStrings.h"

namespace tessel {

// Passes what the decoders produce on to the mailbox file, one attachment file at a time and the
// progress bar. An attachment goes through open, write and close, and file_ is set only while one
// is unfinished, so whatever the destructor still finds there is removed. path_ outlives the
// close, which lets the attachment line be written into the message afterwards.
MailDecoderOutput::~MailDecoderOutput() {
  // A file still open here belongs to a message that was never finished.
  if (file_) file_->Remove();
}

int64_t MailDecoderOutput::MessagePosition() { return mail_.Tell(); }

bool MailDecoderOutput::WriteMessage(std::string_view bytes) { return mail_.Write(bytes) >= 0; }

bool MailDecoderOutput::TruncateMessage(int64_t position) { return mail_.Truncate(position) >= 0; }

bool MailDecoderOutput::OpenAttachment(std::string_view proposedName) {
  if (file_) file_->Remove();
  // When opening fails, path_ keeps its earlier value, because it is set only after success.
  file_ = OpenAttachmentFile(proposedName);
  if (!file_) return false;
  path_ = file_->path();
  return true;
}

bool MailDecoderOutput::WriteAttachment(std::string_view bytes) { return file_ && file_->Write(bytes); }

bool MailDecoderOutput::CloseAttachment() {
  if (!file_) return false;
  // A file that failed to close stays for RemoveAttachment.
  if (!file_->Close()) return false;
  // Letting go of the object keeps the finished file: the destructor and RemoveAttachment act only
  // on a set file_.
  file_.reset();
  return true;
}

void MailDecoderOutput::RemoveAttachment() {
  if (!file_) return;
  file_->Remove();
  file_.reset();
}

bool MailDecoderOutput::WriteAttachmentLine() {
  return tessel::WriteAttachmentLine(mail_, path_, attachmentLine_) == 1;
}

void MailDecoderOutput::ProgressPush(std::string_view path, int64_t total) {
  ProgressPushBar();
  barText_ = FormatString(mime_string::DecodingFile, std::string(path));
  barTotal_ = total;
  ProgressBar(0, barText_, total);
}

void MailDecoderOutput::ProgressAdvance(int64_t amount) { ProgressStep(amount); }

void MailDecoderOutput::ProgressPop() {
  // Draws the bar full, with the text and total kept since the push, before taking it away.
  ProgressBar(barTotal_, barText_, barTotal_);
  ProgressPopBar();
}

void MailDecoderOutput::Warn(std::string_view text) { ErrorDialog(mime_string::PlainText, std::string(text)); }

MappingTable MailDecoderOutput::Mappings() { return ReadMappings(); }

}  // namespace tessel
