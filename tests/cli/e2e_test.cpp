// SPDX-License-Identifier: MIT
// End-to-end flows: tessel-cli used as a user and a script would, against a real Dovecot POP3 server and a
// real aiosmtpd SMTP server on loopback. Every --json output is read by Python's json module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "pop/DovecotServer.h"
#include "send/SmtpSink.h"

namespace tessel::test {
namespace {

/// One --json output as Python's json module read it: each value by its path ("0/subject"), each object's keys
/// under "PATH{}", each array's length under "PATH[]".
struct Json {
  // True when the Python script exited with 0; otherwise error holds what it wrote to standard
  // error.
  bool valid = false;
  std::string error;
  std::map<std::string, std::string> values;

  // A missing path gives a visible marker instead of an empty string, so it cannot pass for an
  // expected "" and the failure message names the path.
  std::string operator[](const std::string& path) const {
    auto found = values.find(path);
    return found == values.end() ? "<missing " + path + ">" : found->second;
  }
  // Returns -1 when there is no array at the path, which keeps "not an array" apart from an empty
  // one. The default path looks up "[]", the length of the outermost array.
  int Length(const std::string& path = "") const {
    auto found = values.find(path + "[]");
    return found == values.end() ? -1 : std::stoi(found->second);
  }
};

// Turns \n, \r and \t back into the characters they stand for; after any other backslash the next
// character is taken as it is, so two backslashes give one. A lone backslash at the very end is
// kept. The escapes let a value with line ends travel on a single line.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
  }
  return out;
}

// Feeds the program's output to a separate Python process, so the JSON is judged by a parser that
// shares no code with the writer under test. The script answers with one "path TAB value" line per
// entry.
Json ParseJson(const std::string& output) {
  const CliResult parsed =
      RunProgram(kDebianPython, {std::string(TESSEL_SOURCE_DIR) + "/tests/cli/e2e_json.py"}, output);
  Json json;
  json.valid = parsed.status == 0;
  json.error = parsed.err;
  std::istringstream lines(parsed.out);
  for (std::string line; std::getline(lines, line);) {
    // Only the first tab separates path from value. A line without a tab is ignored.
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) json.values[line.substr(0, tab)] = Unescape(line.substr(tab + 1));
  }
  return json;
}

// Compared as one string with the "{}" entry of a summary, so the order of the keys counts as well
// as their names.
const char* const kSummaryKeys = "index,offset,length,seconds,status,flags,priority,label,hash,date,who,subject,key";

std::string Corpus(const std::string& name) { return std::string(TESSEL_TEST_DATA) + "/e2e/" + name; }

// Tests refer to the resulting messages by position, so the order matters. The eight files give
// ten messages, because 08_long.eml is stored in three pieces.
const std::vector<std::string> kCorpus = {"01_plain.eml",        "02_mixed_base64.eml", "03_qp_latin1.eml",
                                          "04_encoded_word.eml", "05_alternative.eml",  "06_forwarded.eml",
                                          "07_binhex.eml",       "08_long.eml"};

/// The body of a stored message: what follows the empty line after its header.
std::string Body(const std::string& text) {
  // Finds the first empty line, which ends the header; later empty lines belong to the body. Text
  // without one counts as having no body.
  const std::size_t end = text.find("\r\n\r\n");
  return end == std::string::npos ? "" : text.substr(end + 4);
}

// Junk that no reader may take for text: every byte value, NULs included.
std::string Junk(std::size_t size) {
  std::string junk;
  // As 37 is odd, any 256 consecutive values of i within a block give 256 different bytes, and i /
  // 256 shifts the pattern from block to block: byte 0 is 0, byte 1 is 37, byte 256 is 1. The
  // result is the same on every run, so a failure can be repeated.
  for (std::size_t i = 0; i < size; ++i) junk += static_cast<char>((i * 37 + i / 256) & 0xFF);
  return junk;
}

// Shared base of the end-to-end tests. Run and RunIn start the program in the fixed environment,
// RunJson adds --json with its checks on top of them, and Import, Show and Subjects are built on
// RunJson. An empty dir argument means the fixture's own mail directory.
class E2eTest : public CliFixture {
 protected:
  /// Runs with a fixed time zone and no desktop session, so that dates and dialogs are the same everywhere.
  CliResult Run(std::vector<std::string> args, const std::string& input = "") {
    return Cli(std::move(args), input, Environment());
  }
  /// Runs on another mail directory.
  CliResult RunIn(const std::string& dir, std::vector<std::string> args, const std::string& input = "") {
    // Goes in front of the caller's arguments, so --dir is read before the command word.
    args.insert(args.begin(), {"--dir", dir});
    return RunBare(args, input, Environment());
  }
  /// Runs with --json, expects success and exactly one JSON document on standard output.
  Json RunJson(std::vector<std::string> args, const std::string& input = "", const std::string& dir = "") {
    // With --json at the front, args[1] is the caller's first argument, which is what the failure
    // messages below print.
    args.insert(args.begin(), "--json");
    const CliResult result = dir.empty() ? Run(args, input) : RunIn(dir, args, input);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. The JSON is parsed even after a failed command.
    EXPECT_EQ(result.status, 0) << args[1] << ": " << result.err;
    Json json = ParseJson(result.out);
    EXPECT_TRUE(json.valid) << args[1] << ": " << json.error << "\n" << result.out;
    return json;
  }
  void Set(const std::string& key, const std::string& value, const std::string& dir = "") {
    const CliResult result =
        dir.empty() ? Run({"settings", "set", key, value}) : RunIn(dir, {"settings", "set", key, value});
    ASSERT_EQ(result.status, 0) << key << ": " << result.err;
  }
  // Returns the summaries in the order of the names. There can be more summaries than names, since
  // a long message is stored in pieces.
  Json Import(const std::vector<std::string>& names, const std::string& dir = "") {
    std::vector<std::string> args = {"import"};
    for (const std::string& name : names) args.push_back(Corpus(name));
    return RunJson(args, "", dir);
  }
  std::string Show(const std::string& mailbox, int index, const std::string& dir = "") {
    // A plain show marks an unread message as read, as the day's mail test below checks. --peek is
    // there so that looking at a message does not disturb what a test examines later.
    return RunJson({"show", mailbox, std::to_string(index), "--peek"}, "", dir)["text"];
  }
  /// The subjects of a mailbox in table-of-contents order.
  std::vector<std::string> Subjects(const std::string& mailbox, const std::string& dir = "") {
    // Length gives -1 when the output is not an array, so the loop then does nothing and the
    // result is empty.
    const Json list = RunJson({"list", mailbox}, "", dir);
    std::vector<std::string> subjects;
    for (int i = 0; i < list.Length(); ++i) subjects.push_back(list[std::to_string(i) + "/subject"]);
    return subjects;
  }

