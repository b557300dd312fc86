// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "lookup/Lookup.h"
#include "net/NetConnection.h"
#include "net/ScriptedConnection.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Plays both ends of Ph and Finger lookups against scripted servers and compares the text shown,
// the bytes sent and the host and port asked. A test writes the dialogue as turns: C is a line
// expected from the client, S a reply line, SRaw reply bytes as they stand, and SClose the server
// hanging up. Run installs a connection factory that plays the script, calls Lookup and gathers
// the output, while log_ records what the connection saw. Tests that loop over rows clear log_
// before each Run, since it lives as long as the fixture.
const std::string kRule = std::string(60, '-') + "\r\n";

class LookupTest : public test::MailDirFixture {
 protected:
  // The installed factory refers to members of this fixture, so it must be gone before they are.
  ~LookupTest() override { SetNetConnectionFactory({}); }

  std::string Run(LookupKind kind, const std::string& command, std::vector<ScriptTurn> script) {
    // The factory holds the script by reference, so it serves connections made while Run is
    // active; each Run installs its own.
    SetNetConnectionFactory([&] { return std::make_unique<ScriptedConnection>(script, -1, &log_); });
    std::string output;
    Lookup(kind, "ph.example.org", command, [&](std::string_view text) { output += text; });
    // Problems the connection noted in log_ become failures of the running test here, without
    // cutting Run short, so the output is still returned for comparison.
    for (const auto& problem : log_.problems) ADD_FAILURE() << problem;
    return output;
  }

  ScriptLog log_;
};

TEST_F(LookupTest, PhEntriesAreFramedByHyphenRows) {
  // Both continuation lines carry entry number 1 and so share one frame: a hyphen row before the
  // first, another before the closing text. The code and entry number are stripped, but the blanks
  // after the second colon stay.
  std::string out = Run(LookupKind::Ph, "query name=smith",
                        {C("query name=smith"), S("-200:1:  name: John Smith"), S("-200:1:  email: js@example.org"),
                         S("200:Ok."), C("quit")});
  EXPECT_EQ(out, kRule + "  name: John Smith\r\n  email: js@example.org\r\n" + kRule + "Ok.\r\n");
  EXPECT_EQ(log_.port, 105);
}

TEST_F(LookupTest, PhTextThatIsNoCommandIsSentAsQuery) {
  SetIniString(setting::PhReturn, "return all");
  // The 598 reply makes Lookup ask again with "query " in front and the PhReturn text behind. That
  // first reply must not reach the output.
  std::string out = Run(LookupKind::Ph, "smith",
                        {C("smith"), S("598:smith:Command unknown."), C("query smith return all"),
                         S("-200:1:  name: Smith"), S("200:Ok."), C("quit")});
  EXPECT_EQ(out, kRule + "  name: Smith\r\n" + kRule + "Ok.\r\n");
}

