// SPDX-License-Identifier: MIT
#include "send/CompMessageDoc.h"
#include "send/Smtp.h"
#include "store/Summary.h"

namespace tessel {
namespace {

// The composition document as a transaction sees it.
class CompositionDocument : public OutgoingDocument {
 public:
  // Keeps only a reference, so the composition document must outlive this adapter.
  explicit CompositionDocument(CCompMessageDoc& doc) : doc_(doc) {}
  std::string Field(int index) const override { return doc_.GetHeader(static_cast<HeaderField>(index)); }
  void SetField(int index, std::string text) override { doc_.SetHeader(static_cast<HeaderField>(index), text); }
  std::string Body() const override { return doc_.GetBody(); }
  // Dereferences m_Sum without a test; TransmitMessage below refuses a document that has no
  // summary before it builds the adapter.
  CSummary& Summary() override { return *doc_.m_Sum; }
  ThreadIds Thread() const override { return doc_.m_Thread; }
  void KeepMessageId(std::string id) override { doc_.m_Thread.messageId = std::move(id); }

 private:
  CCompMessageDoc& doc_;
};

class RealSmtpSession : public SmtpSession {
 public:
  bool Open(std::string_view server) override { return OpenSmtp(server) >= 0; }
  void Close(bool aborted) override { CloseSmtp(aborted); }

  TransmitResult Transmit(CCompMessageDoc& doc) override {
    const int result = TransmitMessage(doc);
    if (result >= 0) return TransmitResult::Sent;
    if (result == kSmtpCancelled) return TransmitResult::Cancelled;
    if (result == kSmtpNotSendable) return TransmitResult::NotSendable;
    // Any other negative result is told apart by the state found in the summary afterwards. The
    // null test is needed because TransmitMessage returns kSmtpFailed for a document without a
    // summary, and that ends here as Failed.
    return doc.m_Sum && doc.m_Sum->m_State == kStatusUnsendable ? TransmitResult::RecipientRefused
                                                                 : TransmitResult::Failed;
  }
};

}  // namespace

// Wraps the document and hands it to the overload that takes an OutgoingDocument, whose result
// goes back unchanged. The wrapper lives only for that call.
int TransmitMessage(CCompMessageDoc& doc) {
  if (!doc.m_Sum) return kSmtpFailed;
  CompositionDocument outgoing(doc);
  return TransmitMessage(outgoing);
}

std::unique_ptr<SmtpSession> CreateSmtpSession() { return std::make_unique<RealSmtpSession>(); }

}  // namespace tessel