  /// Points sending at a fresh aiosmtpd; false (with the test skipped) when it cannot run here.
  bool StartSmtp() {
    // Checked before anything is started or set, so a caller can skip its test at once on false.
    if (!HaveAiosmtpd()) return false;
    // The server comes first because its port is known only once it exists, and SMTPPort is set
    // from it.
    smtp_ = std::make_unique<SmtpSink>();
    EXPECT_GT(smtp_->Port(), 0);
    Set("SMTPServer", "127.0.0.1");
    Set("SMTPPort", std::to_string(smtp_->Port()));
    Set("ReturnAddress", "me@home.example");
    // This replaces any POPAccount set earlier. A test that also fetches mail must set its own
    // account after calling StartSmtp.
    Set("POPAccount", "joe@127.0.0.1");
    return true;
  }

  static CliEnvironment Environment() { return {{"TZ", "UTC0"}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}; }

  // Stays empty until StartSmtp, so tests that send nothing need no SMTP server.
  std::unique_ptr<SmtpSink> smtp_;
};

TEST_F(E2eTest, FreshMailDirectoryIsPrivate) {
  const Json boxes = RunJson({"mailboxes"});
  ASSERT_EQ(boxes.Length(), 3);
  const std::vector<std::pair<std::string, std::string>> expected = {{"In", "in"}, {"Out", "out"}, {"Trash", "trash"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(boxes[std::to_string(i) + "/name"], expected[i].first);
    EXPECT_EQ(boxes[std::to_string(i) + "/kind"], expected[i].second);
  }
  // Every kind of file the program writes: settings, mailboxes with tables of contents, attachments, nicknames.
  Set("ReturnAddress", "me@home.example");
  Import({"02_mixed_base64.eml"});
  ASSERT_EQ(Run({"nick", "add", "ann", "ann@far.example"}).status, 0);
  ASSERT_EQ(Run({"compose", "--to", "ann", "--subject", "x", "--queue"}, "text\n").status, 0);
  // Deleting moves the message to the Trash, so that mailbox is written to as well before the
  // permissions are checked.
  ASSERT_EQ(Run({"delete", "In", "0"}).status, 0);
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir())) {
    SCOPED_TRACE(entry.path().string());
    // Directories must be open to their owner only and files must not be executable, so the two
    // kinds have different expected modes.
    EXPECT_EQ(Mode(entry.path().string()), entry.is_directory() ? 0700 : 0600);
    files += entry.is_regular_file();
  }
  // Keeps the loop above from passing merely because little was written. The bool added for each
  // entry counts as 1 for a regular file and 0 otherwise.
  EXPECT_GE(files, 10);
}

// The rows stand in mailbox order, one for each stored message and not for each file. Every row is
// checked twice: its summary as import reported it, then its text as show prints it.
TEST_F(E2eTest, ImportedCorpusIsStoredAndShownAsSent) {
  const Json imported = Import(kCorpus);
  struct Row {
    const char* subject;
    int flags;
    std::vector<std::string> shown;
  };
  // Expects the Latin-1 text in UTF-8, and the second line as one unbroken run of 6 times 21, or
  // 126, characters.
  const std::string latin1Body = "Café crème at the Straße, £ 12 = cheap.\r\n" + [] {
    std::string line;
    for (int i = 0; i < 6; ++i) line += "A long line of words ";
    return line;
  }();
  // Flags are written in hex here but compared as decimal text, so 0x8000 is expected as "32768".
  // That flag stands on the two messages whose attachment was saved to a file, and 0x0800 on the
  // second and third piece of the long message, not on its first.
  const std::vector<Row> rows = {
      {"Lunch", 0, {"Subject: Lunch\r\n\r\nShall we have lunch on Friday?\r\n\r\nAnn\r\n"}},
      {"Figures",
       0x8000,
       {"\r\n\r\nThe figures are attached.\r\nAttachment Converted: " + File("Attach/figures.dat") + "\r\n"}},
      {"Menu", 0, {latin1Body}},
      {"Grüße aus München", 0, {"Subject: Grüße aus München\r\n"}},
      {"Newsletter", 0, {"\r\n\r\nPlain words of the newsletter.\r\n"}},
      {"Fwd: Original",
       0,
       {"\r\n\r\nSee below.\r\n", "From: Bob <bob@near.example>\r\nSubject: Original\r\n\r\nThe forwarded words.\r\n"}},
      {"Photo", 0x8000, {"A photo from the Mac.\r\nAttachment Converted: " + File("Attach/photo.gif") + "\r\n"}},
      {"Long report 1/3", 0, {"Subject: Long report\r\n\r\n00000 "}},
      {"Long report 2/3", 0x0800, {"Subject: Long report\r\n\r\n"}},
      {"Long report 3/3", 0x0800, {"Subject: Long report\r\n\r\n", "02399 "}},
  };
  ASSERT_EQ(imported.Length(), static_cast<int>(rows.size()));
  std::string longBody;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.subject);
    const std::string at = std::to_string(i);
    EXPECT_EQ(imported[at + "{}"], kSummaryKeys);
    EXPECT_EQ(imported[at + "/subject"], row.subject);
    EXPECT_EQ(imported[at + "/who"], "Ann Smith");
    EXPECT_EQ(imported[at + "/date"], "09:04 AM 3/5/96 +0100");
    EXPECT_EQ(imported[at + "/flags"], std::to_string(row.flags));
    const std::string text = Show("In", static_cast<int>(i));
    EXPECT_EQ(text.rfind("From: Ann Smith <ann@far.example>\r\n", 0), 0u) << text.substr(0, 200);
    for (const std::string& part : row.shown) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // These belong to the encoded form of a message. Once the parts are decoded, none of them may
    // be left in the text the user sees.
    for (const char* gone : {"part-boundary", "Content-Transfer-Encoding: base64", "(This file must be converted"})
      EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    // Messages 7 to 9 are the three pieces of the long report. Each repeats the header, so only
    // the bodies are joined.
    if (i >= 7) longBody += Body(text);
  }
  // Compares the whole map of values, offsets and hashes included: a later program run must read
  // back exactly what import reported.
  EXPECT_EQ(RunJson({"list", "In"}).values, imported.values);
  EXPECT_EQ(ReadFile(File("Attach/figures.dat")), ReadFile(Corpus("figures.dat.orig")));
  EXPECT_EQ(ReadFile(File("Attach/photo.gif")), ReadFile(Corpus("photo.gif.orig")));
  // The pieces of the long message, put together again, are its body.
  const std::string original = ReadFile(Corpus("08_long.eml"));
  // The corpus file has bare LF line ends, so its body starts after "\n\n" and each LF is widened
  // to CR LF to match the stored text.
  std::string expected;
  for (char c : original.substr(original.find("\n\n") + 2))
    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(longBody, expected);
}

class E2eDovecotTest : public E2eTest {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests can use server_ without
    // checking it.
    const std::string why = DovecotServer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    // Created but not started: a test first adds its messages and then calls Start itself.
    server_ = std::make_unique<DovecotServer>();
  }
  // Expects success, since it goes through RunJson. Tests where a check has to fail use Run
  // instead. The account and port must be set beforehand.
  Json Check() { return RunJson({"--password-stdin", "check"}, std::string(DovecotServer::kPassword) + "\n"); }
  std::unique_ptr<DovecotServer> server_;
};

