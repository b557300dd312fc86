// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "file/Log.h"
#include "net/LoopbackServer.h"
#include "net/NetConnection.h"
#include "net/ScriptedConnection.h"
#include "net/SocketConnection.h"
#include "pop/ChangePassword.h"
#include "pop/Password.h"
#include "pop/Pop.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/TocDoc.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// A password service that greets and answers each command from a list of replies.
test::LoopbackServer::Handler Epass(std::vector<std::string> greeting, std::vector<std::string> replies) {
  // The lists are captured by value because the handler runs after this function has returned.
  return [greeting, replies](test::ServerSide& side) {
    for (const auto& line : greeting) side.Send(line);
    std::string line;
    size_t next = 0;
    // Each command takes the next entry of the list, whatever the command says, so a test has to
    // list its replies in the order of the dialogue. An entry may hold several lines joined by CR
    // LF. The loop ends at quit, which gets no reply, or when the client closes.
    while (side.ReadLine(line)) {
      if (line == "quit") break;
      side.Send(next < replies.size() ? replies[next++] : "500 unexpected");
    }
  };
}

// A socket connection that reaches the test server's port whatever port the service would have.
class PortConnection : public SocketConnection {
 public:
  explicit PortConnection(int port) : port_(port) {}
  int Open(std::string_view host, std::string_view, int, bool quiet) override {
    // Hands on the host and drops the service and port the caller asked for, so the code under
    // test can keep its usual ones.
    return SocketConnection::Open(host, "", port_, quiet);
  }

 private:
  int port_;
};

class ChangePasswordTest : public test::MailDirFixture {
 protected:
  ChangePasswordTest() {
    ResetPopForTest();
    ClearNetCaches();
  }
  ~ChangePasswordTest() override {
    // The factories set by the tests refer to the fixture or to local variables of a test, so they
    // must be gone before another test can open a connection.
    SetNetConnectionFactory({});
    CloseAllTocs();
    ResetPopForTest();
  }
  void UseServer(const test::LoopbackServer& server) {
    SetIniString(setting::POPAccount, "joe@127.0.0.1");
    port_ = server.port();
    // The port is read when a connection is made, not when the factory is set, so port_ has to
    // stay valid as long as the factory is in use.
    SetNetConnectionFactory([this] { return std::make_unique<PortConnection>(port_); });
  }

  int port_ = 0;
};

TEST_F(ChangePasswordTest, ChangesThePasswordAndTheNextCheckUsesIt) {
  SetIniShort(setting::LogLevel, 0xFF);
  ASSERT_TRUE(OpenLog());
  // The three replies answer user, pass and newpass: 300 asks for the next step and 200 ends the
  // exchange.
  test::LoopbackServer server(Epass({"200 epass ready"}, {"300 send password", "300 send new password", "200 done"}));
  UseServer(server);
  // The questions come in this order: the current password, the new one, and the new one once
  // more.
  host_.AnswerPasswords({"old-pw", "new-pw", "new-pw"});
  EXPECT_EQ(ChangePassword(), 1);
  // The client can return before the server's side has read the last command, so the received
  // lines are compared only after the session has ended.
  server.WaitForSessions(1);
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"user joe", "pass old-pw", "newpass new-pw", "quit"}));
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"Your password has been changed."});
  EXPECT_EQ(RememberedPassword(), "new-pw");
  CloseLog();
  std::string log = ReadFile(File("tessel.log"));
  EXPECT_EQ(log.find("old-pw"), std::string::npos);
  EXPECT_EQ(log.find("new-pw"), std::string::npos);
  // Both passwords end in "-pw", so one search covers the old and the new one.
  for (const auto& view : host_.ProgressViews()) EXPECT_EQ(view.detail.find("-pw"), std::string::npos);

  // The next mail check logs in with the new password without asking.
  ScriptLog pop;
  std::vector<ScriptTurn> script = {S("+OK"), C("USER joe"), S("+OK"), C("PASS new-pw"), S("+OK"), C("STAT"),
                                    S("+OK 0 0"), C("QUIT"), S("+OK")};
  SetNetConnectionFactory([&] { return std::make_unique<ScriptedConnection>(script, -1, &pop); });
  // The requests of the password change are already counted, so only a growth from here on would
  // mean that the mail check asked again.
  size_t asked = host_.PasswordRequests().size();
  CheckMail(kCheckMailCommand);
  EXPECT_EQ(host_.PasswordRequests().size(), asked);
  EXPECT_TRUE(pop.problems.empty()) << ::testing::PrintToString(pop.problems);
}

