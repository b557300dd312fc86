// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "file/Log.h"
#include "net/NetConnection.h"
#include "net/ScriptedConnection.h"
#include "pop/Password.h"
#include "pop/Pop.h"
#include "pop/SecretStore.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Summary.h"
#include "store/TocDoc.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

using Script = std::vector<ScriptTurn>;

// Takes its left side by value, so a chain such as Login(1) + Uidl({"a"}) + Quit() keeps appending
// to one growing script. A braced list cannot be an operand of +, which is why literal turns in
// the tests are spelled Script{...}.
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Message(const std::string& subject, const std::string& body = "Hello.") {
  return "From: Ann <ann@example.org>\r\nSubject: " + subject + "\r\nMessage-Id: <" + subject +
         "@example.org>\r\nReceived: from x by y; Mon, 4 Dec 1995 10:00:00 +0000\r\n\r\n" + body + "\r\n";
}

// A message as the server sends it in a RETR reply: the text, dot-stuffed, and the end line.
Script Retr(int n, const std::string& text) {
  // LIST announces the size of the plain text, before dots are doubled and the end line is added.
  Script s = {C("LIST " + std::to_string(n)), S("+OK " + std::to_string(n) + " " + std::to_string(text.size())),
              C("RETR " + std::to_string(n)), S("+OK")};
  std::string stuffed;
  size_t at = 0;
  while (at < text.size()) {
    // A last line without CRLF makes find return npos; the minimum then takes the rest of the
    // text, and the step of two past the end stops the loop. Such a text still gets a CRLF on the
    // wire.
    size_t end = std::min(text.find("\r\n", at), text.size());
    std::string line = text.substr(at, end - at);
    // A line starting with a dot gets a second one, so a line holding just "." is not read as the
    // end of the reply.
    if (!line.empty() && line[0] == '.') line = "." + line;
    stuffed += line + "\r\n";
    at = end + 2;
  }
  s.push_back(SRaw(stuffed + ".\r\n"));
  return s;
}

// Starts with the server's turn, since a POP3 server speaks first. The user and password must
// agree with the account and remembered password the fixture sets. The 1000 bytes in the STAT
// reply are the same for any count.
Script Login(int count, const std::string& greeting = "+OK ready") {
  return {S(greeting), C("USER joe"), S("+OK"), C("PASS hunter2"), S("+OK"), C("STAT"),
          S("+OK " + std::to_string(count) + " 1000")};
}

// Message numbers follow the order of the ids and start at 1, so ids[0] is message 1.
Script Uidl(std::vector<std::string> ids) {
  Script s = {C("UIDL"), S("+OK")};
  for (size_t i = 0; i < ids.size(); ++i) s.push_back(S(std::to_string(i + 1) + " " + ids[i]));
  s.push_back(S("."));
  return s;
}

Script Quit() { return {C("QUIT"), S("+OK bye")}; }

// Asked before a fetch of more than one message; a server that does not know it gets each command after the
// reply to the one before.
Script NoCapa() { return {C("CAPA"), S("-ERR unknown command")}; }

// Each test writes out the whole conversation it expects, runs it through Check, then looks at the
// mailbox, the records and what the host was asked to show. Records and open mailboxes stay in
// memory from one Check to the next, which is what the tests with several checks build on. A test
// that wants a fresh process calls CloseAllTocs and ResetPopForTest and then sets the password
// again.
class PopSessionTest : public test::MailDirFixture {
 protected:
  // The reset comes first, so that the store, account and password set below it are what the test
  // starts with.
  PopSessionTest() {
    ResetPopForTest();
    SetSecretStore(&secrets_);
    SetIniString(setting::POPAccount, "joe@pop.example.com");
    SetIniShort(setting::Sound, 0);
    RememberedPassword() = "hunter2";
    WriteFile("In.mbx", "");
  }
  ~PopSessionTest() override {
    SetNetConnectionFactory({});
    CloseAllTocs();
    ResetPopForTest();
    // The store is a member, destroyed right after this body, so the global pointer to it has to
    // be dropped here.
    SetSecretStore(nullptr);
  }

  // Runs a check against the script; the transcript must match it exactly.
  ScriptLog Check(Script script, int flags = kCheckMailCommand) {
    // The factory holds references to this local log and to the script parameter, so it is taken
    // down again before the function returns.
    ScriptLog log;
    SetNetConnectionFactory([&] { return std::make_unique<ScriptedConnection>(script, -1, &log); });
    // The log is the return value, so the result of the check goes into a member; after several
    // checks it holds that of the last one.
    result_ = CheckMail(flags);
    SetNetConnectionFactory({});
    // ADD_FAILURE does not end the test, so all mismatches of a script are reported and the
    // expectations after the check still run.
    for (const auto& problem : log.problems) ADD_FAILURE() << problem;
    return log;
  }
  std::string Mailbox() const { return ReadFile(File("In.mbx")); }
  // -1 tells a missing In table apart from an empty one, which gives 0.
  int InCount() {
    CTocDoc* in = GetInToc();
    return in ? in->NumSums() : -1;
  }
  std::vector<std::string> Dialogs() const { return host_.DialogTexts(); }