TEST_F(E2eDovecotTest, CheckFetchesEachMessageOnceWhenLeftOnServer) {
  for (const char* name : {"01_plain.eml", "02_mixed_base64.eml", "07_binhex.eml", "08_long.eml"})
    server_->AddMessage(ReadFile(Corpus(name)));
  ASSERT_TRUE(server_->Start());
  Set("POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1");
  Set("POPPort", std::to_string(server_->port()));
  Set("LeaveMailOnServer", "1");
  const Json first = Check();
  EXPECT_EQ(first["{}"], "stored");
  // Four messages on the server become six in the mailbox, because the long one is stored in three
  // pieces. MessagesLeft further down counts the server's four.
  EXPECT_EQ(first["stored"], "6");
  const std::vector<std::string> subjects = {"Lunch",           "Figures",         "Photo",
                                             "Long report 1/3", "Long report 2/3", "Long report 3/3"};
  EXPECT_EQ(Subjects("In"), subjects);
  EXPECT_NE(Show("In", 1).find("Attachment Converted: " + File("Attach/figures.dat") + "\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(File("Attach/figures.dat")), ReadFile(Corpus("figures.dat.orig")));
  EXPECT_EQ(ReadFile(File("Attach/photo.gif")), ReadFile(Corpus("photo.gif.orig")));

  // The second check runs as a new process, so what was fetched before must be known from the disk
  // and not from memory.
  EXPECT_EQ(Check()["stored"], "0");
  EXPECT_EQ(Subjects("In"), subjects);
  EXPECT_EQ(server_->MessagesLeft(), 4);

  // Another program deletes the first message on the server and a new one arrives: only the new one is fetched.
  for (const char* sub : {"cur", "new"})
    for (const auto& entry : std::filesystem::directory_iterator(server_->Maildir() + sub))
      if (entry.path().filename().string().rfind("000001.msg", 0) == 0) std::filesystem::remove(entry.path());
  // The file was sought in both subdirectories and by the start of its name, because a Maildir
  // message moves from "new" to "cur" and gains a suffix once a server has seen it.
  ASSERT_EQ(server_->MessagesLeft(), 3);
  server_->AddMessage(ReadFile(Corpus("04_encoded_word.eml")));
  EXPECT_EQ(Check()["stored"], "1");
  EXPECT_EQ(Subjects("In").back(), "Grüße aus München");
  EXPECT_EQ(Subjects("In").size(), subjects.size() + 1);

  // Damaged records may fetch a message again, but never lose one, here or on the server.
  const std::string records = ReadFile(File("lmos.dat"));
  // Covers a file cut in half and one of the same length filled with junk. The second round starts
  // from whatever the first one left in the mailbox and on the server.
  for (const std::string& damaged : {records.substr(0, records.size() / 2), Junk(records.size())}) {
    WriteFile(File("lmos.dat"), damaged);
    const CliResult check = Run({"--json", "--password-stdin", "check"}, std::string(DovecotServer::kPassword) + "\n");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_TRUE(ParseJson(check.out).valid) << check.out;
    // Three messages remained after the removal and one was added, so four must still be there.
    EXPECT_EQ(server_->MessagesLeft(), 4);
    // A lower bound, because fetching again may add duplicates. The seven messages already stored
    // must remain.
    EXPECT_GE(Subjects("In").size(), subjects.size() + 1);
  }
}

TEST_F(E2eDovecotTest, WrongPasswordFetchesNothingAndTheRightOneEverything) {
  server_->AddMessage(ReadFile(Corpus("01_plain.eml")));
  server_->AddMessage(ReadFile(Corpus("02_mixed_base64.eml")));
  ASSERT_TRUE(server_->Start());
  Set("POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1");
  Set("POPPort", std::to_string(server_->port()));
  // Uses Run because a failure is expected and RunJson would report the exit status as an error.
  const CliResult refused = Run({"--json", "--password-stdin", "check"}, "wrong\n");
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_FALSE(refused.err.empty());
  // The word searched for is the password itself, so neither an error text nor the log may contain
  // it in any phrase.
  EXPECT_EQ(refused.err.find("wrong"), std::string::npos) << "the password stays off the screen";
  EXPECT_EQ(ReadFile(File("tessel.log")).find("wrong"), std::string::npos) << "and out of the log";
  EXPECT_TRUE(Subjects("In").empty());
  EXPECT_EQ(server_->MessagesLeft(), 2);
  EXPECT_EQ(Check()["stored"], "2");
  EXPECT_EQ(Subjects("In"), (std::vector<std::string>{"Lunch", "Figures"}));
  // LeaveMailOnServer is not set here, so fetched messages leave the server. The refused attempt
  // before had to leave both in place.
  EXPECT_EQ(server_->MessagesLeft(), 0);
}

TEST_F(E2eDovecotTest, BigMessageIsFetchedInPartWithTheWarning) {
  const std::string big = ReadFile(Corpus("08_long.eml"));
  server_->AddMessage(ReadFile(Corpus("01_plain.eml")));
  server_->AddMessage(big);
  ASSERT_TRUE(server_->Start());
  Set("POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1");
  Set("POPPort", std::to_string(server_->port()));
  Set("SkipBigMessages", "1");
  // The long report is larger than this many bytes, the plain message is smaller, so only the
  // second one is cut short.
  Set("BigMessageThreshold", "20000");
  EXPECT_EQ(Check()["stored"], "2");
  const Json in = RunJson({"list", "In"});
  ASSERT_EQ(in.Length(), 2);
  EXPECT_EQ(in["1/subject"], "Long report");
  const std::string text = Show("In", 1);
  // The size the server's listing gives: the message with CR LF line ends.
  const std::size_t lines = static_cast<std::size_t>(std::count(big.begin(), big.end(), '\n'));
  EXPECT_NE(text.find("WARNING: The remainder of this message has not been transferred."), std::string::npos) << text;
  EXPECT_NE(text.find("The estimated size of this message is " + std::to_string(big.size() + lines) + " bytes.\r\n"),
            std::string::npos)
      << text.substr(text.size() > 600 ? text.size() - 600 : 0);
  EXPECT_LT(text.size(), 20000u);
}

// The corpus of messages written by other mail programs, fetched from a real server, is stored exactly as the
// reader stores it from a file: the POP3 transport (dot-stuffing, line ends) changes nothing.
TEST_F(E2eDovecotTest, CheckStoresOtherMailersMessagesAsTheReaderDoes) {
  const std::string corpus = std::string(TESSEL_TEST_DATA) + "/messages/";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(corpus))
    if (entry.path().extension() == ".eml") names.push_back(entry.path().stem().string());
  // The order in which a directory is listed is unspecified. Sorting fixes it, and as messages are
  // added in this order, names[i] belongs to entry i of the mailbox.
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) server_->AddMessage(ReadFile(corpus + name + ".eml"));
  ASSERT_TRUE(server_->Start());
  // The corpus describes attachments saved beside the mailboxes under short names.
  Set("AutoReceiveAttachmentsDirectory", Dir().substr(0, Dir().size() - 1));
  // Must be set before the check, since both attachment settings decide where files are saved and
  // under what names, and the expected texts quote those paths.
  Set("ShortAttachmentNames", "1");
  Set("POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1");
  Set("POPPort", std::to_string(server_->port()));
  EXPECT_EQ(Check()["stored"], std::to_string(names.size()));
  const Json in = RunJson({"list", "In"});
  ASSERT_EQ(in.Length(), static_cast<int>(names.size()));
  const std::string mailbox = ReadFile(File("In.mbx"));
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string at = std::to_string(i);
    // Cuts the message out of the raw mailbox file by the offset and length the listing gives, so
    // a wrong value in the table of contents shows up here too. The slice begins with the
    // separator line, which is dropped next.
    std::string stored = mailbox.substr(std::stoul(in[at + "/offset"]), std::stoul(in[at + "/length"]));
    stored.erase(0, stored.find("\r\n") + 2);  // the separator line
    std::string expected = ReadFile(corpus + names[i] + ".stored");
    // The expected texts hold "{DIR}/", six characters, where a path to the mail directory
    // belongs. Dir() ends in a slash itself, which is why the placeholder's slash is replaced with
    // it.
    for (std::size_t dir; (dir = expected.find("{DIR}/")) != std::string::npos;) expected.replace(dir, 6, Dir());
    EXPECT_EQ(stored, expected);
    // Holds pairs of words: the name an attachment was saved under, then the name of its original.
    // Reading by words means neither name may contain a space.
    std::istringstream files(ReadFile(corpus + names[i] + ".files"));
    for (std::string saved, original; files >> saved >> original;)
      EXPECT_EQ(ReadFile(File(saved)), ReadFile(corpus + "originals/" + original)) << saved;
  }
}

