// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/Sasl.h"
#include "net/ScriptedConnection.h"
#include "nicknames/NicknamesDoc.h"
#include "send/Smtp.h"
#include "send/SmtpLogin.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Address.h"
#include "store/Summary.h"
#include "send/FakeOutgoingDocument.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

using FakeDoc = test::FakeOutgoingDocument;

// Drives the SMTP client against server turns scripted in memory. A test calls Serve first, then
// OpenSmtp, TransmitMessage and CloseSmtp, and afterwards reads what was sent through Commands or
// MessageText. The clock is fixed, so a message that was sent carries the time 1700000000.
class SmtpTest : public test::MailDirFixture {
 protected:
  SmtpTest() {
    SetIniString(setting::ReturnAddress, "me@a.example");
    SetIniString(setting::POPAccount, "me@pop.a.example");
    ResetReturnAddress();
    host_.SetNow(1700000000);
  }
  // The empty factory removes the one a test may have installed, so it does not reach later tests.
  ~SmtpTest() override {
    SetNetConnectionFactory({});
    CloseNicknames();
    ResetReturnAddress();
  }

  /// The connection of the next session plays these server turns; the test keeps it, as a mail check would.
  void Serve(std::vector<ScriptTurn> script) {
    // The old connection is destroyed before the new one is built. A plain assignment would do it
    // the other way round, and constructing a connection makes it the current one.
    owned_.reset();
    owned_ = std::make_unique<ScriptedConnection>(std::move(script));
    connection_ = owned_.get();
  }

  /// The command lines the client sent, without the message text between DATA and the end of data.
  std::vector<std::string> Commands() const {
    // Splits the sent bytes at each CRLF; a tail without one is left out. "DATA" itself is listed,
    // but the message lines and the closing dot are not.
    std::vector<std::string> commands;
    const std::string& sent = connection_->Sent();
    bool inData = false;
    std::size_t start = 0;
    for (std::size_t at; (at = sent.find("\r\n", start)) != std::string::npos; start = at + 2) {
      const std::string line = sent.substr(start, at - start);
      if (inData) {
        // A lone dot can only be the end of the data here, because a message line that starts with
        // a dot is sent with a second one.
        if (line == ".") inData = false;
        continue;
      }
      commands.push_back(line);
      if (line == "DATA") inData = true;
    }
    return commands;
  }

  // Returns the headers and body as sent, without the line break before the closing dot. It needs
  // a session that got as far as DATA: the 6 is the length of "DATA\r\n", and the result of the
  // first search is not checked.
  std::string MessageText() const {
    const std::string& sent = connection_->Sent();
    const std::size_t start = sent.find("DATA\r\n") + 6;
    return sent.substr(start, sent.find("\r\n.\r\n", start) - start);
  }

  // One turn answers the connect and one the EHLO. The EHLO reply lists no extensions, so no login
  // comes between the greeting and the first message.
  static std::vector<ScriptTurn> Greeting() { return {S("220 mail.example ready"), S("250 hello")}; }

  std::unique_ptr<ScriptedConnection> owned_;
  // Points into owned_ and is valid until the next Serve; it spares the tests from going through
  // the owner.
  ScriptedConnection* connection_ = nullptr;
};

TEST_F(SmtpTest, GreetingForms) {
  struct Row {
    const char* name;
    std::vector<ScriptTurn> greeting;
    bool opens;
    std::string dialog;
  };
  // A refused EHLO uses up one more turn for HELO, and even a refused HELO leaves the session
  // open. Only a refused or missing greeting fails the open.
  const std::vector<Row> rows = {
      {"multi-line greeting", {S("220-mail.example"), S("220-more text"), S("220 ready"), S("250 hi")}, true, ""},
      {"stray control characters", {SRaw("\x01\x02" "220 ready\r\n"), S("250 hi")}, true, ""},
      {"EHLO refused falls back to HELO", {S("220 ready"), S("500 what is EHLO"), S("250 hi")}, true, ""},
      {"EHLO and HELO refused goes on", {S("220 ready"), S("500 what is EHLO"), S("500 who are you")}, true, ""},
      {"greeting refused", {S("554 go away")}, false, "Error talking to SMTP server [554 go away]"},
      {"server hangs up", {SClose()}, false, "Error reading from network\r\n\r\nCause: connection reset by remote side (10054)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    Serve(row.greeting);
    EXPECT_EQ(OpenSmtp("mail.example") >= 0, row.opens);
    // The session is closed as failed after an unsuccessful open too, so the next row starts
    // without one.
    CloseSmtp(true);
    EXPECT_EQ(connection_->openedService, "smtp");
    EXPECT_EQ(connection_->openedPort, 25);
    if (row.dialog.empty())
      EXPECT_TRUE(host_.DialogTexts().empty());
    else
      EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{row.dialog});
  }
}