  void TwoChecksWithoutUidl(const std::string& firstSubject);

  // Built with true, the store accepts passwords. The test for a system without a usable store
  // puts one built with false in its place.
  MemorySecretStore secrets_{true};
  int result_ = 0;
};

// One command at a time, each message read whole before the next is asked for; the DELEs go out once the
// messages fetched together are on the disk.
TEST_F(PopSessionTest, FetchesStoresAndDeletesEachMessageAfterStoringIt) {
  Check(Login(2) + Uidl({"uid-a", "uid-b"}) + NoCapa() + Retr(1, Message("one")) + Retr(2, Message("two")) +
        Script{C("DELE 1"), S("+OK"), C("DELE 2"), S("+OK")} + Quit());
  // The result says that there is new mail, not how much: two messages were stored and it is 1.
  EXPECT_EQ(result_, 1);
  ASSERT_EQ(InCount(), 2);
  CTocDoc* in = GetInToc();
  EXPECT_EQ(in->GetSummary(0)->Subject(), "one");
  // The hash of the server's unique id ties a summary in the mailbox to the record of the message
  // in lmos.dat.
  EXPECT_EQ(in->GetSummary(1)->m_Hash, RecordHash("uid-b"));
  EXPECT_NE(Mailbox().find("Subject: two"), std::string::npos);
  EXPECT_EQ(ThePOP().StoredCount(), 2);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0], "You have new mail!");
  ASSERT_EQ(host_.WindowRequests().size(), 1u);
  // One notice and one window request cover both messages, and the request points at index 0, the
  // first of the new ones.
  EXPECT_EQ(host_.WindowRequests()[0].messageIndex, 0);
}

TEST_F(PopSessionTest, LeftOnServerNothingIsFetchedTwice) {
  SetIniShort(setting::LeaveMailOnServer, 1);
  // No CAPA turn appears in these three scripts because each check fetches at most one message;
  // the question comes before a fetch of two or more.
  Check(Login(1) + Uidl({"uid-a"}) + Retr(1, Message("one")) + Quit());
  Check(Login(2) + Uidl({"uid-a", "uid-b"}) + Retr(2, Message("two")) + Quit());
  Check(Login(2) + Uidl({"uid-a", "uid-b"}) + Quit());
  EXPECT_EQ(InCount(), 2);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(Dialogs().back(), "Sorry, you don't have any new mail.");
  // A record line starts with the unique id, followed by the identity built from the Message-Id
  // and the Received date.
  EXPECT_NE(ReadFile(File("lmos.dat")).find("uid-b <two@example.org>-4-Dec-1995"), std::string::npos);
}

TEST_F(PopSessionTest, DataLinesAreUnstuffedAndSeparatorsQuoted) {
  std::string body = "..x\r\nFrom someone Sat Jan  3 01:05:34 1996\r\n.\r\nend";
  // The turns are written by hand instead of with Retr, so that the exact bytes on the wire are in
  // view: "...x" and ".." arrive with their doubled dots, and "end" after them shows that the
  // message was read past the ".." line.
  Check(Login(1) + Uidl({"a"}) +
        Script{C("LIST 1"), S("+OK 1 100"), C("RETR 1"), S("+OK"),
               SRaw("Subject: dots\r\n\r\n...x\r\nFrom someone Sat Jan  3 01:05:34 1996\r\n..\r\nend\r\n.\r\n"),
               C("DELE 1"), S("+OK")} +
        Quit());
  std::string stored = Mailbox();
  // One dot is taken off, so "...x" is stored as "..x" and ".." as ".". The line that looks like a
  // mailbox separator gets a ">", since unquoted it would split the message in two when the
  // mailbox is read back.
  EXPECT_NE(stored.find("\r\n..x\r\n>From someone Sat Jan  3 01:05:34 1996\r\n.\r\nend\r\n"), std::string::npos)
      << stored;
  (void)body;
}

TEST_F(PopSessionTest, ApopSendsTheDigestOfTimestampAndPassword) {
  SetIniShort(setting::AuthenticateAPOP, 1);
  SetIniString(setting::POPAccount, "mrose@pop.example.com");
  RememberedPassword() = "tanstaaf";
  // The digest is the MD5 of the timestamp, angle brackets included, followed directly by the
  // password. It replaces USER and PASS, so STAT comes next, and with 0 messages the session goes
  // straight to QUIT without a UIDL.
  Check(Script{S("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>"),
               C("APOP mrose c4c9334bac560ecc979e58001b3e22fb"), S("+OK"), C("STAT"), S("+OK 0 0")} +
        Quit());
}