TEST_F(E2eDovecotTest, CheckWhoseSendingFailsStillFetchesAndSaysSo) {
  server_->AddMessage(ReadFile(Corpus("01_plain.eml")));
  ASSERT_TRUE(server_->Start());
  Set("POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1");
  Set("POPPort", std::to_string(server_->port()));
  Set("ReturnAddress", "me@home.example");
  Set("SMTPServer", "127.0.0.1");
  Set("SMTPPort", "1");
  // A queued message gives the check something to send, and nothing answers on port 1, so the
  // sending half is sure to fail.
  ASSERT_EQ(Run({"compose", "--to", "a@b.example", "--queue"}, "x\n").status, 0);
  const CliResult check = Run({"--json", "--password-stdin", "check"}, std::string(DovecotServer::kPassword) + "\n");
  EXPECT_EQ(check.status, 1);
  // Even with exit status 1 the output is a complete JSON document with the number of messages
  // stored. The queued message keeps status 7 and can be sent later.
  EXPECT_EQ(ParseJson(check.out)["stored"], "1");
  EXPECT_NE(check.err.find("Could not connect to \"127.0.0.1\""), std::string::npos) << check.err;
  EXPECT_EQ(Subjects("In"), std::vector<std::string>{"Lunch"});
  EXPECT_EQ(server_->MessagesLeft(), 0);
  EXPECT_EQ(RunJson({"list", "Out"})["0/status"], "7");
}

// A message sent by one user reaches another through aiosmtpd and Dovecot, in each attachment encoding: the
// check first sends the queued message, the next check fetches it back.
TEST_F(E2eDovecotTest, MailMakesTheRoundTripInEveryEncoding) {
  if (!StartSmtp()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  ASSERT_TRUE(server_->Start());
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    const char* stored;  ///< what the stored message shows in place of the attachment
  };
  // The last column tells the two outcomes apart: a decoded attachment leaves a line with the path
  // of the saved file, while uuencoded data stays in the text and no file is saved.
  const std::vector<Row> rows = {
      {"MIME base64", {{"SendMIME", "1"}}, "Attachment Converted: "},
      {"BinHex", {{"SendMIME", "0"}, {"SendBinHex", "1"}}, "Attachment Converted: "},
      // Uuencoded text is stored as it came.
      {"uuencode", {{"SendMIME", "1"}, {"SendUuencode", "1"}}, "begin 600 photo.gif\r\n"},
  };
  const std::string photo = ReadFile(Corpus("photo.gif.orig"));
  // Lines a careless encoder breaks: dots, "From ", a line far over the SMTP limit (sent quoted-printable with
  // soft breaks, as word wrap is off), trailing blanks, an "=" sign.
  std::string longLine;
  // 2000 characters, repeating A to Z. SMTP allows 998 characters on a line, so this one has to be
  // broken for sending and joined again on arrival.
  for (int i = 0; i < 2000; ++i) longLine += static_cast<char>('A' + i % 26);
  // A line holding a single dot would end the message in SMTP and POP3 unless it is escaped, and
  // "=3D" must come back as those three characters, not decoded to "=". The E9 byte is Latin-1 and
  // is expected back as UTF-8.
  const std::string body = "Caf\xe9 at noon.\n.\n..two dots\nFrom the top, again.\n" + longLine + "\ntail  \n=3D\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row's distance from the start of the table numbers its directory. Each row gets a mail
    // directory of its own, so index 0 in its In and Out is this row's message.
    const std::string dir = File(std::string("user-") + std::to_string(&row - rows.data()) + "/");
    std::filesystem::create_directories(dir + "outgoing");
    ::chmod(dir.c_str(), 0700);
    WriteFile(dir + "outgoing/photo.gif", photo);
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"SMTPServer", "127.0.0.1"},
             {"SMTPPort", std::to_string(smtp_->Port())},
             {"ReturnAddress", "me@home.example"},
             {"POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1"},
             {"POPPort", std::to_string(server_->port())},
             {"WordWrap", "0"}})
      Set(key, value, dir);
    for (const auto& [key, value] : row.settings) Set(key, value, dir);
    // The subject is "Grüße" in Latin-1. Its last letter is written as \x65 because a plain "e"
    // after \xdf would be read as another hex digit of that escape.
    EXPECT_EQ(RunJson({"compose", "--to", "joe@127.0.0.1", "--subject", "Gr\xfc\xdf\x65", "--attach",
                       dir + "outgoing/photo.gif", "--queue"},
                      body, dir)["status"],
              "7");
    const std::string password = std::string(DovecotServer::kPassword) + "\n";
    // The server holds no mail yet, so nothing is stored. The point of this check is that it sends
    // the queued message, which changes from status 7 to 8.
    EXPECT_EQ(RunJson({"--password-stdin", "check"}, password, dir)["stored"], "0");
    EXPECT_EQ(RunJson({"list", "Out"}, "", dir)["0/status"], "8");
    const std::vector<ReceivedMessage> received = smtp_->Messages();
    ASSERT_FALSE(received.empty());
    // The sink keeps the messages of earlier rows, so the newest is at the back. Its two parts are
    // the text and the attachment.
    ASSERT_EQ(received.back().parts.size(), 2u) << received.back().raw;
    EXPECT_EQ(received.back().parts[1].data, photo);

    // Hands the received bytes to the POP3 server as new mail. The check that follows removes them
    // from the server again, so the next row starts with an empty one.
    server_->AddMessage(received.back().raw);
    EXPECT_EQ(RunJson({"--password-stdin", "check"}, password, dir)["stored"], "1");
    const Json in = RunJson({"list", "In"}, "", dir);
    // Asked before Show and taken from entry 0 of the mailbox list, which is In.
    EXPECT_EQ(RunJson({"mailboxes"}, "", dir)["0/unread"], "1") << "In holds recent unread mail";
    EXPECT_EQ(in["0/subject"], "Grüße");
    EXPECT_EQ(in["0/who"], "me@home.example");
    const std::string text = Show("In", 0, dir);
    EXPECT_NE(text.find("\r\n\r\nCafé at noon.\r\n.\r\n..two dots\r\nFrom the top, again.\r\n" + longLine +
                        "\r\ntail  \r\n=3D\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(row.stored), std::string::npos) << text;
    // Only the rows whose attachment was decoded have a saved file to compare.
    if (std::string(row.stored).rfind("Attachment", 0) == 0) {
      EXPECT_NE(text.find("Attachment Converted: " + dir + "Attach/photo.gif\r\n"), std::string::npos) << text;
      EXPECT_EQ(ReadFile(dir + "Attach/photo.gif"), photo);
    }
  }
}