TEST_F(ChangePasswordTest, RefusalsAndMismatches) {
  struct Row {
    const char* name;
    std::string remembered;
    std::vector<std::optional<std::string>> answers;
    std::vector<std::string> greeting;
    std::vector<std::string> replies;
    std::vector<std::string> received;  // by the server; empty: no connection at all
    std::string dialog;
  };
  // The first two rows fail before a connection is opened. In the third, the refusal of pass must
  // keep newpass from being sent, and the dialog shows the server's text without its code and
  // leading blanks. In the fourth, "300-more" and "300 ok" form one reply; taken as two, every
  // later answer would belong to the wrong command.
  const Row rows[] = {
      {"current password differs from the remembered one", "remembered", {"other"}, {"200 ok"}, {}, {},
       "Password entered does not match the current POP password"},
      {"new password typed differently", "", {"old", "new1", "new2"}, {"200 ok"}, {}, {},
       "Sorry, you did not re-enter your new password correctly."},
      {"server refuses the current password", "", {"old", "n", "n"}, {"200-epass", "200 ready"},
       {"300 ok", "500   Old password is incorrect"}, {"user joe", "pass old", "quit"},
       "Sorry, I couldn't change your password\r\n\r\nOld password is incorrect"},
      {"continuation lines before the final one", "", {"old", "n", "n"}, {"200 ready"},
       {"300-more\r\n300 ok", "300 ok", "400 try later"}, {"user joe", "pass old", "newpass n", "quit"},
       "Sorry, I couldn't change your password\r\n\r\ntry later"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    RememberedPassword() = row.remembered;
    host_.AnswerPasswords(row.answers);
    test::LoopbackServer server(Epass(row.greeting, row.replies));
    UseServer(server);
    EXPECT_EQ(ChangePassword(), 0);
    if (row.received.empty()) {
      // A mistake in typing has to be found before the server is contacted at all.
      EXPECT_EQ(server.accepted(), 0);
    } else {
      server.WaitForSessions(1);
      EXPECT_EQ(server.Received(), row.received);
    }
    EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{row.dialog});
    // After a failure the remembered password stays as it was; where it was empty, the typed one
    // must not be kept.
    EXPECT_EQ(RememberedPassword(), row.remembered);
  }
}

TEST_F(ChangePasswordTest, CloseNamesTheStepItCut) {
  struct Row {
    const char* name;
    std::vector<std::string> sent;  // by the server before it closes, one line at each command
    std::string dialog;
  };
  // The messages differ by how far the exchange got: with no line at all the connection counts as
  // failed, while after a first line it is the response that is missing.
  const Row rows[] = {
      {"before the greeting", {}, "Error in connecting to the password server"},
      {"inside a greeting of several lines", {"200-epass"}, "Error getting password server response."},
      {"before the reply to user", {"200 ready"}, "Error getting password server response."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    std::vector<std::string> sent = row.sent;
    test::LoopbackServer server([sent](test::ServerSide& side) {
      // The command a whole reply answers is read before the server closes: a close with the client's bytes
      // unread resets the connection, and the client would see a network error instead of the end.
      std::string command;
      for (const auto& line : sent) {
        side.Send(line);
        // A hyphen as the fourth character marks a line with more to follow. "200-epass" is
        // therefore followed by the close at once, while after "200 ready" the server first reads
        // the user command.
        if (line.size() > 3 && line[3] != '-') side.ReadLine(command);
      }
    });
    UseServer(server);
    host_.AnswerPasswords({"old", "n", "n"});
    EXPECT_EQ(ChangePassword(), 0);
    EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{row.dialog});
  }
}

TEST_F(ChangePasswordTest, ServerThatClosesAtOnce) {
  // The handler returns without reading or sending, so the client sees the end of the connection
  // in place of a greeting.
  test::LoopbackServer server([](test::ServerSide&) {});
  UseServer(server);
  host_.AnswerPasswords({"old", "n", "n"});
  EXPECT_EQ(ChangePassword(), 0);
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"Error in connecting to the password server"});
}

TEST_F(ChangePasswordTest, EndlessRepliesAreAnError) {
  struct Row {
    const char* name;
    std::vector<std::string> greeting;
    std::vector<std::string> replies;
  };
  // Every line announces another one and the count goes past the limit, so the client has to give
  // up by itself; it never sees a final line.
  const std::vector<std::string> endless(kReplyLineLimit + 5, "200-and more");
  const Row rows[] = {
      {"greeting", endless, {}},
      {"reply", {"200 hello"}, {endless}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    std::vector<std::string> replies = row.replies;
    // Epass sends one entry for each command, so the lines are joined into a single entry to make
    // them one long reply. The last CR LF is cut off because sending adds a line end of its own.
    if (!replies.empty()) {
      std::string all;
      for (const std::string& line : replies) all += line + "\r\n";
      replies = {all.substr(0, all.size() - 2)};
    }
    test::LoopbackServer server(Epass(row.greeting, replies));
    UseServer(server);
    host_.AnswerPasswords({"old", "n", "n"});
    EXPECT_EQ(ChangePassword(), 0);
    // Giving up must give one message and not one for each line left over.
    ASSERT_EQ(host_.DialogTexts().size(), 1u) << ::testing::PrintToString(host_.DialogTexts());
    // The message spells out the number, so this text is tied to the value of kReplyLineLimit.
    EXPECT_NE(host_.DialogTexts()[0].find("more than 1000 lines"), std::string::npos) << host_.DialogTexts()[0];
  }
}

}  // namespace
}  // namespace tessel