TEST_F(PopSessionTest, RefusedApopShowsNoDigest) {
  SetIniShort(setting::AuthenticateAPOP, 1);
  RememberedPassword() = "tanstaaf";
  SetIniString(setting::POPAccount, "mrose@pop.example.com");
  Check(Script{S("+OK ready <1896.697170952@dbc.mtview.ca.us>"), C("APOP mrose c4c9334bac560ecc979e58001b3e22fb"),
               S("-ERR [AUTH] no")} +
        Quit());
  ASSERT_FALSE(Dialogs().empty());
  // The digest is masked just as a password is. The reply is shown without its leading minus sign,
  // so "-ERR" reads "ERR".
  EXPECT_EQ(Dialogs()[0],
            "There has been an error transferring your mail.  I said:\r\n\r\n    APOP mrose <shhhh!  Don't tell "
            "anyone.>\r\n\r\nand then the POP server said:\r\n\r\n    ERR [AUTH] no");
}

TEST_F(PopSessionTest, ApopWithoutTimestampSendsNoDigest) {
  SetIniShort(setting::AuthenticateAPOP, 1);
  // QUIT follows the greeting at once: the client does not fall back to USER and PASS, which would
  // send the password in the clear after APOP was asked for.
  Check(Script{S("+OK POP3 server ready")} + Quit());
  ASSERT_FALSE(Dialogs().empty());
  EXPECT_EQ(Dialogs()[0], "Could not find the timestamp in the banner in order to perform APOP authentication.");
}

TEST_F(PopSessionTest, MultiLineGreetingIsReadToItsStatusLine) {
  // Lines that start with neither +OK nor -ERR are passed over, so USER is sent after the third
  // line and not after the first.
  Check(Script{S("Welcome to the server"), S("of the example site"), S("+OK ready"), C("USER joe"), S("+OK"),
               C("PASS hunter2"), S("+OK"), C("STAT"), S("+OK 0 0")} +
        Quit());
}