// A day's mail with tessel-cli alone, from a real Dovecot and to a real SMTP server. Each step is what a user types
// next, addressing messages by the keys list --json gave.
TEST_F(E2eDovecotTest, ADaysMailWithTesselCliAlone) {
  if (!StartSmtp()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  for (const char* name : {"01_plain.eml", "02_mixed_base64.eml", "03_qp_latin1.eml"})
    server_->AddMessage(ReadFile(Corpus(name)));
  ASSERT_TRUE(server_->Start());
  Set("POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1");
  Set("POPPort", std::to_string(server_->port()));
  // With both settings off, queued messages wait for the explicit send below, which is what lets
  // that command report exactly three.
  Set("ImmediateSend", "0");
  Set("SendOnCheck", "0");
  const std::string report = "%PDF-1.4 the quarter's report\n";
  WriteFile(Home() + "report.pdf", report);

  EXPECT_EQ(Check()["stored"], "3");
  EXPECT_EQ(server_->MessagesLeft(), 0);
  const Json in = RunJson({"list", "In"});
  ASSERT_EQ(in.Length(), 3);
  // Keys are noted once and used to the end, because an index changes when an earlier message
  // leaves the mailbox.
  const std::string lunch = in["0/key"], figures = in["1/key"], menu = in["2/key"];
  EXPECT_EQ(in["0/status"], "0");
  EXPECT_NE(RunJson({"show", "In", lunch})["text"].find("Shall we have lunch on Friday?"), std::string::npos);
  // The show just before was without --peek, so the status has gone from 0 to 1. It becomes 2 once
  // the reply has been sent.
  EXPECT_EQ(RunJson({"list", "In"})["0/status"], "1");

  EXPECT_EQ(RunJson({"reply", "In", lunch, "--queue"}, "Friday at noon suits me.\n")["status"], "7");
  EXPECT_EQ(RunJson({"forward", "In", figures, "--to", "boss@127.0.0.1", "--queue"}, "The figures, as promised.\n")
                ["status"],
            "7");
  const Json draft = RunJson({"compose", "--to", "team@127.0.0.1", "--subject", "Report", "--attach",
                              Home() + "report.pdf"},
                             "The report is attached.\n");
  // Without --queue the message is only kept, with status 6, and send would not take it. The queue
  // command below raises it to 7.
  EXPECT_EQ(draft["status"], "6");
  EXPECT_EQ(RunJson({"queue", "Out", draft["key"]})["status"], "7");
  const Json sent = RunJson({"send"});
  EXPECT_EQ(sent["sent"], "3");
  EXPECT_EQ(sent["failed"], "0");

  const std::vector<ReceivedMessage> received = smtp_->Messages();
  // The messages arrive in the order they were composed, so the indexes 0, 1 and 2 are the reply,
  // the forward and the report.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].rcptTo, std::vector<std::string>{"ann@far.example"});
  const std::string& answer = received[0].raw;
  ASSERT_NE(answer.find("Friday at noon suits me."), std::string::npos) << answer;
  // The new text must stand above the quoted original, whose lines begin with ">".
  EXPECT_LT(answer.find("Friday at noon suits me."), answer.find(">Shall we have lunch on Friday?")) << answer;
  EXPECT_EQ(received[1].rcptTo, std::vector<std::string>{"boss@127.0.0.1"});
  EXPECT_LT(received[1].raw.find("The figures, as promised."), received[1].raw.find(">Subject: Figures"));
  ASSERT_EQ(received[2].parts.size(), 2u) << received[2].raw;
  EXPECT_NE(received[2].parts[0].data.find("The report is attached."), std::string::npos);
  EXPECT_EQ(received[2].parts[1].data, report);
  EXPECT_EQ(RunJson({"list", "In"})["0/status"], "2") << "the original is marked replied";

  const Json tree = RunJson({"mailbox", "new", "Work"});
  bool listed = false;
  // Searches the list by name, so the test does not depend on where in the tree a new mailbox is
  // placed.
  for (int i = 0; i < tree.Length(); ++i) listed = listed || tree[std::to_string(i) + "/name"] == "Work";
  EXPECT_TRUE(listed) << "the new mailbox is in the tree";
  EXPECT_EQ(RunJson({"transfer", "In", menu, "Work"})["moved"], "1");
  const Json found = RunJson({"find", "long line of words"});
  ASSERT_GE(found.Length(), 1);
  EXPECT_EQ(found["0/mailbox"], "Work") << "the moved message is found where it went";
  EXPECT_EQ(RunJson({"delete", "In", figures})["deleted"], "1");
  EXPECT_EQ(Subjects("Trash"), std::vector<std::string>{"Figures"});
  // An empty JSON object yields a single entry, "{}" with no keys, so this means that the output
  // is exactly {}.
  EXPECT_EQ(RunJson({"empty-trash"}).values, (std::map<std::string, std::string>{{"{}", ""}}));
  EXPECT_TRUE(Subjects("Trash").empty());
  EXPECT_EQ(RunJson({"compact"})["compacted"], "1");
  EXPECT_EQ(Subjects("In"), std::vector<std::string>{"Lunch"});
  EXPECT_EQ(Subjects("Work"), std::vector<std::string>{"Menu"});
  // Compaction runs after messages were moved out and deleted, so the space of others is gone and
  // the remaining text must still be found at its place.
  EXPECT_NE(Show("In", 0).find("Shall we have lunch on Friday?"), std::string::npos) << "compaction kept the text";
  EXPECT_EQ(RunJson({"list", "Out"}).Length(), 3);
  EXPECT_EQ(RunJson({"list", "Out"})["2/status"], "8");
}

// A message whose attachment went missing after it was queued cannot be sent; it fails alone, keeps its place and
// status in Out with the reason on standard error, and the good message queued beside it goes out.
TEST_F(E2eTest, QueuedMessageThatCannotBeSentFailsAlone) {
  if (!StartSmtp()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  Set("ImmediateSend", "0");
  const std::string attachment = Home() + "notes.pdf";
  WriteFile(attachment, "notes");
  ASSERT_EQ(RunJson({"compose", "--to", "a@127.0.0.1", "--subject", "Lost", "--attach", attachment, "--queue"},
                    "see notes\n")["status"],
            "7");
  // Removed after queuing and before sending: compose accepted the message while the file existed,
  // and the loss is noticed only when it is sent.
  std::filesystem::remove(attachment);
  ASSERT_EQ(RunJson({"compose", "--to", "b@127.0.0.1", "--subject", "Good", "--queue"}, "hello\n")["status"], "7");
  // Run is used because one failed message makes the exit status 1. The JSON counts are still
  // expected and are parsed separately.
  const CliResult sent = Run({"--json", "send"});
  const Json out = RunJson({"list", "Out"});
  EXPECT_EQ(sent.status, 1) << "one message was not sent";
  EXPECT_EQ(ParseJson(sent.out)["sent"], "1");
  EXPECT_EQ(ParseJson(sent.out)["failed"], "1");
  EXPECT_NE(sent.err.find(attachment), std::string::npos) << sent.err;
  EXPECT_EQ(out["0/subject"], "Lost");
  // The failed message comes first in Out, so the good one behind it goes out only if sending
  // carries on after a failure.
  EXPECT_NE(out["0/status"], "8");
  EXPECT_EQ(out["1/subject"], "Good");
  EXPECT_EQ(out["1/status"], "8");
  const std::vector<ReceivedMessage> received = smtp_->Messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].rcptTo, std::vector<std::string>{"b@127.0.0.1"});
}

