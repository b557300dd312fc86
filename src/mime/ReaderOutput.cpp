// SPDX-License-Identifier: MIT
#include "mime/ReaderOutput.h"

#include "app/Dialogs.h"
#include "app/Progress.h"
#include "mime/MimeStrings.h"
#include "mime/ReaderCore.h"

namespace tessel {

// An attachment still open is closed with the result dropped, and a bar still shown is popped so
// that the reader's attachmentBars_ count comes back down.
ReaderOutput::~ReaderOutput() {
  if (file_) file_->Close();
  if (pushed_) ProgressPop();
}

int64_t ReaderOutput::MessagePosition() { return reader_.Position(); }

bool ReaderOutput::WriteMessage(std::string_view bytes) { return reader_.Write(bytes); }

bool ReaderOutput::TruncateMessage(int64_t position) { return reader_.TruncateTo(position); }

// A file still open is closed first. On failure file_ is null and path_ keeps its earlier value.
bool ReaderOutput::OpenAttachment(std::string_view proposedName) {
  if (file_) file_->Close();
  file_ = OpenAttachmentFile(proposedName);
  if (!file_) return false;
  path_ = file_->path();
  return true;
}

bool ReaderOutput::WriteAttachment(std::string_view bytes) { return file_ && file_->Write(bytes); }

// With nothing open this succeeds. A failed close is reported once: file_ is reset either way, so
// a second call returns true.
bool ReaderOutput::CloseAttachment() {
  if (!file_) return true;
  const bool closed = file_->Close();
  file_.reset();
  return closed;
}

void ReaderOutput::RemoveAttachment() {
  if (!file_) return;
  file_->Remove();
  file_.reset();
}

// Uses path_, which outlives CloseAttachment, so call this before the next OpenAttachment replaces
// it.
bool ReaderOutput::WriteAttachmentLine() {
  // The line must stand on a line of its own even when the text before it ended without a line end.
  if (!reader_.EnsureLineStart(0)) return false;
  int32_t position = 0;
  // The qualifier is needed because the member of the same name hides the free function.
  if (tessel::WriteAttachmentLine(reader_.mail(), path_, position) < 0) return false;
  reader_.SetAttachmentLine(position);
  return true;
}

// Text and total are kept because ProgressPop draws the bar once more with them.
void ReaderOutput::ProgressPush(std::string_view path, int64_t total) {
  ProgressPushBar();
  barText_ = FormatString(mime_string::DecodingFile, std::string(path));
  barTotal_ = total;
  pushed_ = true;
  ++reader_.attachmentBars_;
  ProgressBar(0, barText_, barTotal_);
}

void ReaderOutput::ProgressAdvance(int64_t amount) { ProgressStep(amount); }

// Fills the bar before removing it. Clearing pushed_ makes a repeated call, such as the
// destructor's, harmless to the count.
void ReaderOutput::ProgressPop() {
  if (!pushed_) return;
  ProgressBar(barTotal_, barText_, barTotal_);
  ProgressPopBar();
  pushed_ = false;
  --reader_.attachmentBars_;
}

void ReaderOutput::Warn(std::string_view text) { ErrorDialog(mime_string::WarningText, std::string(text)); }

void ReaderOutput::AddDecodeErrors(int count) { reader_.CountErrors(count); }

MappingTable ReaderOutput::Mappings() { return ReadMappings(); }

}  // namespace tessel