TEST_F(PopSessionTest, BadPasswordForgetsItWhenTheReplySaysSo) {
  struct Row {
    const char* name;
    std::string badPasswordString;
    bool forgotten;
  };
  const Row rows[] = {
      {"no marker set: any refusal forgets", "", true},
      {"marker found in the reply", "[AUTH]", true},
      {"marker not in the reply: a server hiccup", "[SYS/TEMP]", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    host_.AnswerPasswords({"hunter2"});
    // Each row starts with no password, so the client asks for it and gets "hunter2" from the
    // answers. What is remembered afterwards then depends on this row's refusal alone.
    RememberedPassword().clear();
    SetIniString(setting::BadPasswordString, row.badPasswordString);
    Check(Script{S("+OK ready"), C("USER joe"), S("+OK"), C("PASS hunter2"), S("-ERR [AUTH] Authentication failed.")} +
          Quit());
    EXPECT_EQ(RememberedPassword().empty(), row.forgotten);
    ASSERT_FALSE(Dialogs().empty());
    EXPECT_EQ(Dialogs()[0],
              "There has been an error transferring your mail.  I said:\r\n\r\n    PASS <shhhh!  Don't tell anyone.>"
              "\r\n\r\nand then the POP server said:\r\n\r\n    ERR [AUTH] Authentication failed.");
  }
}

TEST_F(PopSessionTest, PasswordStaysOutOfLogProgressAndSettings) {
  SetIniShort(setting::LogLevel, 0xFF);
  SetIniShort(setting::SavePassword, 1);
  ASSERT_TRUE(OpenLog());
  Check(Login(1) + Uidl({"a"}) + Retr(1, Message("one")) + Script{C("DELE 1"), S("+OK")} + Quit());
  // Settings are written out and the log is closed before either file is read back from the disk.
  FlushSettings();
  CloseLog();
  std::string log = ReadFile(File("tessel.log"));
  // Finding the masked PASS line proves that the log did record the login; without it, the missing
  // password below would show nothing.
  EXPECT_NE(log.find("PASS <shhhh!  Don't tell anyone.>"), std::string::npos);
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  for (const auto& view : host_.ProgressViews()) {
    EXPECT_EQ(view.message.find("hunter2"), std::string::npos);
    EXPECT_EQ(view.detail.find("hunter2"), std::string::npos);
  }
  std::string ini = ReadFile(File("Tessel.ini"));
  EXPECT_EQ(ini.find("hunter2"), std::string::npos);
  // The search text leaves out the "==" padding, so the encoded password would be found with or
  // without it.
  EXPECT_EQ(ini.find("aHVudGVyMg"), std::string::npos) << "nor its base64 form";
  // The settings file keeps this marker in place of the password, which itself is in the secret
  // store.
  EXPECT_NE(ini.find("SavePasswordText=*secret-store*"), std::string::npos);
  EXPECT_EQ(secrets_.Lookup("joe@pop.example.com").value_or(""), "hunter2");
}

TEST_F(PopSessionTest, SavedPasswordOfOlderSettingsIsReadAndMovedToTheStore) {
  SetIniShort(setting::SavePassword, 1);
  SetIniString(setting::SavePasswordText, "aHVudGVyMg==");  // "hunter2" in base64
  // With nothing remembered, the password can come only from the setting or from a prompt. The
  // script expects PASS hunter2 and no prompt is recorded, so the base64 text was decoded;
  // afterwards the marker has replaced it.
  RememberedPassword().clear();
  Check(Login(0) + Quit());
  EXPECT_TRUE(host_.PasswordRequests().empty());
  EXPECT_EQ(GetIniText(setting::SavePasswordText), "*secret-store*");
}

TEST_F(PopSessionTest, WithoutAStoreThePasswordIsNotSavedAndTheUserToldOnce) {
  MemorySecretStore runOnly(false);
  SetSecretStore(&runOnly);
  SetIniShort(setting::SavePassword, 1);
  Check(Login(0) + Quit());
  Check(Login(0) + Quit());
  EXPECT_EQ(GetIniText(setting::SavePasswordText), "");
  // The records of the host are not cleared between the two checks, so this counts the notices of
  // both.
  int told = 0;
  for (const auto& text : Dialogs()) told += text.find("remembered only until Tessel ends") != std::string::npos;
  EXPECT_EQ(told, 1);
}

// Two checks of a server without UIDL, mail left on it: the second verifies the first message by its headers
// and fetches only the new one.
void PopSessionTest::TwoChecksWithoutUidl(const std::string& firstSubject) {
  SetIniShort(setting::LeaveMailOnServer, 1);
  std::string one = Message(firstSubject);
  // The TOP reply holds the headers, the blank line (the 4 covers both CRLFs) and one body line,
  // as "TOP 1 1" asks for.
  Script top1 = {C("TOP 1 1"), S("+OK"), SRaw(one.substr(0, one.find("\r\n\r\n") + 4) + "Hello.\r\n.\r\n")};
  // The first check has no record to compare with, so it goes from the refused UIDL straight to
  // fetching.
  Check(Login(1) + Script{C("UIDL"), S("-ERR not supported")} + Retr(1, one) + Quit());
  EXPECT_TRUE(Dialogs().size() == 1 && Dialogs()[0] == "You have new mail!");
  std::string two = Message("two");
  // TOP 1 gives the identity saved by the first check, so message 1 counts as known and the fetch
  // starts at 2. If the identities did not match, the client's commands would depart from this
  // script.
  Check(Login(2) + Script{C("UIDL"), S("-ERR not supported")} + top1 + Retr(2, two) + Quit());
  EXPECT_EQ(InCount(), 2);
}

TEST_F(PopSessionTest, WithoutUidlMessagesAreKnownByTheirHeaders) { TwoChecksWithoutUidl("one"); }

TEST_F(PopSessionTest, IdentityLongerThanARecordKeepsIsNotFetchedTwice) {
  // The subject alone is 20 characters over the limit, so the identity taken from the headers is
  // longer than what the record holds; the comparison has to match all the same.
  TwoChecksWithoutUidl(std::string(kIdLimit + 20, 'q'));
}

TEST_F(PopSessionTest, WithoutUidlOneKnownMessageIsCheckedBeforeAllAreListed) {
  SetIniShort(setting::LeaveMailOnServer, 1);
  // The form the client derives from the headers in Message: the weekday is dropped and the spaces
  // of the date become dashes.
  auto identity = [](const std::string& subject) { return "<" + subject + "@example.org>-4-Dec-1995-10:00:00-+0000"; };
  auto saved = [&](const std::string& subject, const char* deleteMark) {
    // "udef" stands where the unique id would be, since this server gives none; the hash is then
    // made from the identity.
    return "udef " + identity(subject) + " 820000000 " + deleteMark + " Nskip Nsave read Nget " +
           std::to_string(RecordHash(identity(subject))) + "\r\n";
  };
  auto top = [](int n, const std::string& subject) {
    std::string text = Message(subject);
    return Script{C("TOP " + std::to_string(n) + " 1"), S("+OK"),
                  SRaw(text.substr(0, text.find("\r\n\r\n") + 4) + "Hello.\r\n.\r\n")};
  };
  Script noUidl = {C("UIDL"), S("-ERR")};
  struct Row {
    const char* name;
    const char* firstMark;  // of the saved record of "a"; "b" is kept
    Script listing;
    int stored;
  };
  // The last known message, "b", was at place 2. In the first row "a" was marked deleted and the
  // count is 1, so "b" is looked for at 1 and found. In the second the count is still 2: place 1
  // holds "a", "b" is at 2, and "a" is deleted again. In the third nothing was marked, yet place 2
  // holds "c", so TOP 1 and TOP 2 list all messages and the unknown "c" is fetched.
  const Row rows[] = {
      {"deletion confirmed: the last known message is found one place earlier", "delS",
       Login(1) + noUidl + top(1, "b") + Quit(), 0},
      {"deletion not confirmed: found at its old place, and deleted again", "delS",
       Login(2) + noUidl + top(1, "a") + top(2, "b") + Script{C("DELE 1"), S("+OK")} + Quit(), 0},
      {"someone else deleted a message: every message is listed by its headers", "Ndel",
       Login(2) + noUidl + top(2, "c") + top(1, "b") + top(2, "c") + Retr(2, Message("c")) + Quit(), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CloseAllTocs();
    WriteFile("In.mbx", "");
    // Records in memory are dropped before lmos.dat is written, so the check works from the file
    // of this row.
    ResetPopForTest();
    RememberedPassword() = "hunter2";
    WriteFile("lmos.dat", "Version 1.5.2\r\n#POPSTART <joe@pop.example.com> \r\n0\r\n0\r\n" +
                              saved("a", row.firstMark) + saved("b", "Ndel") +
                              "#POPEND\r\n\r\nThis be the absolute end !\r\n");
    Check(row.listing);
    EXPECT_EQ(ThePOP().StoredCount(), row.stored);
  }
}

TEST_F(PopSessionTest, StatusSearchHalvesTowardsTheFirstUnread) {
  // With this setting off the client looks for the first unread message itself, and with
  // UsePOPLast off it does so by Status headers instead of the LAST command.
  SetIniShort(setting::FirstUnreadNormal, 0);
  SetIniShort(setting::UsePOPLast, 0);
  auto top = [](int n) {
    std::string status = n <= 5 ? "Status: RO\r\n" : "";
    return Script{C("TOP " + std::to_string(n) + " 1"), S("+OK"),
                  SRaw("Subject: m" + std::to_string(n) + "\r\n" + status + "\r\nbody\r\n.\r\n")};
  };
  std::vector<std::string> ids = {"u1", "u2", "u3", "u4", "u5", "u6", "u7"};
  // Messages 1 to 5 carry "Status: RO". The search asks for 7 (unread), 4 (read), 6 (unread) and 5
  // (read), so 6 is the first to fetch. Two messages are left to fetch, hence the CAPA question.
  Check(Login(7) + Uidl(ids) + top(7) + top(4) + top(6) + top(5) + NoCapa() + Retr(6, Message("six")) +
        Retr(7, Message("seven")) + Script{C("DELE 6"), S("+OK"), C("DELE 7"), S("+OK")} +
        // Messages 1-5 were read by another program; with mail not left on the server they go too.
        Script{C("DELE 1"), S("+OK"), C("DELE 2"), S("+OK"), C("DELE 3"), S("+OK"), C("DELE 4"), S("+OK"),
               C("DELE 5"), S("+OK")} +
        Quit());
  EXPECT_EQ(InCount(), 2);
}

TEST_F(PopSessionTest, LastGivesTheFirstMessageToFetch) {
  SetIniShort(setting::FirstUnreadNormal, 0);
  SetIniShort(setting::UsePOPLast, 1);
  SetIniShort(setting::LeaveMailOnServer, 1);
  // LAST answers 2, the highest message already read, so the fetch starts at 3. The script has to
  // match the command exactly, including the space after LAST.
  Check(Login(3) + Uidl({"u1", "u2", "u3"}) + Script{C("LAST "), S("+OK 2")} + Retr(3, Message("three")) + Quit());
  EXPECT_EQ(InCount(), 1);
}

TEST_F(PopSessionTest, BigMessagesComeInPartAndStayOnTheServer) {
  SetIniShort(setting::SkipBigMessages, 1);
  std::string head = "Subject: big\r\n\r\n";
  // At 50000 bytes the message is asked for with TOP and 20 lines instead of RETR. No DELE follows
  // although mail is not left on the server, because the rest of the message exists only there.
  Check(Login(1) + Uidl({"big"}) +
        Script{C("LIST 1"), S("+OK 1 50000"), C("TOP 1 20"), S("+OK"), SRaw(head + "first lines\r\n.\r\n")} +
        Quit());
  std::string stored = Mailbox();
  EXPECT_NE(stored.find("The estimated size of this message is 50000 bytes."), std::string::npos);
  // The unique id is recorded, but the identity is "udef": this text has neither a Message-Id nor
  // a Received date to build one from.
  EXPECT_NE(ReadFile(File("lmos.dat")).find("big udef"), std::string::npos);
  EXPECT_NE(ReadFile(File("lmos.dat")).find(" skip "), std::string::npos) << "recorded as fetched in part";
}

TEST_F(PopSessionTest, DroppedInTheMiddleOfAMessageItStaysAndComesAgain) {
  std::string text = Message("one");
  // Forty bytes end inside the Subject line, at "Subject: on". The connection is gone after that,
  // so the script has no QUIT.
  Check(Login(1) + Uidl({"a"}) +
        Script{C("LIST 1"), S("+OK 1 200"), C("RETR 1"), S("+OK"), SRaw(text.substr(0, 40)), SClose()});
  EXPECT_EQ(InCount(), 0) << "what was written of the message has no summary";
  EXPECT_EQ(result_, 0);
  Check(Login(1) + Uidl({"a"}) + Retr(1, text) + Script{C("DELE 1"), S("+OK")} + Quit());
  EXPECT_EQ(InCount(), 1);
}

TEST_F(PopSessionTest, UnconfirmedDeletionIsAskedForAgain) {
  SetIniShort(setting::LeaveMailOnServer, 0);
  // A POP3 server carries out deletions at QUIT. The connection closes before QUIT is answered, so
  // the client cannot know whether the message is gone and keeps its record. The next check finds
  // the id still listed and sends DELE without LIST or RETR.
  Check(Login(1) + Uidl({"a"}) + Retr(1, Message("one")) + Script{C("DELE 1"), S("+OK"), C("QUIT"), SClose()});
  EXPECT_NE(ReadFile(File("lmos.dat")).find("a <one@example.org>-"), std::string::npos);
  Check(Login(1) + Uidl({"a"}) + Script{C("DELE 1"), S("+OK")} + Quit());
  EXPECT_EQ(InCount(), 1) << "the message is not fetched twice";
}

TEST_F(PopSessionTest, UnconfirmedDeletionSurvivesARestart) {
  Check(Login(1) + Uidl({"a"}) + Retr(1, Message("one")) + Script{C("DELE 1"), S("+OK"), C("QUIT"), SClose()});
  CloseAllTocs();
  // With the records in memory dropped, that the message was stored and is to be deleted has to
  // come from lmos.dat.
  ResetPopForTest();
  RememberedPassword() = "hunter2";
  Check(Login(1) + Uidl({"a"}) + Script{C("DELE 1"), S("+OK")} + Quit());
  EXPECT_EQ(InCount(), 1) << "the message is not fetched twice";
}

TEST_F(PopSessionTest, DeletePassByAge) {
  SetIniShort(setting::LeaveMailOnServer, 1);
  SetIniShort(setting::DeleteMailFromServer, 1);
  int64_t now = host_.Now();
  // The age is in seconds before the host's clock, turned into the form the record file uses. The
  // skip argument is "skip" for a message fetched in part and "Nskip" for a whole one.
  auto line = [&](const char* uid, int64_t age, const char* skip) {
    return std::string(uid) + " udef " + std::to_string(RecordClock(now - age)) + " Ndel " + skip + " Nsave read Nget " +
           std::to_string(RecordHash(uid)) + "\r\n";
  };
  struct Row {
    const char* name;
    int days;
    Script deletions;
  };
  // At a limit of seven days just message 1 is deleted: "oldpart" is eight days old too but was
  // fetched only in part, and "new" is six days old. A limit of 0 switches deletion by age off
  // instead of making every message too old.
  const Row rows[] = {
      {"no days set: nothing by age", 0, {}},
      {"seven days: the eight-day-old whole message goes", 7, {C("DELE 1"), S("+OK")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetPopForTest();
    RememberedPassword() = "hunter2";
    SetIniShort(setting::LeaveOnServerDays, int16_t(row.days));
    WriteFile("lmos.dat", "Version 1.5.2\r\n#POPSTART <joe@pop.example.com> \r\n0\r\n1\r\n" +
                              line("old", 8 * 86400, "Nskip") + line("oldpart", 8 * 86400, "skip") +
                              line("new", 6 * 86400, "Nskip") + "#POPEND\r\n\r\nThis be the absolute end !\r\n");
    Check(Login(3) + Uidl({"old", "oldpart", "new"}) + row.deletions + Quit());
  }
}

TEST_F(PopSessionTest, QueuedMailGoesBeforeOrAfterTheSessionByPasswordKnowledge) {
  std::vector<std::string> order;
  SetSendQueuedHook([&](int mode) {
    // Before a check has connected there may be no current connection; the cast then gives null
    // and the call counts as "before".
    auto* net = dynamic_cast<ScriptedConnection*>(CurrentConnection());
    order.push_back(std::to_string(mode) + (net && net->opens > 0 ? " after" : " before"));
    return 1;
  });
  RememberedPassword().clear();
  host_.AnswerPasswords({"hunter2"});
  Check(Login(0) + Quit());
  EXPECT_EQ(order, std::vector<std::string>{"4 after"}) << "password unknown at the start";
  order.clear();
  // The first check left the password remembered, so this one can send the queued mail before it
  // connects.
  Check(Login(0) + Quit());
  EXPECT_EQ(order, std::vector<std::string>{"4 before"}) << "password known at the start";
}

TEST_F(PopSessionTest, SendingInsideTheSessionAlsoWithAnEmptyMailbox) {
  SetIniShort(setting::UsePOPSend, 1);
  struct Row {
    const char* name;
    int flags;
    int sendOnCheck;
    int sends;
  };
  const Row rows[] = {
      {"the sender's own session", kCheckMailForSending, 0, 1},
      {"Check Mail with SendOnCheck", kCheckMailCommand, 1, 1},
      {"Check Mail without SendOnCheck", kCheckMailCommand, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetIniShort(setting::SendOnCheck, int16_t(row.sendOnCheck));
    int sends = 0;
    SetSendQueuedHook([&](int) {
      // The hook runs in the middle of the check, so this is where it can be seen that the session
      // is logged in at the time of sending.
      EXPECT_TRUE(PopLoggedIn());
      ++sends;
      return 1;
    });
    // A count of 0 ends the session right after STAT, so the sending must not depend on there
    // being messages to fetch.
    for (int count : {0, 1}) {
      SCOPED_TRACE(count);
      sends = 0;
      Script script = Login(count);
      // The script has a fetch only if the flags ask for one. The third row can fetch "a" anew
      // because the second row's deletion was confirmed by QUIT.
      if (count > 0 && (row.flags & ActFetch)) script = script + Uidl({"a"}) + Retr(1, Message("one")) +
                                                     Script{C("DELE 1"), S("+OK")};
      Check(script + Quit(), row.flags);
      EXPECT_EQ(sends, row.sends);
    }
  }
}

TEST_F(PopSessionTest, EmptyMailboxEmptiesTheRecordsAndLeavesTheListingMethodOpen) {
  SetIniShort(setting::LeaveMailOnServer, 1);
  Check(Login(1) + Uidl({"a"}) + Retr(1, Message("one")) + Quit());
  // An empty mailbox clears the saved ids, and with them the knowledge that this server had
  // answered UIDL. The refusal in the next check is therefore accepted and the message is fetched.
  Check(Login(0) + Quit());
  EXPECT_NE(ReadFile(File("lmos.dat")).find("\r\nNoMessages\r\n"), std::string::npos)
      << "the message is gone from the server";
  Check(Login(1) + Script{C("UIDL"), S("-ERR")} + Retr(1, Message("two")) + Quit());
  EXPECT_EQ(InCount(), 2) << "a server without UIDL after an empty check is listed by position";
}

TEST_F(PopSessionTest, NoNewMailNoticeOnlyWhenAskedFor) {
  struct Row {
    const char* name;
    int flags;
    size_t dialogs;
  };
  const Row rows[] = {{"Check Mail command", kCheckMailCommand, 1}, {"timer", kCheckMailAutomatic, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clearing the records makes the dialog count that of this row alone.
    host_.ClearRecords();
    RememberedPassword() = "hunter2";
    Check(Login(0) + Quit(), row.flags);
    EXPECT_EQ(Dialogs().size(), row.dialogs);
  }
}

TEST_F(PopSessionTest, BadAttachmentDecodeAsksWhatToDo) {
  // The "!!" and "*" in the attachment are not base64 characters, so decoding it reports errors.
  // The text ends without CRLF, which Retr adds.
  std::string bad = "From: a@example.org\r\nSubject: bad\r\nMime-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                    "text\r\n--b\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\naGVs!!bG8*\r\n--b--";
  struct Row {
    const char* name;
    const char* button;
    Script after;  // what follows the first fetch
    int stored;
  };
  // The message is stored before the question is asked, so even "Leave it" gives one. "Download as
  // text" fetches it a second time and so ends with two, and the DELE waits until that second copy
  // has been read.
  const Row rows[] = {
      {"leave it", "Leave it", {}, 1},
      {"get rid of it", "Get rid of it", {C("DELE 1"), S("+OK")}, 1},
      {"download as text", "Download as text", Retr(1, bad) + Script{C("DELE 1"), S("+OK")}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CloseAllTocs();
    ResetPopForTest();
    RememberedPassword() = "hunter2";
    WriteFile("In.mbx", "");
    std::remove(File("In.toc").c_str());
    // Without the record file and the old table, "a" is new again in each row and is fetched.
    std::remove(File("lmos.dat").c_str());
    host_.ClearRecords();
    int button = std::string(row.button) == "Leave it" ? 1000 : std::string(row.button) == "Get rid of it" ? 1001 : 1002;
    host_.AnswerCaption("Bad Attachment Decode", {button});
    Check(Login(1) + Uidl({"a"}) + Retr(1, bad) + row.after + Quit());
    EXPECT_EQ(InCount(), row.stored);
    ASSERT_FALSE(Dialogs().empty());
    EXPECT_EQ(Dialogs()[0],
              "There were errors converting one or more attachments.  Do you want to leave the message on your POP "
              "server, get rid of it, or download it as text?");
  }
}

TEST_F(PopSessionTest, LoginRefusalsEndInQuit) {
  struct Row {
    const char* name;
    Script script;
    std::string dialog;
  };
  // A refused greeting has its own wording because no command had been sent that could be quoted.
  // In all three rows the client still takes its leave with QUIT.
  const Row rows[] = {
      {"greeting refused", {S("-ERR too busy"), C("QUIT"), S("+OK")}, "POP command error:\r\n\r\n    ERR too busy"},
      {"user refused", {S("+OK"), C("USER joe"), S("-ERR no such user"), C("QUIT"), S("+OK")},
       "There has been an error transferring your mail.  I said:\r\n\r\n    USER joe\r\n\r\nand then the POP "
       "server said:\r\n\r\n    ERR no such user"},
      {"stat refused", {S("+OK"), C("USER joe"), S("+OK"), C("PASS hunter2"), S("+OK"), C("STAT"), S("-ERR locked"),
                        C("QUIT"), S("+OK")},
       "There has been an error transferring your mail.  I said:\r\n\r\n    STAT\r\n\r\nand then the POP "
       "server said:\r\n\r\n    ERR locked"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    RememberedPassword() = "hunter2";
    Check(row.script);
    ASSERT_FALSE(Dialogs().empty());
    EXPECT_EQ(Dialogs()[0], row.dialog);
    EXPECT_TRUE(ThePOP().Failed());
  }
}

TEST_F(PopSessionTest, HostileRepliesEndTheCheckCleanly) {
  struct Row {
    const char* name;
    Script script;
  };
  // Where the connection still stands the check ends with QUIT; the rows that end in SClose have
  // nobody left to send it to. The count of 999999999999 does not fit 32 bits, yet the client
  // simply asks for message 1. An unreadable LIST reply does not stop the RETR. The string with
  // zero bytes is given its length of 6, since it would otherwise end at the first zero.
  const Row rows[] = {
      {"count that is no number",
       {S("+OK"), C("USER joe"), S("+OK"), C("PASS hunter2"), S("+OK"), C("STAT"), S("+OK lots"), C("QUIT"), S("+OK")}},
      {"huge count without UIDL",
       {S("+OK"), C("USER joe"), S("+OK"), C("PASS hunter2"), S("+OK"), C("STAT"), S("+OK 999999999999 0"), C("UIDL"),
        S("-ERR"), C("CAPA"), S("-ERR"), C("LIST 1"), SClose()}},
      {"uidl lines of rubbish",
       Login(2) + Script{C("UIDL"), S("+OK"), S("x"), S(""), SRaw(std::string(9000, 'u') + "\r\n"),
                         SRaw(std::string("1 \0\0\r\n", 6)), S("-5 neg"), S(".")} +
           Quit()},
      {"list reply of rubbish", Login(1) + Uidl({"a"}) + Script{C("LIST 1"), S("+OK what"), C("RETR 1"), SClose()}},
      {"reply line without end, then close", Login(1) + Script{C("UIDL"), SRaw("+OK"), SClose()}},
      {"greeting of 100 KB", {SRaw("+OK " + std::string(100000, 'g') + "\r\n"), C("USER joe"), SClose()}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    RememberedPassword() = "hunter2";
    Check(row.script);
    // The mailbox is not emptied between rows, so a message stored by one row would also show in
    // those after it.
    EXPECT_EQ(InCount(), 0);
  }
}

TEST_F(PopSessionTest, AccountWithoutHostStopsBeforeConnecting) {
  SetIniString(setting::POPAccount, "joe");
  Check({});
  ASSERT_FALSE(Dialogs().empty());
  EXPECT_EQ(Dialogs()[0], "I can't tell where the machine name is in this POP Account\r\n\r\n    joe");
}

TEST_F(PopSessionTest, CancelledPasswordEndsTheCheckBeforeAnyConnection) {
  RememberedPassword().clear();
  // An empty answer stands for a prompt the user cancelled.
  host_.AnswerPasswords({std::nullopt});
  ScriptLog log = Check({});
  // The password is asked for before the connection is opened, so a cancelled prompt leaves the
  // count of opens at 0.
  EXPECT_EQ(log.opens, 0);
}

}  // namespace
}  // namespace tessel
