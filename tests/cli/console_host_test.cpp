// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CliHost.h"
#include "cli/Json.h"

namespace tessel::cli {
namespace {

// Standard input is a pipe here (never a terminal), as in scripts and CI.
constexpr int kNoTerminal = -1;

// The table in the next test leans on these details: 1000 is the first button, the "&" marks sit
// at different places in the captions, and the text contains a CR LF.
DialogRequest QueueQuestion() {
  DialogRequest request;
  request.caption = "Send Queued Messages";
  request.text = "You have some message(s) waiting to be sent.\r\nDo you want to send them now?";
  request.buttons = {{1000, "&Send them, then quit"}, {1001, "Just &quit"}, {kButtonCancel, "Cancel"}};
  return request;
}

// An answer has the form "caption=button" and counts only if both halves match the dialog,
// ignoring letter case and "&" marks. With no match the first button is taken and standard error
// says so.
TEST(ConsoleHostTest, DialogButtonChoice) {
  struct Row {
    const char* name;
    std::vector<std::string> answers;
    int button;
    bool saysFirst;
  };
  // In the last row "Later" names no button, so the search must go on to the second answer for the
  // same caption and end at Cancel instead of falling back to button 1000.
  const std::vector<Row> rows = {
      {"no answer: first button, said on stderr", {}, 1000, true},
      {"answer by caption and button without &", {"Send Queued Messages=Just quit"}, 1001, false},
      {"letter case does not matter", {"send queued messages=CANCEL"}, kButtonCancel, false},
      {"answer for another caption", {"Tessel=Just quit"}, 1000, true},
      {"answer naming no button of the dialog", {"Send Queued Messages=Later"}, 1000, true},
      {"second answer for the same caption", {"Send Queued Messages=Later", "Send Queued Messages=Cancel"},
       kButtonCancel, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::ostringstream err;
    // There is input to read, yet no row may use it for the choice: without a terminal only the
    // given answers or the first button decide.
    std::istringstream in("2\n");
    CliHost host(err, in, kNoTerminal);
    for (const auto& answer : row.answers) ASSERT_TRUE(host.AddAnswer(answer));
    EXPECT_EQ(host.ShowDialog(QueueQuestion()), row.button);
    // rfind with position 0 can match only at the start, so this tests a prefix. The CR LF of the
    // request has become a bare LF.
    EXPECT_EQ(err.str().rfind("[Send Queued Messages] You have some message(s) waiting to be sent.\nDo you", 0), 0u)
        << err.str();
    // The remark must appear exactly when the button was a fallback. A button chosen by an answer
    // is not announced that way.
    EXPECT_EQ(err.str().find("(first button)") != std::string::npos, row.saysFirst) << err.str();
  }
}

// The order of the calls matters. The first one comes before SetPasswordsFromInput and must leave
// the stream untouched, or "secret" would no longer be the next line when reading is switched on.
TEST(ConsoleHostTest, PasswordsFromStandardInputOrCancelled) {
  std::ostringstream err;
  std::istringstream in("secret\r\nnew one\n");
  CliHost host(err, in, kNoTerminal);
  EXPECT_EQ(host.AskPassword({}), std::nullopt) << "no terminal and no --password-stdin: cancelled";
  host.SetPasswordsFromInput(true);
  // One line is one password, and its line end is removed whether it is CR LF or LF. At the end of
  // the input the result is nullopt, not an empty password.
  EXPECT_EQ(host.AskPassword({}), "secret");
  EXPECT_EQ(host.AskPassword({}), "new one");
  EXPECT_EQ(host.AskPassword({}), std::nullopt);
  EXPECT_EQ(err.str(), "") << "passwords are never echoed";
}

// A password typed on the terminal or piped in goes to the servers as the window program sends the same typed
// characters: in Latin-1 when every character fits, else in UTF-8; input that is not UTF-8 as its bytes.
TEST(ConsoleHostTest, TypedPasswordGoesAsTheWindowProgramSendsIt) {
  struct Row {
    const char* name;
    std::string typed;
    std::string password;
  };
  // The choice is made for the password as a whole. The bytes C3 A4 alone become E4, but beside a
  // euro sign, which Latin-1 lacks, they stay C3 A4. In the last row E4 is followed by "s", which
  // is no UTF-8 sequence, so the bytes pass unchanged.
  const std::vector<Row> rows = {
      {"ASCII", "s3cret!", "s3cret!"},
      {"Latin-1", "p\xC3\xA4ssw\xC3\xB6rd", "p\xE4ssw\xF6rd"},
      {"beyond Latin-1", "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C\xE2\x82\xAC",
       "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C\xE2\x82\xAC"},
      {"astral", "key\xF0\x9F\x94\x91", "key\xF0\x9F\x94\x91"},
      {"Latin-1 and a character beyond it: all UTF-8", "\xC3\xA4\xE2\x82\xAC", "\xC3\xA4\xE2\x82\xAC"},
      {"not UTF-8: its bytes", "p\xE4ssw\xF6rd", "p\xE4ssw\xF6rd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ostringstream err;
    std::istringstream in(row.typed + "\r\n");
    CliHost host(err, in, kNoTerminal);
    host.SetPasswordsFromInput(true);
    EXPECT_EQ(host.AskPassword({}), row.password);
  }
}

// A dialog text naming something as the core keeps it (a file or mailbox name of an older mail directory in
// Latin-1) reaches the terminal in UTF-8, as the window program shows it; UTF-8 text stays as it is.
TEST(ConsoleHostTest, DialogTextsReachTheTerminalInUtf8) {
  struct Row {
    const char* name;
    std::string text;
    std::string shown;
  };
  // The literals are split after \xFC and \xBC because a hex escape takes in as many hex digits as
  // follow, and the "c" of "cke" is one.
  const std::vector<Row> rows = {
      {"Latin-1", "\"/mail/Br\xFC" "cke.mbx\" could not be deleted.",
       "\"/mail/Br\xC3\xBC" "cke.mbx\" could not be deleted."},
      {"UTF-8", "\"Br\xC3\xBC" "cke \xE2\x80\x94 2026\" exists.", "\"Br\xC3\xBC" "cke \xE2\x80\x94 2026\" exists."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ostringstream err;
    std::istringstream in;
    CliHost host(err, in, kNoTerminal);
    DialogRequest request;
    request.caption = "Tessel";
    request.text = row.text;
    // A request without buttons still yields kButtonOk, and the exact comparison below shows that
    // no remark about a first button is added.
    EXPECT_EQ(host.ShowDialog(request), kButtonOk);
    EXPECT_EQ(err.str(), "[Tessel] " + row.shown + "\n");
  }
}

TEST(ConsoleHostTest, ButtonTextDropsMnemonicMarks) {
  // A single "&" disappears and a doubled one leaves a literal "&", so "Fish && &Chips" keeps just
  // one.
  EXPECT_EQ(ButtonText("Send &all delayed messsages"), "Send all delayed messsages");
  EXPECT_EQ(ButtonText("Fish && &Chips"), "Fish & Chips");
}

TEST(JsonTest, StringsAreEscaped) {
  struct Row {
    const char* name;
    std::string text;
    std::string json;
  };
  const std::vector<Row> rows = {
      {"plain", "Hello", "\"Hello\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line ends and tab", "a\r\n\tb", "\"a\\r\\n\\tb\""},
      {"other control bytes", std::string("\x01\x1f\x7f\0", 4), "\"\\u0001\\u001f\\u007f\\u0000\""},
      {"valid UTF-8 passes", "Ren\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa7",
       "\"Ren\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa7\""},
      {"Latin-1 byte", "caf\xe9", "\"caf\\u00e9\""},
      {"lone continuation byte", "\x80", "\"\\u0080\""},
      {"truncated sequence", "\xe2\x82", "\"\\u00e2\\u0082\""},
      {"overlong form", "\xc0\xaf", "\"\\u00c0\\u00af\""},
      {"UTF-16 surrogate", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(JsonQuote(row.text), row.json);
  }
}

TEST(JsonTest, WriterPutsSeparatorsBetweenValues) {
  std::ostringstream out;
  JsonWriter json(out);
  json.BeginArray();
  // 4000000000 is above 2147483647, the largest signed 32-bit value, so it comes out right only if
  // the writer treats it as unsigned.
  json.BeginObject().Member("index", 0).Member("subject", "Hi").Member("hash", uint32_t{4000000000u}).EndObject();
  // Checks the places where a comma would be wrong: between a key and its value, and inside an
  // empty array. Finish adds the closing line end.
  json.BeginObject().Key("children").BeginArray().EndArray().Member("unread", true).Key("none").Null().EndObject();
  json.Number(-5).String("").EndArray().Finish();
  EXPECT_EQ(out.str(),
            "[{\"index\":0,\"subject\":\"Hi\",\"hash\":4000000000},{\"children\":[],\"unread\":true,\"none\":null},-5,"
            "\"\"]\n");
}

}  // namespace
}  // namespace tessel::cli