TEST_F(LookupTest, PhRepliesThatEndEarlyOrOddly) {
  struct Row {
    const char* name;
    std::vector<ScriptTurn> replies;
    std::string output;
  };
  // A 200 reply after an entry closes the frame with a second hyphen row; a 501 or a closed
  // connection leaves it open, and a 200 without entries draws none. "-200:1" has no text field,
  // so its frame opens and closes with nothing between. A 100 reply is shown but does not end the
  // lookup, so quit follows only after the 200.
  const Row rows[] = {
      {"error code ends the reply", {S("-200:1:  name: A"), S("501:No matches to your query."), C("quit")},
       kRule + "  name: A\r\nNo matches to your query.\r\n"},
      {"server closes in the middle", {S("-200:1:  name: A"), SClose()}, kRule + "  name: A\r\n"},
      {"continuation without field separator shows nothing", {S("-200:1"), S("200:Ok."), C("quit")},
       kRule + kRule + "Ok.\r\n"},
      {"line without colon is shown whole", {S("hello there"), SClose()}, "hello there\r\n"},
      {"100 KB line is shown whole", {SRaw(std::string(100000, 'x') + "\r\n"), S("200:Ok."), C("quit")},
       std::string(100000, 'x') + "\r\nOk.\r\n"},
      {"no line end at all: the text and a line end", {SRaw(std::string(300, 'y')), SClose()},
       std::string(300, 'y') + "\r\n"},
      {"notes and empty lines", {S("100:Searching"), SRaw("\r\n"), S("200:Ok."), C("quit")},
       "Searching\r\nOk.\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Problems left from an earlier row would otherwise be reported again by the next Run.
    log_ = {};
    std::vector<ScriptTurn> script = {C("query x")};
    script.insert(script.end(), row.replies.begin(), row.replies.end());
    EXPECT_EQ(Run(LookupKind::Ph, "query x", script), row.output);
  }
}

TEST_F(LookupTest, PhNulBytesDoNotEndTheLookup) {
  // The length of 12 counts the NUL and the four bytes after it; without it the string would end
  // at "a" and the test would prove nothing. The expected text is counted the same way, as 5
  // bytes.
  std::string out = Run(LookupKind::Ph, "q", {C("q"), SRaw(std::string("-200:1:a\0b\r\n", 12)), S("200:Ok."), C("quit")});
  EXPECT_EQ(out, kRule + std::string("a\0b\r\n", 5) + kRule + "Ok.\r\n");
}

TEST_F(LookupTest, FingerOfUserAtHostAsksThatHostForTheUserOnly) {
  // Run passes ph.example.org as the server, so the host after the @ must win over it. Finger text
  // is passed on as it comes: the last piece has no line end and gets none, unlike a Ph line.
  std::string out = Run(LookupKind::Finger, "ann@finger.example.org",
                        {C("ann"), S("Login: ann"), SRaw("Plan: none, and no line end"), SClose()});
  EXPECT_EQ(log_.host, "finger.example.org");
  EXPECT_EQ(log_.port, 79);
  EXPECT_EQ(out, "Login: ann\r\nPlan: none, and no line end");
}

TEST_F(LookupTest, FingerOfUserAsksTheServerField) {
  Run(LookupKind::Finger, "ann", {C("ann"), SClose()});
  EXPECT_EQ(log_.host, "ph.example.org");
}

TEST_F(LookupTest, LineBreaksInTheCommandAddNoProtocolLines) {
  struct Row {
    const char* name;
    LookupKind kind;
    std::string command;
    std::string sent;  // empty: nothing is asked
    std::string host;
  };
  const Row rows[] = {
      {"Ph: the text after CR LF is not sent", LookupKind::Ph, "smith\r\nchange 1 email=x", "smith",
       "ph.example.org"},
      {"Ph: a pasted line end", LookupKind::Ph, "smith\n", "smith", "ph.example.org"},
      {"Ph: a bare CR", LookupKind::Ph, "smith\rquit", "smith", "ph.example.org"},
      {"Ph: a NUL", LookupKind::Ph, std::string("smith\0quit", 10), "smith", "ph.example.org"},
      {"Ph: nothing before the line end", LookupKind::Ph, "\r\nquit", "", ""},
      {"Finger: the user part", LookupKind::Finger, "ann\r\nroot", "ann", "ph.example.org"},
      {"Finger: the host part", LookupKind::Finger, "ann@finger.example.org\r\nroot", "ann",
       "finger.example.org"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log_ = {};
    std::vector<ScriptTurn> script;
    // An empty script goes with an empty expected host: when nothing is left before the line end,
    // no server may be asked.
    if (!row.sent.empty()) script = {C(row.sent), SClose()};
    Run(row.kind, row.command, script);
    // The whole sent text is compared, so a smuggled second line would show even if the first one
    // is right.
    EXPECT_EQ(log_.sent, row.sent.empty() ? "" : row.sent + "\r\n");
    EXPECT_EQ(log_.host, row.host);
  }
  EXPECT_EQ(LookupTitle(LookupKind::Ph, "smith\r\nquit"), "Ph:smith");
}

TEST_F(LookupTest, LongPhLinesComeWholeWhereverTheirPartsEnd) {
  struct Row {
    const char* name;
    std::vector<ScriptTurn> replies;
    std::string output;
  };
  const std::string big(100000, 'z');
  // An entry field of 1000 blanks draws no hyphen row, yet its text is shown. In the row with the
  // long final line, quit may come only after all 100,000 bytes and the line end were read.
  const Row rows[] = {
      {"long field text", {SRaw("-200:1:" + big + "\r\n"), S("200:Ok."), C("quit")},
       kRule + big + "\r\n" + kRule + "Ok.\r\n"},
      {"long final line is read to its end before quit", {SRaw("200:" + big + "\r\n"), C("quit")},
       big + "\r\n"},
      {"entry field longer than a part", {SRaw("-200:" + std::string(1000, ' ') + ":  name: A\r\n"), SClose()},
       "  name: A\r\n"},
      {"long line without line end", {SRaw("-200:1:" + big), SClose()}, kRule + big + "\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log_ = {};
    std::vector<ScriptTurn> script = {C("query x")};
    script.insert(script.end(), row.replies.begin(), row.replies.end());
    // Comparing with == inside EXPECT_TRUE keeps two texts of 100,000 bytes out of the failure
    // message.
    EXPECT_TRUE(Run(LookupKind::Ph, "query x", script) == row.output);
  }
}

TEST_F(LookupTest, DamagedPhRepliesEndTheLookup) {
  std::string binary;
  // The counter is an int because a char cannot reach 256, and the loop would not end.
  for (int c = 0; c < 256; ++c) binary += char(c);
  const std::string replies[] = {
      "-\r\n",        "-:\r\n",      ":\r\n",   "2\r\n",        "-200:\r\n",
      "\r",            "\n\n\n",     "598\r\n", "-200:99999999999999999999:x\r\n",
      "200:" + binary, binary + binary, "\r\r\r\n",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(testing::PrintToString(reply));
    // The script has no turn for the "x" that is sent and no log is given, so these rows judge
    // just the result of Lookup and the end of its output.
    SetNetConnectionFactory(
        [&] { return std::make_unique<ScriptedConnection>(std::vector<ScriptTurn>{SRaw(reply), SClose()}); });
    std::string output;
    EXPECT_TRUE(Lookup(LookupKind::Ph, "ph.example.org", "x", [&](std::string_view text) { output += text; }));
    EXPECT_TRUE(output.empty() || output.back() == '\n');
  }
}

TEST_F(LookupTest, LongAnswerOf598IsNotTakenForTheQuerysAnswer) {
  // The 598 line is over 5000 bytes long and must be read to its end before the query goes out, or
  // its rest would pass for the answer. PhReturn is not set here, and the query still ends with
  // the blank that separates it.
  std::string out = Run(LookupKind::Ph, "smith",
                        {C("smith"), SRaw("598:smith:" + std::string(5000, 'u') + "\r\n"), C("query smith "),
                         S("-200:1:  name: Smith"), S("200:Ok."), C("quit")});
  EXPECT_EQ(out, kRule + "  name: Smith\r\n" + kRule + "Ok.\r\n");
}

TEST_F(LookupTest, EmptyCommandDoesNothing) {
  EXPECT_EQ(Run(LookupKind::Ph, "", {}), "");
  EXPECT_EQ(log_.opens, 0);
}

TEST_F(LookupTest, ProgressIsOffDuringALookupAndRestoredAfter) {
  SetIniShort(setting::ShowProgress, 1);
  // Neither expected value is -1, so a factory that is never called fails the check below.
  int during = -1;
  // Run is not used here because the setting has to be read at the moment the connection is made,
  // in the middle of the lookup.
  SetNetConnectionFactory([&] {
    during = GetIniShort(setting::ShowProgress);
    return std::make_unique<ScriptedConnection>(std::vector<ScriptTurn>{C("x"), SClose()});
  });
  Lookup(LookupKind::Ph, "ph.example.org", "x", [](std::string_view) {});
  EXPECT_EQ(during, 0);
  EXPECT_EQ(GetIniShort(setting::ShowProgress), 1);
}

TEST_F(LookupTest, SwitchingKindTakesTheKindsServer) {
  struct Row {
    const char* name;
    std::string fingerServer, smtpServer;
    std::string field;
  };
  const Row rows[] = {
      {"finger server set", "finger.example.org", "smtp.example.org", "finger.example.org"},
      {"finger server empty: the SMTP server", "", "smtp.example.org", "smtp.example.org"},
      {"neither: the field stays", "", "", "typed.example.org"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset for each row, so that the kind checked below comes from this row's switch and not from
    // the one before.
    SetIniShort(setting::FingerDefault, 0);
    SetIniString(setting::FingerServer, row.fingerServer);
    SetIniString(setting::SMTPServer, row.smtpServer);
    std::string field = "typed.example.org";
    SwitchLookupKind(LookupKind::Finger, field);
    EXPECT_EQ(field, row.field);
    EXPECT_EQ(DefaultLookupKind(), LookupKind::Finger);
  }
}

}  // namespace
}  // namespace tessel
