// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose_fixture.h"
#include "send/SmtpSink.h"

namespace tessel {
namespace {

// The queue driver over the real session and a real socket, against a scripted loopback server that refuses
// on cue: what a real server will not do when asked.
class SmtpRefusalTest : public test::ComposeFixture {
 protected:
  // The factory hands out real sessions, so SendQueuedMessages talks over a socket to whatever
  // port Serve has stored.
  void SetUp() override {
    SetSmtpSessionFactory([] { return CreateSmtpSession(); });
    SetIniString(setting::SMTPServer, "127.0.0.1");
  }
  // Starts a server that follows the script and points the SMTP port setting at it. It has to run
  // before the queue is sent, since each server reports its own port.
  void Serve(const std::string& script) {
    server_ = std::make_unique<test::LoopbackPythonServer>("smtp_refuser.py", script);
    ASSERT_GT(server_->Port(), 0);
    SetIniLong(setting::SMTPPort, server_->Port());
  }
  static int16_t Status(CSummary* summary) { return summary->m_State; }

  // Keeps the current row's server alive through the run; the next Serve replaces it.
  std::unique_ptr<test::LoopbackPythonServer> server_;
};

TEST_F(SmtpRefusalTest, RefusalsAsTheRunMeetsThem) {
  struct Row {
    const char* name;
    std::string script;
    int result;
    int16_t first, second;  // statuses of the two queued messages afterwards
    std::string dialog;     // the first dialog shown, "" none
    bool openedForCorrection;
  };
  // The class of the reply decides how far the run gets. A 550 for the recipient marks the first
  // message unsendable and the second is still sent, while a 451 leaves both queued and ends the
  // run without a dialog. A refused sender or greeting stops the run for both messages.
  const std::vector<Row> rows = {
      {"HELO refused, the session goes on", R"({"helo": "500 who are you"})", kSendOk, kStatusSent, kStatusSent, "",
       false},
      {"recipient refused for good, the run goes on", R"({"rcpt": {"bad@there.example": "550 no such user"}})",
       kSendGoOn, kStatusUnsendable, kStatusSent,
       "The recipient \"bad@there.example\" is not acceptable to your SMTP server.  The message is not sendable "
       "until the recipient has been changed.",
       true},
      {"recipient deferred, the run stops silently", R"({"rcpt": {"bad@there.example": "451 try later"}})",
       kSendStopped, kStatusQueued, kStatusQueued, "", false},
      {"sender refused", R"({"mail": "550 not you"})", kSendStopped, kStatusQueued, kStatusQueued,
       "There has been an error transferring your mail.  I said:\r\n\r\n    MAIL FROM:<me@home.example>\r\n\r\n\r\n"
       "and then the SMTP server said:\r\n\r\n    550 not you",
       false},
      {"greeting refused", R"({"greeting": "554 closed"})", kSendStopped, kStatusQueued, kStatusQueued,
       "Error talking to SMTP server [554 closed]", false},
      {"dropped during the data", R"({"drop_in_data": true})", kSendStopped, kStatusQueued, kStatusQueued,
       "Error reading from network\r\n\r\nCause: connection reset by remote side (10054) to 127.0.0.1:%PORT%", false},
  };
  if (!std::filesystem::exists(test::kDebianPython)) GTEST_SKIP() << "no " << test::kDebianPython;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    // The .toc files go along with the mailboxes, so no summary of the previous row can be read
    // back for the new, empty ones.
    for (const char* name : {"In.mbx", "Out.mbx", "Trash.mbx", "In.toc", "Out.toc", "Trash.toc"})
      std::remove(File(name).c_str());
    for (const char* name : {"In.mbx", "Out.mbx", "Trash.mbx"}) WriteFile(name, "");
    InstallComposeHooks();
    Serve(row.script);
    // Cleared after the setup, so the dialogs and windows examined below come from this row alone.
    host_.ClearRecords();
    CSummary* first = Compose("bad@there.example", "first");
    CSummary* second = Compose("good@there.example", "second");
    for (CSummary* summary : {first, second}) {
      summary->SetStatus(kStatusQueued);
      // The flag is added to the existing ones, which keeps the other options of the composed
      // message.
      summary->SetFlags(summary->m_Flags | option::KeepCopies);
    }
    // Taken before the run, because sending stamps a message with the current time and a message
    // that stays queued must end up with its old time and date.
    const int32_t queuedTime = first->m_Seconds;
    const std::string queuedDate(first->DateText());
    UpdateQueueState();
    EXPECT_EQ(SendQueuedMessages(kSendDueNow), row.result);
    EXPECT_EQ(Status(first), row.first);
    EXPECT_EQ(Status(second), row.second);
    if (row.first == kStatusQueued) {
      EXPECT_EQ(first->m_Seconds, queuedTime);
      EXPECT_EQ(first->DateText(), queuedDate);
    }
    const std::vector<std::string> dialogs = host_.DialogTexts();
    std::string expected = row.dialog;
    // The port is known only once the server runs, so the table holds a six-character placeholder
    // that is filled in here.
    if (size_t at = expected.find("%PORT%"); at != std::string::npos)
      expected.replace(at, 6, std::to_string(server_->Port()));
    // Only the first dialog is compared. When one is expected and none was shown, the empty string
    // stands in and the comparison fails without reading an empty list.
    if (row.dialog.empty())
      EXPECT_TRUE(dialogs.empty()) << testing::PrintToString(dialogs);
    else
      EXPECT_EQ(dialogs.empty() ? "" : dialogs.front(), expected);
    const auto& windows = host_.WindowRequests();
    // Only the permanently refused recipient brings the message back in a composition window,
    // where the address can be changed.
    const bool opened = std::any_of(windows.begin(), windows.end(),
                                    [](const WindowRequest& w) { return w.kind == WindowKind::Composition; });
    EXPECT_EQ(opened, row.openedForCorrection);
  }
}

}  // namespace
}  // namespace tessel