TEST_F(SmtpTest, EndlessContinuationLinesAreAnError) {
  std::vector<ScriptTurn> greeting;
  // The loop runs to the limit inclusive, which gives one line too many: 1001 lines for a limit of
  // 1000. At 20 bytes each they stay far below the byte limit, so it is the line count that ends
  // the reply.
  for (int i = 0; i <= kReplyLineLimit; ++i) greeting.push_back(S("220-still greeting"));
  Serve(greeting);
  EXPECT_LT(OpenSmtp("mail.example"), 0);
  CloseSmtp(true);
  ASSERT_EQ(host_.DialogTexts().size(), 1u);
  EXPECT_NE(host_.DialogTexts()[0].find("sent a reply of more than 1000 lines or 65536 bytes"), std::string::npos)
      << host_.DialogTexts()[0];
  // The rest of such a reply could be taken for the answer to a later command, so the connection
  // must not be used again.
  EXPECT_TRUE(connection_->IsBroken());
}

TEST_F(SmtpTest, ExtensionsOfTheEhloReply) {
  // Names match in either case and are stored in capitals. The "AUTH" and "AUTH=" lines are merged
  // in order of appearance, so LOGIN, offered on both, is listed once.
  const SmtpExtensions offered = ParseEhloReply(
      {"250-mail.example hello", "250-PIPELINING", "250-starttls", "250-AUTH PLAIN login CRAM-MD5", "250 AUTH=LOGIN XOAUTH"});
  EXPECT_TRUE(offered.startTls);
  EXPECT_EQ(offered.auth, (std::vector<std::string>{"PLAIN", "LOGIN", "CRAM-MD5", "XOAUTH"}));
  const SmtpExtensions bare = ParseEhloReply({"250 mail.example STARTTLS AUTH PLAIN"});
  EXPECT_FALSE(bare.startTls) << "the first line is the server's name, not an extension";
  EXPECT_TRUE(bare.auth.empty());
}