TEST_F(E2eTest, ComposedMessageArrivesWithItsAttachment) {
  if (!StartSmtp()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  const std::string attachment = File("outgoing/figures.dat");
  WriteFile(attachment, ReadFile(Corpus("figures.dat.orig")));
  // With --send the summary is printed after delivery, so it already shows status 8 and not the 7
  // of a queued message.
  const Json kept =
      RunJson({"compose", "--to", "you@far.example", "--subject", "Figures for you", "--attach", attachment, "--send"},
              "Here they are.\nAnn\n");
  EXPECT_EQ(kept["{}"], kSummaryKeys);
  EXPECT_EQ(kept["status"], "8");
  EXPECT_EQ(RunJson({"list", "Out"})["0/status"], "8");

  // Without KeepCopies the sent message moves to the Trash, where the reported summary now is.
  Set("KeepCopies", "0");
  const Json moved = RunJson({"compose", "--to", "you@far.example", "--subject", "No copy", "--send"}, "gone\n");
  EXPECT_EQ(Subjects("Out"), std::vector<std::string>{"Figures for you"});
  const Json trash = RunJson({"list", "Trash"});
  EXPECT_EQ(trash["0/subject"], "No copy");
  EXPECT_EQ(trash["0/status"], "8");
  // Index and offset depend on the mailbox, so comparing them shows that the summary describes the
  // copy in the Trash and not the place in Out the message has left.
  for (const char* field : {"index", "offset", "length", "status", "flags", "subject"})
    EXPECT_EQ(moved[field], trash[std::string("0/") + field]) << field;

  const std::vector<ReceivedMessage> received = smtp_->Messages();
  ASSERT_EQ(received.size(), 2u);
  // The first of the two messages received, the one with the attachment. Its data must match the
  // original file byte for byte after decoding.
  const ReceivedMessage& message = received[0];
  EXPECT_EQ(message.mailFrom, "me@home.example");
  EXPECT_EQ(message.rcptTo, std::vector<std::string>{"you@far.example"});
  for (const char* field : {"To: you@far.example\r\n", "From: me@home.example\r\n", "Subject: Figures for you\r\n"})
    EXPECT_NE(message.raw.find(field), std::string::npos) << field;
  ASSERT_EQ(message.parts.size(), 2u) << message.raw;
  EXPECT_EQ(message.parts[0].type, "text/plain");
  EXPECT_NE(message.raw.find("\r\n\r\nHere they are.\r\nAnn\r\n"), std::string::npos) << message.raw;
  EXPECT_EQ(message.parts[1].filename, "figures.dat");
  EXPECT_EQ(message.parts[1].data, ReadFile(Corpus("figures.dat.orig")));
}

TEST_F(E2eTest, SendingThatFailsSaysSoAndKeepsTheMessageQueued) {
  Set("ReturnAddress", "me@home.example");
  Set("SMTPServer", "127.0.0.1");
  // Port 1 on loopback: nothing listens there, the connection is refused.
  Set("SMTPPort", "1");
  const CliResult composed =
      Run({"--json", "compose", "--to", "you@far.example", "--subject", "Later", "--send"}, "text\n");
  EXPECT_EQ(composed.status, 1);
  // The failure is told by the exit status and the error text, but the summary is printed all the
  // same and shows the message still queued.
  EXPECT_EQ(ParseJson(composed.out)["status"], "7");
  EXPECT_NE(composed.err.find("Could not connect to \"127.0.0.1\""), std::string::npos) << composed.err;
  const CliResult sent = Run({"--json", "send"});
  EXPECT_EQ(sent.status, 1);
  // The message is still queued, so a plain send tries it again. It fails the same way and must
  // not lose its status 7.
  EXPECT_EQ(ParseJson(sent.out)["failed"], "1");
  EXPECT_EQ(RunJson({"list", "Out"})["0/status"], "7");
}

TEST_F(E2eTest, AnswersReachTheirRecipientsAndMarkTheOriginals) {
  if (!StartSmtp()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  Import({"01_plain.eml", "02_mixed_base64.eml", "03_qp_latin1.eml"});
  // No body is given to any of the three commands, so the texts checked below come from the
  // originals. The reply has no --to and takes its recipient from the message it answers.
  EXPECT_EQ(RunJson({"reply", "In", "0", "--queue"})["subject"], "Re: Lunch");
  EXPECT_EQ(RunJson({"forward", "In", "1", "--to", "fwd@x.example", "--queue"})["subject"], "Figures");
  EXPECT_EQ(RunJson({"redirect", "In", "2", "--to", "red@x.example", "--queue"})["subject"], "Menu");
  const Json sent = RunJson({"send"});
  EXPECT_EQ(sent["sent"], "3");
  EXPECT_EQ(sent["failed"], "0");

  const Json in = RunJson({"list", "In"});
  // Each kind of answer leaves its own mark on the original once sent: 2 for the reply, 3 for the
  // forward and 4 for the redirect.
  EXPECT_EQ(in["0/status"], "2");
  EXPECT_EQ(in["1/status"], "3");
  EXPECT_EQ(in["2/status"], "4");

  struct Row {
    const char* name;
    const char* rcpt;
    std::vector<std::string> raw;
  };
  // In the order the answers were queued, which is the order they are received in. Reply and
  // forward quote the original with ">", while the redirect keeps the text and sender as they
  // were. Its body goes out quoted-printable, so é appears as =E9 and a literal "=" as =3D.
  const std::vector<Row> rows = {
      {"reply",
       "ann@far.example",
       {"To: Ann Smith <ann@far.example>\r\n", "Subject: Re: Lunch\r\n",
        "At 09:04 AM 3/5/96 +0100, you wrote:\r\n>Shall we have lunch on Friday?\r\n>\r\n>Ann\r\n"}},
      {"forward",
       "fwd@x.example",
       {"To: fwd@x.example\r\n", "Subject: Figures\r\n", ">Subject: Figures\r\n>\r\n>The figures are attached.\r\n"}},
      {"redirect",
       "red@x.example",
       {"To: red@x.example\r\n", "From: Ann Smith <ann@far.example> (by way of me@home.example)\r\n",
        "Subject: Menu\r\n", "Caf=E9 cr=E8me at the Stra=DFe, =A3 12 =3D cheap.\r\n"}},
  };
  const std::vector<ReceivedMessage> received = smtp_->Messages();
  // Must stop the test on a mismatch, since the loop uses the row number as index into received.
  ASSERT_EQ(received.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(received[i].rcptTo, std::vector<std::string>{rows[i].rcpt});
    for (const std::string& text : rows[i].raw)
      EXPECT_NE(received[i].raw.find(text), std::string::npos) << text << "\n" << received[i].raw;
  }
}

TEST_F(E2eTest, FilingKeepsEveryMessageByteIdentical) {
  Import(kCorpus);
  WriteFile(File("Work.mbx"), "");
  ::chmod(File("Work.mbx").c_str(), 0600);
  std::vector<std::string> before;
  // Eight files give ten messages. Their texts are kept by original index, so before[i] stays the
  // reference however the messages move.
  for (int i = 0; i < static_cast<int>(kCorpus.size()) + 2; ++i) before.push_back(Show("In", i));

  // Takes 1, 3 and 5 out, which leaves 0, 2, 4, 6, 7, 8 and 9 in In.
  EXPECT_EQ(RunJson({"transfer", "In", "1", "3", "5", "Work"})["moved"], "3");
  // Indexes 0 and 2 now mean the original messages 0 and 4. Both are looked up before anything
  // moves: had 0 gone first, index 2 would have hit message 6.
  EXPECT_EQ(RunJson({"delete", "In", "0", "2"})["deleted"], "2");
  // A copy, so original message 2 stays at the front of In and is also appended to Work, behind 1,
  // 3 and 5.
  EXPECT_EQ(RunJson({"transfer", "In", "0", "Work", "--copy"})["moved"], "1");
  // The Trash held 0 and 4, so index 1 is message 4. Deleting in the Trash removes it for good,
  // and it appears in none of the lists below.
  EXPECT_EQ(RunJson({"delete", "Trash", "1"})["deleted"], "1");
  EXPECT_EQ(RunJson({"compact"})["{}"], "compacted");
  // What is left, by the index it had in In before.
  const std::vector<std::pair<std::string, std::vector<int>>> left = {
      {"In", {2, 6, 7, 8, 9}}, {"Work", {1, 3, 5, 2}}, {"Trash", {0}}};
  for (const auto& [mailbox, origins] : left) {
    SCOPED_TRACE(mailbox);
    ASSERT_EQ(Subjects(mailbox).size(), origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i) EXPECT_EQ(Show(mailbox, static_cast<int>(i)), before[origins[i]]);
  }
  ASSERT_EQ(Run({"empty-trash"}).status, 0);
  EXPECT_TRUE(Subjects("Trash").empty());
  // Index 4 of In is the last of its five messages, original number 9. Emptying the Trash must not
  // touch the other mailboxes.
  EXPECT_EQ(Show("In", 4), before[9]);
  EXPECT_EQ(Show("Work", 3), before[2]);
}

TEST_F(E2eTest, NicknamesExpandIntoTheEnvelope) {
  if (!StartSmtp()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  ASSERT_EQ(Run({"nick", "add", "team", "ann@far.example, Bob <bob@near.example>"}).status, 0);
  // One nickname contains another, so expanding "all" has to go on into "team" until only
  // addresses are left.
  ASSERT_EQ(Run({"nick", "add", "all", "team, carol@x.example"}).status, 0);
  EXPECT_EQ(RunJson({"nick", "expand", "all"})["text"], "ann@far.example, Bob <bob@near.example>, carol@x.example");
  const Json composed = RunJson({"compose", "--to", "all", "--subject", "Team", "--send"}, "Hello all.\n");
  EXPECT_EQ(composed["status"], "8");
  const std::vector<ReceivedMessage> received = smtp_->Messages();
  ASSERT_EQ(received.size(), 1u);
  // The envelope carries bare addresses, one for each recipient, while the To header keeps the
  // name "Bob" and separates with a comma alone.
  EXPECT_EQ(received[0].rcptTo, (std::vector<std::string>{"ann@far.example", "bob@near.example", "carol@x.example"}));
  EXPECT_NE(received[0].raw.find("To: ann@far.example,Bob <bob@near.example>,carol@x.example\r\n"), std::string::npos)
      << received[0].raw;
}

// A rebuilt Out table gives every message the composition options again, attachments or not.
TEST_F(E2eTest, RebuiltOutKeepsTheOptionsOfMessagesWithAttachments) {
  Set("ReturnAddress", "me@home.example");
  WriteFile(File("notes.txt"), "notes\n");
  ASSERT_EQ(Run({"compose", "--to", "a@far.example", "--subject", "plain"}, "text\n").status, 0);
  ASSERT_EQ(Run({"compose", "--to", "a@far.example", "--subject", "attached", "--attach", File("notes.txt")}, "text\n")
                .status,
            0);
  const Json before = RunJson({"list", "Out"});
  // Without its table of contents the mailbox has only its text left, so the flags have to be
  // worked out from the stored messages.
  std::filesystem::remove(File("Out.toc"));
  // Compared with the listing made before, not with fixed numbers, so the test holds whatever
  // options are the default.
  const Json after = RunJson({"list", "Out"});
  ASSERT_EQ(after.Length(), 2);
  EXPECT_EQ(after["0/flags"], before["0/flags"]);
  EXPECT_EQ(after["1/flags"], before["1/flags"]);
}

TEST_F(E2eTest, DamagedFilesLoseNoMail) {
  struct Row {
    const char* name;
    const char* file;
    std::size_t keep;  ///< bytes of the file kept; the rest is replaced by junk of the same size
    bool junk;
  };
  // A row without junk simply cuts the file after "keep" bytes. A row with junk keeps that many
  // and fills up the rest, so keep 0 replaces the whole content.
  const std::vector<Row> rows = {
      {"truncated table of contents", "In.toc", 300, false},
      {"table of contents cut inside its header", "Work.toc", 50, false},
      {"table of contents of junk", "In.toc", 0, true},
      {"garbled mailbox map", "descmap.pce", 12, true},
      {"settings file of binary junk", "Tessel.ini", 0, true},
      {"nickname file of junk", "NNdbase.txt", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string dir = File(std::string("case") + std::to_string(&row - rows.data()) + "/");
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    // Four messages, of which two go to Work next, so In and Work hold two each. The checks after
    // the damage count on that.
    Import({"01_plain.eml", "02_mixed_base64.eml", "03_qp_latin1.eml", "05_alternative.eml"}, dir);
    WriteFile(dir + "Work.mbx", "");
    ASSERT_EQ(RunIn(dir, {"transfer", "In", "0", "1", "Work"}).status, 0);
    // Until compaction a moved message's text stays in its old mailbox, where a rebuilt table finds it again.
    ASSERT_EQ(RunIn(dir, {"compact"}).status, 0);
    Set("ReturnAddress", "me@home.example", dir);
    ASSERT_EQ(RunIn(dir, {"nick", "add", "ann", "ann@far.example"}).status, 0);
    // Taken after compaction and before the damage, as the reference for the texts read at the
    // end.
    const std::vector<std::string> before = {Show("In", 0, dir), Show("In", 1, dir), Show("Work", 0, dir),
                                             Show("Work", 1, dir)};

    const std::string path = dir + row.file;
    std::string content = ReadFile(path).substr(0, row.keep);
    // The file keeps its size but is brought up to at least 300 bytes. A 100-byte file with 12
    // bytes kept gets 288 bytes of junk, a 500-byte file gets 488.
    if (row.junk) content += Junk(std::max<std::size_t>(ReadFile(path).size(), 300) - content.size());
    WriteFile(path, content);

    // Supplies the button for a dialog with this caption if one appears; in a row that raises no
    // such dialog the answer goes unused. The commands after it run without any answer.
    const Json boxes = RunJson({"--answer", "Damaged Mailbox=Please do", "mailboxes"}, "", dir);
    // In, Out, Trash and Work: even with a garbled map no mailbox may drop out of the list.
    EXPECT_EQ(boxes.Length(), 4);
    EXPECT_EQ(RunJson({"list", "In"}, "", dir).Length(), 2);
    EXPECT_EQ(RunJson({"list", "Work"}, "", dir).Length(), 2);
    const std::vector<std::string> after = {Show("In", 0, dir), Show("In", 1, dir), Show("Work", 0, dir),
                                            Show("Work", 1, dir)};
    EXPECT_EQ(after, before);
    // Not only reading must survive. A setting, a new message and an import show that the
    // directory can still be written to. The address is set anew because one row destroys the
    // settings file.
    Set("ReturnAddress", "me@x.example", dir);
    EXPECT_EQ(RunJson({"settings", "get", "ReturnAddress"}, "", dir)["ReturnAddress"], "me@x.example");
    EXPECT_EQ(RunJson({"compose", "--to", "ann@far.example", "--queue"}, "still works\n", dir)["status"], "7");
    EXPECT_EQ(Import({"04_encoded_word.eml"}, dir).Length(), 1);
  }
}

TEST_F(E2eTest, JsonOutputsCarryTheContractsFields) {
  WriteFile(File("Work.mbx"), "");
  struct Row {
    std::vector<std::string> args;
    std::string path;  ///< the object whose keys are checked
    std::string keys;
  };
  // The rows run in order in one mail directory and build on each other: import comes before list,
  // show and reply, compose before queuing message 0 of Out, and the copy to Work before the
  // delete there. A new row must fit in with that state.
  const std::vector<Row> rows = {
      {{"settings", "set", "ReturnAddress", "me@home.example"}, "", ""},
      {{"settings", "get", "returnaddress", "Offline"}, "", "ReturnAddress,Offline"},
      {{"settings", "set", "ImmediateSend", "0"}, "", ""},
      {{"import", Corpus("01_plain.eml"), Corpus("02_mixed_base64.eml")}, "1", kSummaryKeys},
      {{"mailboxes"}, "0", "name,path,kind,unread"},
      {{"list", "In"}, "0", kSummaryKeys},
      {{"show", "In", "0"}, "", "text"},
      {{"send"}, "", "sent,failed"},
      {{"compose", "--to", "a@b.example", "--subject", "s"}, "", kSummaryKeys},
      {{"reply", "In", "0"}, "", kSummaryKeys},
      {{"forward", "In", "0", "--to", "a@b.example"}, "", kSummaryKeys},
      {{"nick", "add", "ann", "ann@far.example"}, "", "name,addresses,notes,recipient"},
      {{"nick", "list"}, "0", "name,addresses,notes,recipient"},
      {{"nick", "expand", "ann"}, "", "text"},
      {{"mark", "unread", "In", "0"}, "", "marked"},
      {{"attachments", "In", "1"}, "0", "n,path,size"},
      {{"save-attachment", "In", "1", "1", "<home>"}, "", "path"},
      {{"queue", "Out", "0"}, "", kSummaryKeys},
      {{"settings", "list"}, "0", "key,value,source"},
      {{"transfer", "In", "1", "Work", "--copy"}, "", "moved"},
      {{"delete", "Work", "0"}, "", "deleted"},
      {{"compact", "Work"}, "", "compacted"},
      {{"empty-trash"}, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : ""));
    // A copy, because the rows are const and the "<home>" placeholder has to be replaced by the
    // real directory.
    std::vector<std::string> args = row.args;
    for (std::string& arg : args)
      if (arg == "<home>") arg = Home();
    const Json json = RunJson(args, "body\n");
    // No keys expected means the output must be exactly an empty object. Otherwise the path picks
    // the object: "" looks up "{}" at the top, and "1" looks up "1{}", the second element of an
    // array.
    if (row.keys.empty()) {
      EXPECT_EQ(json.values, (std::map<std::string, std::string>{{"{}", ""}}));
    } else {
      EXPECT_EQ(json[row.path + "{}"], row.keys);
    }
  }
}

TEST_F(E2eTest, JsonFailuresAreOneDocumentWithTheErrorAndTheStatus) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // Kept as text because Json holds every value as a string.
    std::string status;
    std::string error;  ///< part of the error text
  };
  // Mistakes in the command line, an unknown setting name among them, give 2; a mailbox or message
  // that does not exist gives 1. In the second row --json must already take effect although the
  // option after it is not known.
  const std::vector<Row> rows = {
      {"unknown command", {"--json", "frobnicate"}, "2", "unknown command frobnicate"},
      {"unknown option", {"--json", "--frob", "list", "In"}, "2", "unknown option --frob"},
      {"usage", {"--json", "list"}, "2", "usage: tessel-cli list"},
      {"no such mailbox", {"--json", "list", "Nowhere"}, "1", "[Tessel] "},
      {"no such message", {"--json", "show", "In", "7"}, "1", "[Tessel] "},
      {"unknown setting", {"--json", "settings", "get", "NoSuchKey"}, "2", "NoSuchKey"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CliResult result = Run(row.args);
    EXPECT_EQ(std::to_string(result.status), row.status) << result.err;
    const Json json = ParseJson(result.out);
    ASSERT_TRUE(json.valid) << json.error << result.out;
    // A failing command prints just these two keys, in this order, so a script can read one
    // document from standard output whether or not the command succeeded.
    EXPECT_EQ(json["{}"], "error,status");
    EXPECT_EQ(json["status"], row.status);
    EXPECT_NE(json["error"].find(row.error), std::string::npos) << json["error"];
    EXPECT_NE(result.err.find(row.error), std::string::npos) << "the text goes to standard error as well";
  }
}

}  // namespace
}  // namespace tessel::test
