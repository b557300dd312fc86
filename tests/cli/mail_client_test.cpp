// SPDX-License-Identifier: MIT
// tessel-cli as the mail client a user lives in: marking, keys, attachments, queueing, answers with the user's
// words, settings listings, and what a terminal gets that a pipe does not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/CliRunner.h"

namespace tessel::test {
namespace {

// Drives the command-line client through a user's daily work on a mail directory of its own:
// commands change the mailboxes, and later commands or the files on disk show what was stored.
// Most checks go through Run, which fixes the time zone, and Member, which picks one value out of
// a JSON listing. Many tables are sequences rather than independent cases: a row starts from the
// state the row before it left, so their order matters.
std::string Corpus(const std::string& name) { return std::string(TESSEL_TEST_DATA) + "/e2e/" + name; }

// One received message without a Date header; tests that need a mailbox holding just this message
// write it to In.mbx, where it has index 0.
constexpr const char* kLunch =
    "From ???@??? Tue Mar 05 09:04:05 1996\r\nFrom: Sender <s@far.example>\r\nTo: me@home.example\r\n"
    "Subject: Lunch\r\n\r\nShall we?\r\n";

class MailClientTest : public CliFixture {
 protected:
  MailClientTest() {
    // The built-in ImmediateSend is 1, as the settings test shows. With 0, a queued message can be
    // seen waiting in Out with status 7, and no server is needed.
    WriteFile(File("Tessel.ini"), "[Settings]\r\nReturnAddress=me@home.example\r\nImmediateSend=0\r\n");
  }
  CliResult Run(std::vector<std::string> args, const std::string& input = "") {
    // UTC keeps dates and times independent of the machine; the expected seconds of a message
    // queued for a given time rely on it.
    return Cli(std::move(args), input, {{"TZ", "UTC0"}});
  }
  /// One member of the summary `list --json MAILBOX` gives at index.
  std::string Member(const std::string& mailbox, int index, const std::string& name) {
    const CliResult list = Run({"--json", "list", mailbox});
    EXPECT_EQ(list.status, 0) << list.err;
    std::size_t at = 0;
    for (int i = 0; i <= index; ++i) {
      at = list.out.find("{\"index\":", at);
      if (at == std::string::npos) return "<none>";
      // Steps off the opening just found, or the next find would return the same one.
      if (i < index) ++at;
    }
    // Matches a quoted string or a whole number. The string form ends at the first quote, so it
    // suits values that contain none.
    const std::regex member("\"" + name + "\":(\"[^\"]*\"|-?[0-9]+)");
    std::smatch match;
    // The match keeps iterators into the searched string, so the remainder needs a name and must
    // outlive it. The search is not bounded by the end of this summary, so ask only for members
    // that a summary is sure to have.
    const std::string rest = list.out.substr(at);
    if (!std::regex_search(rest, match, member)) return "<none>";
    std::string value = match[1];
    // Dropping the quotes lets callers compare strings and numbers alike as plain text: "Menu"
    // gives Menu and 6 gives 6.
    if (value.front() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  void ImportCorpus(const std::vector<std::string>& names) {
    // One import command takes the whole list, so the messages get their indexes in the order of
    // the names.
    std::vector<std::string> args = {"import"};
    for (const auto& name : names) args.push_back(Corpus(name));
    const CliResult imported = Run(args);
    // A fatal assertion needs a function returning void, and it leaves only this helper; the
    // calling test goes on after it.
    ASSERT_EQ(imported.status, 0) << imported.err;
  }
};

TEST_F(MailClientTest, ShowAndMarkSetTheStatusAsTheWindowsDo) {
  WriteFile(File("In.mbx"), kLunch);
  struct Row {
    std::vector<std::string> args;
    int exit;
    std::string status;  ///< of In 0 afterwards
  };
  // The rows run on one message and build on each other. Peeking leaves it at 0, showing makes it
  // 1, and the marks then move it on. Naming index 0 twice is accepted. The last three rows are
  // refused and must leave the 1 set before them: 2 for a status mark does not take, 1 for an
  // index that is not there.
  const std::vector<Row> rows = {
      {{"show", "In", "0", "--peek"}, 0, "0"},
      {{"show", "In", "0"}, 0, "1"},
      {{"mark", "unread", "In", "0"}, 0, "0"},
      {{"mark", "replied", "In", "0"}, 0, "2"},
      {{"mark", "4", "In", "0", "0"}, 0, "4"},
      {{"mark", "read", "In", "0"}, 0, "1"},
      {{"show", "In", "0"}, 0, "1"},
      {{"mark", "queued", "In", "0"}, 2, "1"},
      {{"mark", "7", "In", "0"}, 2, "1"},
      {{"mark", "unread", "In", "3"}, 1, "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    const CliResult result = Run(row.args);
    EXPECT_EQ(result.status, row.exit) << result.err;
    EXPECT_EQ(Member("In", 0, "status"), row.status);
  }
  // An outgoing message's status follows its queueing and sending, so mark leaves it alone.
  ASSERT_EQ(Run({"compose", "--to", "a@b.example"}, "x\n").status, 0);
  const CliResult outgoing = Run({"mark", "read", "Out", "0"});
  EXPECT_EQ(outgoing.status, 1);
  EXPECT_NE(outgoing.err.find("is an outgoing one"), std::string::npos) << outgoing.err;
  // 6 is what compose gave the message, so the refused mark changed nothing.
  EXPECT_EQ(Member("Out", 0, "status"), "6");
}

TEST_F(MailClientTest, KeysNameTheSameMessageAfterOthersMoveAndRefuseAChangedOne) {
  ImportCorpus({"01_plain.eml", "02_mixed_base64.eml", "03_qp_latin1.eml"});
  // The keys are taken while all three messages are in place, at indexes 0, 1 and 2. After the
  // delete below, Figures is at 0 and Menu at 1.
  const std::string lunch = Member("In", 0, "key");
  const std::string figures = Member("In", 1, "key");
  const std::string menu = Member("In", 2, "key");
  ASSERT_NE(lunch, figures);
  ASSERT_EQ(Run({"delete", "In", lunch}).status, 0);
  // Indexes shifted; the keys did not.
  EXPECT_EQ(Member("In", 0, "subject"), "Figures");
  EXPECT_EQ(Member("In", 0, "key"), figures);
  const CliResult shown = Run({"--json", "show", "In", menu, "--peek"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Subject: Menu"), std::string::npos) << shown.out;

  // Keeps the Figures key up to its dash and replaces the rest, so the first part still belongs to
  // a message in the mailbox while the second no longer fits it.
  const std::string sameOffsetOtherMessage = figures.substr(0, figures.find('-')) + "-00000000";
  struct Row {
    const char* name;
    std::vector<std::string> args;
  };
  // The last row mixes two good names with a gone key. It has to be refused as a whole: the
  // marking after this loop needs both Figures and Menu still in the mailbox.
  const std::vector<Row> refused = {
      {"a key whose message is gone", {"show", "In", lunch}},
      {"a key whose message changed", {"mark", "read", "In", sameOffsetOtherMessage}},
      {"a key in an answer", {"reply", "In", lunch}},
      {"a key in a move", {"transfer", "In", lunch, "Trash"}},
      {"a gone key among good ones", {"delete", "In", menu, "0", lunch}},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.name);
    const CliResult result = Run(row.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("has changed or is gone"), std::string::npos) << result.err;
  }
  // Several keys (and indexes among them) name their messages at once.
  const CliResult marked = Run({"mark", "replied", "In", menu, figures, "1"});
  EXPECT_EQ(marked.status, 0) << marked.err;
  EXPECT_EQ(marked.out, "2\n");
  EXPECT_EQ(Member("In", 0, "status"), "2");
  EXPECT_EQ(Member("In", 1, "status"), "2");
  EXPECT_EQ(Run({"transfer", "In", figures, "Trash"}).status, 0);
  // With Figures moved away by its key, Menu slides from index 1 to 0.
  EXPECT_EQ(Member("In", 0, "subject"), "Menu");
}

// `show` reads one message from its own record; what it stores is what a whole read and write would: the
// status in the list, the mailbox's unread mark once nothing recent is left unread, and a table that still
// reads whole. A mailbox without a table, or a key of a changed message, takes the whole list as before.
TEST_F(MailClientTest, ShowingOneMessageStoresWhatTheWholeListWould) {
  // Messages of today, so that unread ones are recent.
  const std::time_t now = std::time(nullptr);
  char separator[64], date[64];
  // gmtime fits the UTC zone that Run sets for the client. The separator and the Date header are
  // made from the same instant, so they cannot disagree.
  std::strftime(separator, sizeof separator, "From ???@??? %a %b %d %H:%M:%S %Y", std::gmtime(&now));
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&now));
  std::string mailbox;
  for (const char* subject : {"Lunch", "Figures", "Menu"})
    mailbox += std::string(separator) + "\r\nFrom: Sender <s@far.example>\r\nDate: " + date + "\r\nSubject: " +
               subject + "\r\n\r\nText of " + subject + ".\r\n";
  WriteFile(File("In.mbx"), mailbox);
  const std::string menu = Member("In", 2, "key");
  // Asks the client itself for the mailbox tree and looks for In with the star behind its name.
  const auto unreadMark = [&] {
    const CliResult tree = Run({"mailboxes"});
    EXPECT_EQ(tree.status, 0) << tree.err;
    return tree.out.find("In *\n") != std::string::npos;
  };
  EXPECT_TRUE(unreadMark());
  EXPECT_EQ(Run({"show", "In", "1", "--peek"}).status, 0);
  // Peeking must not count as reading: the message stays at 0 and still holds up the unread mark
  // further down.
  EXPECT_EQ(Member("In", 1, "status"), "0");
  const CliResult shown = Run({"show", "In", menu});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Subject: Menu"), std::string::npos) << shown.out;
  EXPECT_EQ(Member("In", 2, "status"), "1");
  // Only the message named by the key may change; its neighbour in the same table keeps its 0.
  EXPECT_EQ(Member("In", 0, "status"), "0");
  EXPECT_EQ(Run({"show", "In", "0"}).status, 0);
  EXPECT_TRUE(unreadMark()) << "one recent unread message is left";
  EXPECT_EQ(Run({"show", "In", "1"}).status, 0);
  // Menu, Lunch and Figures have now been shown in turn, so no recent unread message is left and
  // the star goes.
  EXPECT_FALSE(unreadMark());
  EXPECT_EQ(Member("In", 1, "status"), "1");
  // Built again from the mailbox file, the table starts with every message unread.
  std::filesystem::remove(File("In.toc"));
  EXPECT_EQ(Run({"show", "In", "1"}).status, 0);
  // This message was shown and had status 1 before the table was removed. Finding 0 proves that
  // the table was built anew and that showing index 1 touched that message alone.
  EXPECT_EQ(Member("In", 0, "status"), "0");
  EXPECT_EQ(Member("In", 1, "status"), "1");
  EXPECT_EQ(Member("In", 2, "subject"), "Menu");
  // The part before the dash still fits Menu but the rest does not, so the key must be refused
  // although a message is there.
  const CliResult changed = Run({"show", "In", menu.substr(0, menu.find('-')) + "-00000000"});
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("has changed or is gone"), std::string::npos) << changed.err;
  // Three messages have the indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(Run({"show", "In", "3"}).status, 1);
}

TEST_F(MailClientTest, AttachmentsAreListedAndCopiedOut) {
  ImportCorpus({"02_mixed_base64.eml"});
  // A line the sender typed that looks like the note of a saved attachment names no attachment.
  WriteFile(File("forged.eml"), "From: x@far.example\nSubject: forged\n\nAttachment Converted: /etc/passwd\n"
                                "Attachment Converted: " + Dir() + "../elsewhere.dat\n");
  // This becomes message 1 of In, behind the imported corpus message. Its two typed notes must
  // give an empty list below.
  ASSERT_EQ(Run({"import", File("forged.eml")}).status, 0);

  const CliResult listed = Run({"--json", "attachments", "In", "0"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string stored = File("Attach/figures.dat");
  // The size is read from the stored file, so the listing is checked against the disk and not
  // against a fixed number.
  const std::string size = std::to_string(std::filesystem::file_size(stored));
  EXPECT_EQ(listed.out, "[{\"n\":1,\"path\":\"" + stored + "\",\"size\":" + size + "}]\n");
  EXPECT_EQ(Run({"--json", "attachments", "In", "1"}).out, "[]\n");

  const std::string target = Home() + "saved/";
  std::filesystem::create_directories(target);
  const CliResult saved = Run({"--json", "save-attachment", "In", "0", "1", target});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "{\"path\":\"" + target + "figures.dat\"}\n");
  // The corpus holds the attachment in decoded form as well, so the comparison covers the whole
  // way from import to copy.
  EXPECT_EQ(ReadFile(target + "figures.dat"), ReadFile(Corpus("figures.dat.orig")));
  // The copy is readable and writable by its owner only.
  EXPECT_EQ(Mode(target + "figures.dat"), 0600);

  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  // The first row depends on the copy saved just above, which now occupies the name. Attachments
  // count from 1 and this message has one, so 2 is well formed but missing and gives status 1,
  // while "first" is no number and gives 2.
  const std::vector<Row> refused = {
      {"a file of that name is there", {"save-attachment", "In", "0", "1", target}, 1},
      {"no such attachment", {"save-attachment", "In", "0", "2", target}, 1},
      {"no directory", {"save-attachment", "In", "0", "1", target + "missing/"}, 1},
      {"no number", {"save-attachment", "In", "0", "first", target}, 2},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Run(row.args).status, row.status);
  }
  // Compared again after the refusals, to show that the existing file was not overwritten or cut
  // short.
  EXPECT_EQ(ReadFile(target + "figures.dat"), ReadFile(Corpus("figures.dat.orig")));

  // A composition's attachments are the files of its Attachments field, kept with their full paths.
  WriteFile(File("report.txt"), "report");
  // Compose is given a path relative to the current directory, but the listing must show the full
  // one, so the attachment can still be found when a later command runs elsewhere. The size 6 is
  // the length of "report".
  const std::string relative = std::filesystem::relative(File("report.txt")).string();
  ASSERT_EQ(Run({"compose", "--to", "a@b.example", "--attach", relative}, "see\n").status, 0);
  EXPECT_EQ(Run({"--json", "attachments", "Out", "0"}).out,
            "[{\"n\":1,\"path\":\"" + File("report.txt") + "\",\"size\":6}]\n");
}

TEST_F(MailClientTest, ComposeRefusesAnAttachmentItCannotReadBeforeStoringAnything) {
  std::filesystem::create_directories(File("folder"));
  WriteFile(File("locked.pdf"), "x");
  ::chmod(File("locked.pdf").c_str(), 0);
  struct Row {
    const char* name;
    std::string path;
    const char* says;
  };
  std::vector<Row> rows = {
      {"missing", "/nonexistent.pdf", "No such file or directory"},
      {"a directory", File("folder"), "not a file"},
  };
  // Permission bits do not stop root from reading, so this row would fail when the tests run as
  // root.
  if (::geteuid() != 0) rows.push_back({"unreadable", File("locked.pdf"), "Permission denied"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CliResult result = Run({"compose", "--to", "a@b.example", "--attach", row.path, "--queue"}, "x\n");
    EXPECT_EQ(result.status, 2);
    // The message must name the path as well as the reason, so that the user can tell which of
    // several attachments is meant.
    EXPECT_NE(result.err.find(row.path), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
  }
  // Checked once after the loop: had a row stored its message before looking at the attachment,
  // Out would not be empty.
  EXPECT_EQ(Run({"--json", "list", "Out"}).out, "[]\n");
}

TEST_F(MailClientTest, AnswersPutTheUsersTextAboveWhatTheyBuild) {
  WriteFile(File("In.mbx"), kLunch);
  WriteFile(File("words.txt"), "Here is what I think.\n");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string words;
    std::string below;  ///< what the command built, which must follow the words
  };
  const std::vector<Row> rows = {
      {"reply from standard input", {"reply", "In", "0"}, "Yes, at noon.\n", "Yes, at noon.", "you wrote:\r\n>Shall we?"},
      {"forward from a file", {"forward", "In", "0", "--to", "f@x.example", "--body-file", File("words.txt")}, "",
       "Here is what I think.", ">Subject: Lunch"},
      {"redirect from standard input", {"redirect", "In", "0", "--to", "r@x.example"}, "FYI\n", "FYI", "Shall we?"},
  };
  // Out starts empty and a row adds one message, so the answer made by row i is Out message i. A
  // row that stored none or two would shift those after it.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    ASSERT_EQ(Run(row.args, row.input).status, 0);
    const CliResult shown = Run({"show", "Out", std::to_string(i)});
    const std::string& text = shown.out;
    // The first blank line ends the headers, and the body starts four bytes later.
    const std::size_t body = text.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << text;
    // Compares the words together with the blank line behind them. For "FYI" that is 3 + 4 = 7
    // bytes, so extra text before the words or a missing gap after them fails.
    EXPECT_EQ(text.substr(body + 4, row.words.size() + 4), row.words + "\r\n\r\n") << text;
    EXPECT_GT(text.find(row.below), text.find(row.words)) << text;
  }
  // Without words the answer is the quote alone, as before.
  ASSERT_EQ(Run({"reply", "In", "0"}).status, 0);
  // The three rows filled Out 0 to 2, so this reply is number 3. Its body must open directly with
  // the line that introduces the quote.
  const std::string text = Run({"show", "Out", "3"}).out;
  EXPECT_NE(text.find("\r\n\r\nAt "), std::string::npos) << text;
  // A file that cannot be read stores nothing.
  EXPECT_EQ(Run({"reply", "In", "0", "--body-file", File("gone.txt")}).status, 2);
  // Out holds four messages, 0 to 3. Nothing at index 4 shows that the failed reply left no
  // message behind.
  EXPECT_EQ(Member("Out", 4, "subject"), "<none>");
}

TEST_F(MailClientTest, QueueFollowsTheCompositionWindowsRules) {
  WriteFile(File("In.mbx"), kLunch);
  // Makes three compositions: Out 0 and 2 have a recipient and start with status 6, while Out 1
  // has none and shows 5.
  ASSERT_EQ(Run({"compose", "--to", "a@b.example", "--subject", "Soon"}, "x\n").status, 0);
  ASSERT_EQ(Run({"compose", "--subject", "Nobody"}, "x\n").status, 0);
  ASSERT_EQ(Run({"compose", "--to", "c@d.example", "--subject", "Later"}, "x\n").status, 0);
  ASSERT_EQ(Member("Out", 0, "status"), "6");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int exit;
    std::string says;
    int index;
    std::string status;  ///< of that Out message afterwards
  };
  // The rows share these messages, so order counts. Out 2 is first refused for a past time and
  // must keep its 6 before a future time takes it to 7. A set time does not lift the need for a
  // recipient. The last three rows look at Out 0, which must keep the 7 from the first row.
  const std::vector<Row> rows = {
      {"Send/Queue", {"queue", "Out", "0"}, 0, "", 0, "7"},
      {"no recipient", {"queue", "Out", "1"}, 1, "A message must have a recipient (To: or Bcc: field) before it can be "
                                                 "queued.", 1, "5"},
      {"no recipient, for a time", {"queue", "Out", "1", "--at", "10:00 AM 1/5/2030"}, 1, "must have a recipient", 1, "5"},
      {"a time in the past", {"queue", "Out", "2", "--at", "10:00 AM 1/5/96"}, 1,
       "I know you had to send this message yesterday, but I just can't do it until my time machine gets back from "
       "the shop.", 2, "6"},
      {"a time to come", {"queue", "Out", "2", "--at", "10:00 AM 1/5/2030"}, 0, "", 2, "7"},
      {"a received message", {"queue", "In", "0"}, 1, "is not a composition in Out", 0, "7"},
      {"no message", {"queue", "Out", "9"}, 1, "has no message 9", 0, "7"},
      {"no time", {"queue", "Out", "0", "--at"}, 2, "usage: tessel-cli queue", 0, "7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CliResult result = Run(row.args);
    EXPECT_EQ(result.status, row.exit) << result.err;
    // An empty text is found in any string, so the check would say nothing for the rows that
    // succeed.
    if (!row.says.empty()) {
      EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
    }
    EXPECT_EQ(Member("Out", row.index, "status"), row.status);
  }
  // Ten o'clock UTC on 5 January 2030: the year begins at 1893456000, four days add 345600 and ten
  // hours 36000.
  EXPECT_EQ(Member("Out", 2, "seconds"), "1893837600");
  EXPECT_EQ(Member("Out", 2, "date"), "10:00 AM 1/5/30");
  // A message queued without a time keeps 0 here; only --at stores a moment to wait for.
  EXPECT_EQ(Member("Out", 0, "seconds"), "0");
}

TEST_F(MailClientTest, SettingsListSaysWhereEachValueComesFrom) {
  // A copy of the program lets the test place its own DTessel.ini in the program's directory,
  // where the site defaults are expected.
  const std::string program = ProgramCopy();
  WriteFile(ProgramDir() + "DTessel.ini", "[Settings]\r\nCheckForMailEvery=15\r\nRealName=Site Default\r\n");
  // Replaces the fixture's settings file, so ImmediateSend is no longer set by the user and shows
  // its built-in value. RealName stands in both files, and the user's Ann has to win over the
  // site's.
  WriteFile(File("Tessel.ini"), "[Settings]\r\nRealName=Ann\r\nSavePasswordText=c2VjcmV0\r\n");
  auto list = [&](std::vector<std::string> args) {
    // The options that choose the directory and the output form go before the command, and the
    // caller's own arguments follow it.
    args.insert(args.begin(), {"--dir", Dir(), "--json", "settings", "list"});
    return RunBare(args, "", {}, program);
  };
  const CliResult some = list({});
  ASSERT_EQ(some.status, 0) << some.err;
  const CliResult all = list({"--all"});
  ASSERT_EQ(all.status, 0) << all.err;
  struct Row {
    const char* entry;
    bool inSome;
  };
  // The plain list shows a built-in value such as ImmediateSend but leaves out SMTPServer, which
  // is built-in and empty. With --all that entry appears too, so every row is expected there.
  const std::vector<Row> rows = {
      {"{\"key\":\"RealName\",\"value\":\"Ann\",\"source\":\"user\"}", true},
      {"{\"key\":\"CheckForMailEvery\",\"value\":\"15\",\"source\":\"defaults\"}", true},
      {"{\"key\":\"ImmediateSend\",\"value\":\"1\",\"source\":\"built-in\"}", true},
      {"{\"key\":\"SavePasswordText\",\"value\":\"(hidden)\",\"source\":\"user\"}", true},
      {"{\"key\":\"SMTPServer\",\"value\":\"\",\"source\":\"built-in\"}", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    EXPECT_EQ(some.out.find(row.entry) != std::string::npos, row.inSome) << some.out.substr(0, 300);
    EXPECT_NE(all.out.find(row.entry), std::string::npos);
  }
  EXPECT_EQ(all.out.find("c2VjcmV0"), std::string::npos) << "a saved password is never listed";
  const CliResult text = RunBare({"--dir", Dir(), "settings", "list"}, "", {}, program);
  EXPECT_NE(text.out.find("RealName=Ann\tuser\n"), std::string::npos) << text.out.substr(0, 300);
}

TEST_F(MailClientTest, UnknownSettingNamesTheNearestKnownOnes) {
  struct Row {
    const char* typed;
    std::string nearest;  ///< empty: none is near
  };
  // The first three names each lack one letter, and the third is also typed in lower case, so case
  // must not hide the match. The last resembles no setting, and then the message may not offer a
  // suggestion.
  const std::vector<Row> rows = {
      {"RealNam", "RealName"},
      {"SMTPSever", "SMTPServer"},
      {"returnadress", "ReturnAddress"},
      {"qqqqqqqqqqqqqqqqqqq", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    const CliResult result = Run({"settings", "get", row.typed});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(std::string("unknown setting ") + row.typed), std::string::npos) << result.err;
    if (row.nearest.empty()) {
      EXPECT_EQ(result.err.find("nearest"), std::string::npos) << result.err;
    } else {
      EXPECT_NE(result.err.find("the nearest known: " + row.nearest), std::string::npos) << result.err;
    }
  }
}

TEST_F(MailClientTest, ListHeadingsOnATerminalOnly) {
  WriteFile(File("In.mbx"), kLunch);
  const CliResult terminal = TerminalCli({"list", "In"}, {{"TZ", "UTC0"}});
  EXPECT_EQ(terminal.status, 0) << terminal.out;
  // A position of 0 means the output starts with the headings and the first message follows at
  // once.
  EXPECT_EQ(terminal.out.rfind("#\tS\tP\tWho\tDate\tSize\tSubject\r\n0\t*\t", 0), 0u) << terminal.out;
  const CliResult piped = Run({"list", "In"});
  // A pipe gets the same row without headings, so a script can read from the first line on.
  EXPECT_EQ(piped.out.rfind("0\t*\t", 0), 0u) << piped.out;
  // JSON stays bare even on a terminal, since a heading would make it unreadable to a parser.
  const CliResult json = TerminalCli({"--json", "list", "In"});
  EXPECT_EQ(json.out.rfind("[{", 0), 0u) << json.out;
}

TEST_F(MailClientTest, ComposeOnATerminalOpensTheEditorOnAPrivateFile) {
  // The client's temporary files go to a directory that only this test uses, so finding it empty
  // afterwards proves that the draft was removed.
  const std::string temp = Home() + "tmp/";
  std::filesystem::create_directories(temp);
  // The editor checks what it was given, then writes the message as a user would.
  const std::string editor = Home() + "editor.sh";
  // The script stops with a code of its own when the draft is not private to its owner or lacks
  // the recipient or subject from the command line. Only then does it overwrite the draft with
  // another recipient, subject and body.
  WriteFile(editor,
            "#!/bin/sh\n"
            "[ \"$(stat -c %a \"$1\")\" = 600 ] || exit 5\n"
            "grep -q '^To: first@x.example$' \"$1\" || exit 6\n"
            "grep -q '^Subject: Draft$' \"$1\" || exit 7\n"
            "printf 'To: ann@x.example\\nCc: \\nBcc: \\nSubject: Plans\\n\\nDear Ann,\\nsee you.\\n' >\"$1\"\n");
  ::chmod(editor.c_str(), 0700);
  // VISUAL is taken out of the environment, or a value from the tester's own session would be used
  // in place of the script.
  const CliResult composed = TerminalCli({"compose", "--to", "first@x.example", "--subject", "Draft"},
                                         {{"VISUAL", std::nullopt}, {"EDITOR", editor}, {"TMP", temp}});
  ASSERT_EQ(composed.status, 0) << composed.out;
  // The stored message must carry what the editor wrote, not the recipient and subject given as
  // options.
  const std::string out = ReadFile(File("Out.mbx"));
  EXPECT_NE(out.find("To: ann@x.example\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Subject: Plans\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n\r\nDear Ann,\r\nsee you.\r\n"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the temporary file is removed";

  // An editor that fails composes nothing; VISUAL comes before EDITOR.
  const CliResult failed = TerminalCli({"compose", "--to", "b@x.example"},
                                       {{"VISUAL", "false"}, {"EDITOR", editor}, {"TMP", temp}});
  EXPECT_EQ(failed.status, 3) << failed.out;
  EXPECT_NE(failed.out.find("nothing was composed"), std::string::npos) << failed.out;
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  // Out 0 is the message composed above; an empty place at 1 shows that the failed run stored
  // nothing.
  EXPECT_EQ(Member("Out", 1, "subject"), "<none>");
}

TEST_F(MailClientTest, HelpListsEveryCommandAndTheStatusLetters) {
  const CliResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("settings list [--all]"), std::string::npos);
  for (const char* command : {"settings get", "mailboxes", "list MAILBOX", "show MAILBOX INDEX [--all-headers] [--raw] [--whole] [--peek]",
                              "mark ", "attachments MAILBOX INDEX", "save-attachment MAILBOX INDEX N DIR", "import",
                              "check", "passwd", "compose", "queue MAILBOX INDEX [--at TIME]", "send [--all]", "reply",
                              "forward", "redirect", "send-again", "transfer", "delete", "compact", "empty-trash",
                              "nick", "ph", "finger"})
    EXPECT_NE(help.out.find("\n  " + std::string(command)), std::string::npos) << command;
  for (const char* key : {"POPSecurity none|stls|tls", "SMTPSecurity none|starttls|tls", "SMTPAuth", "SMTPUser",
                          "TLSCAFile", "POPFingerprint", "SMTPFingerprint", "PasswordCommand"})
    EXPECT_NE(help.out.find(key), std::string::npos) << key;
  for (const char* letter : {"R  replied", "F  forwarded", "D  redirected", "Q  queued", "S  sent", "*  unread"})
    EXPECT_NE(help.out.find(letter), std::string::npos) << letter;
}

}  // namespace
}  // namespace tessel::test