TEST_F(SmtpTest, OnAClearConnectionOnlyCramMd5LogsIn) {
  const std::string challenge = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
  struct Row {
    const char* name;
    const char* offered;
    std::vector<std::string> server;  // after the EHLO reply
    std::string login;                // what the client sends after EHLO, "" nothing
  };
  // The expected answer is computed from the same user, password and challenge that the session
  // gets, so it does not have to be written out by hand.
  const std::vector<Row> rows = {
      {"PLAIN and LOGIN would show the password: no login", "250 AUTH PLAIN LOGIN", {}, ""},
      {"CRAM-MD5 keeps it off the wire", "250 AUTH PLAIN CRAM-MD5", {"334 " + challenge, "235 welcome"},
       "AUTH CRAM-MD5\r\n" + *SaslCramMd5("me", "secret", challenge) + "\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    host_.AnswerPasswords({"secret"});
    // Without this a password kept from the previous row could be used in place of the one just
    // queued.
    ForgetSmtpPassword();
    std::vector<ScriptTurn> script = {S("220 ready"), S("250-mail.example"), S(row.offered)};
    for (const std::string& line : row.server) script.push_back(S(line));
    Serve(script);
    // Opening succeeds in both rows: finding no acceptable login method is not an error, and the
    // session goes on without one.
    EXPECT_EQ(OpenSmtp("mail.example"), 0);
    CloseSmtp(true);
    const std::string& sent = connection_->Sent();
    // Everything after the first line end follows the EHLO command, so for the first row this must
    // be empty.
    const std::string afterEhlo = sent.substr(sent.find("\r\n") + 2);
    EXPECT_EQ(afterEhlo, row.login);
    // Checked in both rows, since PLAIN is offered in both and its response is only an encoding of
    // the password, not a protection.
    EXPECT_EQ(sent.find(SaslPlain("me", "secret")), std::string::npos);
    EXPECT_TRUE(host_.DialogTexts().empty()) << ::testing::PrintToString(host_.DialogTexts());
  }
  ForgetSmtpPassword();
}

TEST_F(SmtpTest, ConnectionOfItsOwn) {
  // Without any connection the session makes one and destroys it at the close.
  SetNetConnectionFactory([] { return std::make_unique<ScriptedConnection>(Greeting()); });
  ASSERT_EQ(OpenSmtp("mail.example"), 0);
  CloseSmtp(true);
  EXPECT_EQ(CurrentConnection(), nullptr);
  // Inside a mail check with UsePOPSend the POP3 connection stays current and untouched.
  SetIniShort(setting::UsePOPSend, 1);
  // Constructing it makes it the current connection, as during a mail check. Its script is empty
  // because the SMTP session is expected to leave it alone.
  ScriptedConnection pop({});
  ASSERT_EQ(OpenSmtp("mail.example"), 0);
  // The factory set above is still in place and supplies the separate connection.
  EXPECT_NE(CurrentConnection(), &pop);
  CloseSmtp(true);
  // Closing the SMTP session has to put the earlier connection back, or the mail check would go on
  // without one.
  EXPECT_EQ(CurrentConnection(), &pop);
  EXPECT_EQ(pop.opens, 0);
  EXPECT_TRUE(pop.Sent().empty());
}

TEST_F(SmtpTest, DamagedRepliesNeverHang) {
  struct Row {
    const char* name;
    std::string bytes;  // what the server sends before it hangs up
    int code;           // the reply code read, or -1
  };
  // A code needs three digits at the start of the line. Leading NUL bytes are skipped, but a blank
  // after a control character is not. The NUL row gives its length, 2 + 8 = 10, because the string
  // would otherwise end at the first NUL.
  const std::vector<Row> rows = {
      {"nothing", "", -1},
      {"empty line", "\r\n", -1},
      {"no code", "hello there\r\n", -1},
      {"short code", "25\r\n", -1},
      {"continuations only", "250-a\r\n250-b\r\n", -1},
      {"bare line feeds", "250-a\n250 b\n", 250},
      {"NUL bytes before the code", std::string("\0\0" "250 ok\r\n", 10), 250},
      {"code without text", "354\r\n", 354},
      {"odd class", "999 what\r\n", 999},
      {"blank before the code", "\x7f 250 ok\r\n", -1},
      {"line longer than the buffer", "421 " + std::string(5000, 'x') + "\r\n", 421},
      {"unterminated last line is lost with the connection", "250 ok", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The hang-up after the bytes gives a reader that wants more an error to stop on, where a
    // silent server would keep it waiting.
    Serve({SRaw(row.bytes), SClose()});
    std::string reply;
    // The reply is read straight from the current connection, without a session, so no greeting is
    // needed.
    const int code = ReadSmtpReply(reply, kReplyLineSize);
    EXPECT_EQ(code, row.code) << reply;
    // The line of 5000 letters must be cut to the limit, while its code, 421, is still read from
    // the start.
    EXPECT_LE(reply.size(), static_cast<std::size_t>(kReplyLineSize));
  }
}

TEST_F(SmtpTest, OneMessageTransaction) {
  // The nine replies after the greeting answer RSET, MAIL, four RCPT commands, DATA, the end of
  // the data and QUIT.
  std::vector<ScriptTurn> script = Greeting();
  for (const char* reply :
       {"250 reset", "250 sender ok", "250 ok", "250 ok", "250 ok", "250 ok", "354 go", "250 queued", "221 bye"})
    script.push_back(S(reply));
  Serve(script);
  FakeDoc doc;
  doc.fields[kFieldTo] = "to@b.example, Second <two@b.example>";
  doc.fields[kFieldCc] = "(a comment) cc@c.example";
  doc.fields[kFieldBcc] = "hidden@d.example";
  ASSERT_EQ(OpenSmtp("mail.example"), 0);
  EXPECT_EQ(TransmitMessage(doc), 1);
  CloseSmtp(false);
  const std::vector<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 2u);
  // Only the verb is compared, because the name after it depends on the machine.
  EXPECT_EQ(commands[0].rfind("EHLO ", 0), 0u);
  // The Bcc recipient comes first, then To and Cc in field order. Display names and the comment in
  // parentheses are dropped, leaving the bare address for the envelope.
  EXPECT_EQ(std::vector<std::string>(commands.begin() + 1, commands.end()),
            (std::vector<std::string>{"RSET", "MAIL FROM:<me@a.example>", "RCPT TO:<hidden@d.example>",
                                      "RCPT TO:<to@b.example>", "RCPT TO:<two@b.example>", "RCPT TO:<cc@c.example>",
                                      "DATA", "QUIT"}));
  EXPECT_EQ(MessageText().find("hidden"), std::string::npos);
  // A message that went out takes the time of sending in place of its queued time.
  EXPECT_EQ(doc.summary.m_Seconds, 1700000000);
  // Every server reply was read: the client waited for each one.
  for (const std::string& problem : connection_->Problems()) EXPECT_NE(problem.rfind("never read", 0), 0u) << problem;
}

TEST_F(SmtpTest, RefusalsAndFailures) {
  struct Row {
    const char* name;
    std::vector<const char*> replies;  // after the greeting: RSET, MAIL, RCPT...
    int16_t status;
    std::string dialog;
  };
  // Only a permanent refusal of a recipient changes the status, since the message itself has to be
  // corrected. Refusals of the sender or the data leave it queued. When the data is refused, the
  // dialog quotes the closing dot as the last command.
  const std::vector<Row> rows = {
      {"MAIL FROM refused", {"250 ok", "550 no such sender"}, kStatusQueued,
       "There has been an error transferring your mail.  I said:\r\n\r\n    MAIL FROM:<me@a.example>\r\n\r\n\r\nand "
       "then the SMTP server said:\r\n\r\n    550 no such sender"},
      {"recipient refused for good", {"250 ok", "250 ok", "550 unknown user"}, kStatusUnsendable,
       "The recipient \"to@b.example\" is not acceptable to your SMTP server.  The message is not sendable until the "
       "recipient has been changed."},
      {"recipient deferred", {"250 ok", "250 ok", "451 try later"}, kStatusQueued, ""},
      {"data refused", {"250 ok", "250 ok", "250 ok", "354 go", "552 too big"}, kStatusQueued,
       "There has been an error transferring your mail.  I said:\r\n\r\n    .\r\n\r\n\r\nand then the SMTP server "
       "said:\r\n\r\n    552 too big"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    std::vector<ScriptTurn> script = Greeting();
    for (const char* reply : row.replies) script.push_back(S(reply));
    Serve(script);
    FakeDoc doc;
    ASSERT_EQ(OpenSmtp("mail.example"), 0);
    // All four failures return the same value, so the status and the dialog are what tell them
    // apart.
    EXPECT_EQ(TransmitMessage(doc), -1);
    CloseSmtp(true);
    EXPECT_EQ(doc.summary.m_State, row.status);
    // The time and the date text are the fake document's preset values; a failed attempt must
    // leave both as they were.
    EXPECT_EQ(doc.summary.m_Seconds, 12345);
    EXPECT_EQ(doc.summary.DateText(), "queued date");
    if (row.dialog.empty())
      EXPECT_TRUE(host_.DialogTexts().empty());
    else
      EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{row.dialog});
    // An aborted session sends no QUIT.
    EXPECT_NE(Commands().back(), "QUIT");
  }
}

TEST_F(SmtpTest, DroppedDuringDataRestoresTheTime) {
  std::vector<ScriptTurn> script = Greeting();
  for (const char* reply : {"250 reset", "250 sender ok", "250 ok", "354 go"}) script.push_back(S(reply));
  // The server goes away after its 354, where the reply to the message text is due. By then the
  // text has been prepared for sending, so the old time and date have to be put back.
  script.push_back(SClose());
  Serve(script);
  FakeDoc doc;
  ASSERT_EQ(OpenSmtp("mail.example"), 0);
  EXPECT_EQ(TransmitMessage(doc), -1);
  CloseSmtp(true);
  EXPECT_EQ(doc.summary.m_State, kStatusQueued);
  EXPECT_EQ(doc.summary.m_Seconds, 12345);
  EXPECT_EQ(doc.summary.DateText(), "queued date");
}

TEST_F(SmtpTest, CancelDuringTheTransaction) {
  std::vector<ScriptTurn> script = Greeting();
  script.push_back(S("250 reset"));
  // The cancel takes the place of the reply to MAIL FROM, so the client meets it while waiting in
  // the middle of a transaction.
  script.push_back(SCancel());
  Serve(script);
  FakeDoc doc;
  ASSERT_EQ(OpenSmtp("mail.example"), 0);
  // Cancelling has its own result, apart from the -1 of a failure, and shows no dialog because the
  // user asked for it.
  EXPECT_EQ(TransmitMessage(doc), kSmtpCancelled);
  CloseSmtp(true);
  EXPECT_TRUE(host_.DialogTexts().empty());
}

TEST_F(SmtpTest, NicknamesAreExpandedAndQualified) {
  WriteFile("NNdbase.txt", "alias team x@c.example,y\r\n");
  SetIniString(setting::DomainQualifier, "local.example");
  std::vector<ScriptTurn> script = Greeting();
  for (const char* reply : {"250 reset", "250 sender ok", "250 ok", "250 ok", "250 ok", "354 go", "250 queued"})
    script.push_back(S(reply));
  Serve(script);
  FakeDoc doc;
  doc.fields[kFieldTo] = "a, team";
  ASSERT_EQ(OpenSmtp("mail.example"), 0);
  EXPECT_EQ(TransmitMessage(doc), 1);
  CloseSmtp(true);
  const std::vector<std::string> commands = Commands();
  // The first three commands are EHLO, RSET and MAIL; the next three are the recipients.
  EXPECT_EQ(std::vector<std::string>(commands.begin() + 3, commands.begin() + 6),
            (std::vector<std::string>{"RCPT TO:<a@local.example>", "RCPT TO:<x@c.example>", "RCPT TO:<y@local.example>"}));
  // The expanded addresses are also written back to the field, so the document names the same
  // recipients as the envelope.
  EXPECT_EQ(doc.fields[kFieldTo], "a@local.example, x@c.example, y@local.example");
}

TEST_F(SmtpTest, AddressTooLongOnceQualifiedIsRefusedWithTheText) {
  SetIniString(setting::DomainQualifier, "local.example");
  std::vector<ScriptTurn> script = Greeting();
  for (const char* reply : {"250 reset", "250 sender ok", "250 ok"}) script.push_back(S(reply));
  Serve(script);
  FakeDoc doc;
  // 250 letters plus the 14 characters of "@local.example" make 264, so it is the added domain
  // that brings the address to its full length.
  const std::string local(250, 'a');
  doc.fields[kFieldTo] = "ok@b.example, " + local;
  ASSERT_EQ(OpenSmtp("mail.example"), 0);
  EXPECT_EQ(TransmitMessage(doc), -1);
  CloseSmtp(true);
  // The text shown is the field from the long entry on, cut at 100 characters.
  const std::string rest = " " + local + "@local.example";
  // The text begins with the blank after the comma, so the 100 characters shown are that blank and
  // 99 letters.
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"Address <" + rest.substr(0, 100) + "> too long."});
  const std::vector<std::string> commands = Commands();
  // The first address is accepted before the long one is met, so one RCPT has gone out; without a
  // DATA nothing is delivered to it.
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.starts_with("RCPT"); }),
            1);
  EXPECT_EQ(std::find(commands.begin(), commands.end(), "DATA"), commands.end());
}

TEST_F(SmtpTest, LineBreaksInAddressesNeverReachTheCommands) {
  std::vector<ScriptTurn> script = Greeting();
  for (const char* reply : {"250 reset", "250 sender ok", "250 ok", "250 ok", "354 go", "250 queued"})
    script.push_back(S(reply));
  Serve(script);
  FakeDoc doc;
  // The explicit length keeps the NUL and the "x" after it in the string. Counting 20 also takes
  // in the literal's own terminating NUL.
  doc.fields[kFieldTo] = std::string("a@b.example\r\nRSET\0x", 20);
  ASSERT_EQ(OpenSmtp("mail.example"), 0);
  // The result is not checked, because the test is about the lines sent and not about whether such
  // an address is accepted.
  TransmitMessage(doc);
  CloseSmtp(true);
  for (const std::string& command : Commands())
    EXPECT_TRUE(command.rfind("EHLO", 0) == 0 || command.rfind("RSET", 0) == 0 || command.rfind("MAIL", 0) == 0 ||
                command.rfind("RCPT", 0) == 0 || command == "DATA")
        << command;
}

}  // namespace
}  // namespace tessel
