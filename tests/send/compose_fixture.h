// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nicknames/NicknamesDoc.h"
#include "nicknames/RecipientList.h"
#include "send/ComposeHooks.h"
#include "send/CompMessageDoc.h"
#include "send/Queue.h"
#include "send/Smtp.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Address.h"
#include "store/MailboxMap.h"
#include "store/TocDoc.h"
#include "support/MailDirFixture.h"

namespace tessel::test {

/// An SMTP session that records what it is asked to send; results are scripted per subject.
class FakeSmtpSession : public SmtpSession {
 public:
  struct Log {
    bool opened = false;
    std::string server;
    std::vector<std::string> sent;  ///< subjects, in transmission order
    std::map<std::string, TransmitResult> results;
    bool openFails = false;
    int closes = 0;
    bool abortedClose = false;
  };
  explicit FakeSmtpSession(Log& log) : log_(log) {}
  bool Open(std::string_view server) override {
    log_.server = server;
    log_.opened = !log_.openFails;
    return log_.opened;
  }
  TransmitResult Transmit(CCompMessageDoc& doc) override {
    std::string subject = doc.GetHeader(HeaderField::Subject);
    log_.sent.push_back(subject);
    auto it = log_.results.find(subject);
    TransmitResult result = it == log_.results.end() ? TransmitResult::Sent : it->second;
    if (result == TransmitResult::RecipientRefused) doc.m_Sum->SetStatus(kStatusUnsendable);
    return result;
  }
  void Close(bool aborted) override {
    ++log_.closes;
    log_.abortedClose = aborted;
  }

 private:
  Log& log_;
};

/// A composition window held in memory.
class FakeWindow : public CompositionWindow {
 public:
  std::string GetHeader(HeaderField field) const override { return headers[static_cast<size_t>(field)]; }
  void SetHeader(HeaderField field, std::string_view text) override { headers[static_cast<size_t>(field)] = text; }
  std::string GetBody() const override { return body; }
  void SetBody(std::string_view text) override { body = text; }
  ToolbarState GetToolbar() const override { return toolbar; }
  void SetToolbar(const ToolbarState& state) override { toolbar = state; }
  void SetTitle(std::string_view text) override { title = text; }
  void Close() override { closed = true; }

  std::array<std::string, kNumHeaders> headers;
  std::string body;
  ToolbarState toolbar;
  std::string title;
  bool closed = false;
};

/// A mail directory with empty In, Out and Trash mailboxes, a return address and a fake SMTP session.
class ComposeFixture : public MailDirFixture {
 protected:
  ComposeFixture() {
    Reset();
    for (const char* name : {"In.mbx", "Out.mbx", "Trash.mbx"}) WriteFile(name, "");
    SetIniString(setting::ReturnAddress, "me@home.example");
    SetIniString(setting::POPAccount, "me@pop.example");
    InstallComposeHooks();
    SetSmtpSessionFactory([this] { return std::make_unique<FakeSmtpSession>(smtp_); });
  }
  ~ComposeFixture() override {
    SetSmtpSessionFactory({});
    Reset();
  }

  static void Reset() {
    CloseAllCompMessageDocs();
    CloseAllTocs();
    ResetMailboxTree();
    ResetReturnAddress();
    CloseNicknames();
    TheRecipientList() = RecipientList();
    SetSendNowFlag(false);
    CurrentScanState() = ScanState{};
  }

  /// Replaces a mailbox file (and drops its table of contents, which a new file makes stale).
  void WriteMailbox(const std::string& name, const std::string& content) {
    WriteFile(name + ".mbx", content);
    std::remove(File(name + ".toc").c_str());
  }

  /// A new composition, saved to Out.
  CSummary* Compose(const std::string& to, const std::string& subject, const std::string& body = "Hello.\r\n",
                    const std::string& bcc = "") {
    CompositionTexts texts;
    texts.to = to;
    texts.subject = subject;
    texts.bcc = bcc;
    texts.body = body;
    CCompMessageDoc* doc = NewComposition(texts, false);
    EXPECT_NE(doc, nullptr);
    if (!doc) return nullptr;
    doc->SetModified(true);
    EXPECT_TRUE(SaveToOut(*doc));
    CSummary* summary = doc->m_Sum;
    CloseCompMessageDoc(doc);
    return summary;
  }

  /// A queued composition due at `when` (0: now).
  CSummary* Queued(const std::string& subject, int32_t when = 0) {
    CSummary* summary = Compose("them@there.example", subject);
    summary->SetStatus(kStatusQueued);
    summary->m_Seconds = when;
    return summary;
  }

  /// The subjects of a mailbox's summaries, in order.
  static std::vector<std::string> Subjects(CTocDoc* toc) {
    std::vector<std::string> subjects;
    for (const auto& s : toc->Summaries()) subjects.emplace_back(s->Subject());
    return subjects;
  }

  FakeSmtpSession::Log smtp_;
};

}  // namespace tessel::test
