// SPDX-License-Identifier: MIT
// Mail as other programs write it today, read and written by tessel-cli, with Python's email package
// (policy.default) as the independent reader: charsets in headers and bodies, attachment names, UTF-8
// compositions sent through a real SMTP server, dates, message ids and threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "pop/DovecotServer.h"
#include "send/SmtpSink.h"

namespace tessel::test {
namespace {

const std::string kDisplayCorpus = std::string(TESSEL_TEST_DATA) + "/display/";

std::string Unescaped(const std::string& text) {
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

/// What Python's email package reads in a raw message: each key with its values in order.
std::map<std::string, std::vector<std::string>> PythonReading(const std::string& raw) {
  const CliResult read =
      RunProgram(kDebianPython, {std::string(TESSEL_SOURCE_DIR) + "/tests/cli/mail_reference.py"}, raw);
  EXPECT_EQ(read.status, 0) << read.err;
  std::map<std::string, std::vector<std::string>> values;
  std::istringstream lines(read.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) values[line.substr(0, tab)].push_back(Unescaped(line.substr(tab + 1)));
  }
  return values;
}

std::string First(const std::map<std::string, std::vector<std::string>>& values, const std::string& key) {
  const auto found = values.find(key);
  return found == values.end() || found->second.empty() ? "<no " + key + ">" : found->second.front();
}

std::string WithoutCr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

/// The value of a header line of a shown text ("Subject: ..."), empty when absent.
std::string ShownHeader(const std::string& text, const std::string& label) {
  const std::string header = text.substr(0, text.find("\r\n\r\n") + 2);
  std::size_t at = header.rfind("\n" + label, std::string::npos);
  at = header.rfind(label, 0) == 0 ? 0 : at == std::string::npos ? at : at + 1;
  if (at == std::string::npos) return {};
  const std::size_t start = at + label.size();
  return header.substr(start, header.find("\r\n", start) - start);
}

class ModernMailTest : public CliFixture {};

// Every message of the display corpus is imported as a retrieved message would be stored, then shown: the
// sender, the subject and the body read as Python reads them, and each attachment is saved under the name
// Python gives it, in Attach/ of the mail directory.
TEST_F(ModernMailTest, MessagesInEveryCharsetShowAsPythonReadsThem) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kDisplayCorpus))
    if (entry.path().extension() == ".eml") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 10u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string raw = ReadFile(kDisplayCorpus + names[i] + ".eml");
    const auto python = PythonReading(raw);
    const CliResult imported = Cli({"import", kDisplayCorpus + names[i] + ".eml"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const CliResult shown = Cli({"show", "In", std::to_string(i)});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const std::string& text = shown.out;
    EXPECT_EQ(ShownHeader(text, "Subject: "), First(python, "subject")) << text;
    EXPECT_EQ(ShownHeader(text, "From: "), First(python, "from")) << text;
    const std::string body = WithoutCr(text.substr(text.find("\r\n\r\n") + 4));
    const std::string expected = WithoutCr(First(python, "body"));
    EXPECT_EQ(body.substr(0, expected.size()), expected) << text;
    const auto files = python.find("filename");
    if (files != python.end()) {
      for (const std::string& name : files->second) {
        const std::string path = File("Attach/" + name);
        EXPECT_NE(text.find("Attachment Converted: " + path + "\r\n"), std::string::npos) << name << "\n" << text;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
      }
    }
    // The list shows the subject decoded too, in its column.
    const CliResult listed = Cli({"list", "In"});
    std::istringstream lines(listed.out);
    std::string line;
    for (std::size_t n = 0; n <= i; ++n) std::getline(lines, line);
    EXPECT_EQ(line.substr(line.rfind('\t') + 1), First(python, "subject"));
  }
  EXPECT_EQ(Mode(File("Attach")), 0700);
}

// An HTML-only message reads as text; an alternative shows its plain part; --whole shows all that is stored,
// --raw the stored bytes themselves.
TEST_F(ModernMailTest, HtmlAndAlternativesShowReadableText) {
  WriteFile(File("html.eml"),
            "From: Ann <ann@example.org>\r\nSubject: News\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/html; charset=utf-8\r\n\r\n"
            "<html><head><style>p { color: red }</style></head><body><h1>Hello &amp; welcome</h1>"
            "<p>Read <a href=\"https://example.org/n?a=1&amp;b=2\">the news</a> today&nbsp;&mdash; caf&eacute;."
            "</p><ul><li>One</li><li>Two</li></ul><!-- hidden --><script>alert(1)</script></body></html>\r\n");
  ASSERT_EQ(Cli({"import", File("html.eml"), kDisplayCorpus + "utf8_alternative.eml"}).status, 0);
  const CliResult html = Cli({"show", "In", "0"});
  const std::string body = WithoutCr(html.out.substr(html.out.find("\r\n\r\n") + 4));
  EXPECT_EQ(body,
            "Hello & welcome\n\nRead the news <https://example.org/n?a=1&b=2> today\xC2\xA0\xE2\x80\x94 caf\xC3\xA9.\n\n"
            "- One\n- Two\n");

  const CliResult alternative = Cli({"show", "In", "1"});
  EXPECT_NE(alternative.out.find("Schneemann \xE2\x98\x83 im Garten."), std::string::npos) << alternative.out;
  EXPECT_EQ(alternative.out.find("<p>"), std::string::npos) << alternative.out;
  EXPECT_EQ(alternative.out.find("--alt"), std::string::npos) << alternative.out;
  const CliResult whole = Cli({"show", "In", "1", "--whole"});
  EXPECT_NE(whole.out.find("<p>Schneemann &#9731; im <b>Garten</b>.</p>"), std::string::npos) << whole.out;
  const CliResult raw = Cli({"show", "In", "1", "--raw"});
  EXPECT_NE(raw.out.find("Subject: =?utf-8?b?"), std::string::npos) << raw.out;
}

// Control characters of a message (an escape sequence, a C1 control from a Latin-1 byte) would steer the
// terminal that shows it: list and show print each as U+FFFD; --raw and --json keep them.
TEST_F(ModernMailTest, ControlCharactersNeverReachTheTerminal) {
  WriteFile(File("esc.eml"),
            "From: =?utf-8?q?Eve=1B]0;owned=07?= <eve@x.example>\r\nSubject: red \x1B[31malert\tnow\r\n"
            "Date: Tue, 14 Jul 2026 09:30:00 +0200\x1B[2J\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n"
            "\x9B" "31mtext\x7F\tend\r\n");
  ASSERT_EQ(Cli({"import", File("esc.eml")}).status, 0);
  const std::string replaced = "\xEF\xBF\xBD";
  const CliResult listed = Cli({"list", "In"});
  EXPECT_NE(listed.out.find("\tEve" + replaced + "]0;owned" + replaced + "\t"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\tred " + replaced + "[31malert" + replaced + "now\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(replaced + "[2J\t"), std::string::npos) << listed.out;
  const CliResult shown = Cli({"show", "In", "0"});
  EXPECT_NE(shown.out.find("\r\n\r\n" + replaced + "31mtext" + replaced + "\tend\r\n"), std::string::npos)
      << shown.out;
  for (const std::string& out : {listed.out, shown.out}) {
    EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
    EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << out;
  }
  EXPECT_NE(Cli({"show", "In", "0", "--raw"}).out.find("\r\n\x9B" "31mtext\x7F\tend"), std::string::npos);
  const std::string json = Cli({"--json", "show", "In", "0"}).out;
  EXPECT_NE(json.find("\xC2\x9B" "31mtext"), std::string::npos) << json;
}

// Compositions sent through a real SMTP server, read back by Python's email package.
class ModernSendTest : public CliFixture {
 protected:
  void SetUp() override {
    if (!HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    sink_ = std::make_unique<SmtpSink>();
    ASSERT_GT(sink_->Port(), 0);
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"SMTPServer", "127.0.0.1"},
             {"SMTPPort", std::to_string(sink_->Port())},
             {"ReturnAddress", "Alice <alice@home.example>"},
             {"POPAccount", "alice@pop.home.example"}}) {
      CliResult set = Cli({"settings", "set", key, value});
      ASSERT_EQ(set.status, 0) << set.err;
    }
  }
  /// Runs with TZ as given (nullopt: unset, the system's zone).
  CliResult Run(const std::vector<std::string>& args, const std::string& input = "",
                std::optional<std::string> tz = std::nullopt) {
    return Cli(args, input, {{"TZ", tz}});
  }
  std::string LastRaw() {
    const auto messages = sink_->Messages();
    return messages.empty() ? std::string() : messages.back().raw;
  }

  std::unique_ptr<SmtpSink> sink_;
};

TEST_F(ModernSendTest, Utf8CompositionArrivesAsTyped) {
  const std::string subject = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 Q4";
  std::string han;
  for (int i = 0; i < 45; ++i) han += "\xE6\xBC\xA2";  // 90 columns without a blank: wrapped, never inside one
  const std::string body = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 Alice\n\xE2\x80\x9CQuoted\xE2\x80\x9D\n" + han + "\n";
  WriteFile(File("report.pdf"), "%PDF-1.4\n");
  const std::string longName = "Vertrag_M\xC3\xBCller_" + std::string(60, 'x') + "_\xE2\x82\xAC.pdf";
  WriteFile(File(longName), "%PDF-1.4\n");
  const CliResult sent = Run({"compose", "--to", "J\xC3\xB6rg <joerg@there.example>", "--subject", subject, "--attach",
                              File("report.pdf"), "--attach", File(longName), "--send"},
                             body);
  ASSERT_EQ(sent.status, 0) << sent.err;
  const std::string raw = LastRaw();
  const auto python = PythonReading(raw);
  EXPECT_EQ(First(python, "subject"), subject) << raw;
  EXPECT_EQ(First(python, "to"), "J\xC3\xB6rg <joerg@there.example>") << raw;
  std::string unwrapped = WithoutCr(First(python, "body"));
  // Word wrap breaks the line without blanks at the wrap column, at a character's start: 76 columns are 38
  // wide characters.
  const std::size_t wrapped = unwrapped.find('\n', unwrapped.find("\xE6\xBC\xA2"));
  ASSERT_NE(wrapped, std::string::npos);
  EXPECT_EQ(wrapped - unwrapped.rfind('\n', wrapped - 1) - 1, 38u * 3);
  unwrapped.erase(wrapped, 1);
  EXPECT_EQ(unwrapped, body) << raw;
  EXPECT_EQ(First(python, "charset"), "utf-8");
  EXPECT_EQ(First(python, "encoding"), "quoted-printable");
  EXPECT_EQ(First(python, "x-attachments"), "report.pdf; " + longName + ";") << "no directory reaches the recipients";
  ASSERT_EQ(python.count("filename"), 1u);
  EXPECT_EQ(python.at("filename"), (std::vector<std::string>{"report.pdf", longName}));
  EXPECT_EQ(First(python, "x-mailer").rfind("Linux ", 0), 0u) << First(python, "x-mailer");
  // Lines with encoded words keep within RFC 5322's 78 characters, body lines within quoted-printable's 76.
  std::istringstream lines(raw);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("=?utf-8?") != std::string::npos || line.find("=E2=80=94") != std::string::npos) {
      EXPECT_LE(WithoutCr(line).size(), 78u) << line;
    }
  }
  // The copy in Out keeps the full path and the same Message-ID.
  const std::string out = ReadFile(File("Out.mbx"));
  EXPECT_NE(out.find("X-Attachments: " + File("report.pdf") + "; " + File(longName) + ";"), std::string::npos) << out;
  EXPECT_NE(out.find("Message-ID: " + First(python, "message-id")), std::string::npos) << out;
}

// Attachment names beyond ASCII, in each of the part forms (base64, BinHex, uuencode), reach a reader as typed:
// no raw 8-bit byte in any header, the RFC 2231 form for readers of today, encoded words in the plain "name" and
// "filename" for readers without RFC 2231; the program's own reader saves each file under its name. An ASCII
// name keeps its plain form exactly. (Uuencoded parts are stored as they came, so only Python reads those.)
TEST_F(ModernSendTest, AttachmentNamesBeyondAsciiReadEverywhere) {
  const std::vector<std::string> names = {
      "report.pdf",
      "Vertrag_M\xC3\xBCller_2026.pdf",
      "\xC3\x9C" "bersicht Q4 \xE2\x80\x94 \xE8\xB4\xA2\xE5\x8A\xA1\xE6\x8A\xA5\xE8\xA1\xA8 (final, v2), eine Liste "
      "\xE5\x90\x8D\xE5\x89\x8D\xE3\x81\xA8\xE7\x95\xAA\xE5\x8F\xB7=?.txt",
  };
  // BinHex holds at most 63 bytes of a name: whole characters only.
  const std::string binHexCut = names[2].substr(0, 61);
  std::vector<std::string> args = {"compose", "--to", "a@there.example", "--subject", "Names"};
  for (const std::string& name : names) {
    // A binary file, except the last, which is text (a text attachment is named only as a document).
    WriteFile(File(name), name.rfind(".txt") == std::string::npos ? std::string("%PDF\0\1\2", 7) : "Text\n");
    args.insert(args.end(), {"--attach", File(name)});
  }
  args.push_back("--send");
  struct Form {
    const char* label;
    const char* sendMime;
    const char* sendUuencode;
  };
  int imported = 0;
  for (const Form& form : {Form{"base64", "1", "0"}, Form{"BinHex", "0", "0"}, Form{"uuencode", "1", "1"}}) {
    const bool binHex = form.sendMime[0] == '0';
    SCOPED_TRACE(form.label);
    ASSERT_EQ(Cli({"settings", "set", "SendMIME", form.sendMime}).status, 0);
    ASSERT_EQ(Cli({"settings", "set", "SendUuencode", form.sendUuencode}).status, 0);
    const CliResult sent = Run(args, "Three files.\n");
    ASSERT_EQ(sent.status, 0) << sent.err;
    const std::string raw = LastRaw();
    // Header lines: the message's, and each part's from its boundary line to the blank line.
    std::istringstream lines(raw);
    bool header = true;
    for (std::string line; std::getline(lines, line);) {
      line = WithoutCr(line);
      if (line.empty()) header = false;
      if (line.rfind("--=====", 0) == 0) header = true;
      if (!header) continue;
      EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
          << line;
      EXPECT_LE(line.size(), 78u) << line;
    }
    EXPECT_NE(raw.find("; name=\"report.pdf\""), std::string::npos) << raw;
    EXPECT_NE(raw.find("; filename=\"report.pdf\"\r\n"), std::string::npos) << raw;
    EXPECT_EQ(PythonReading(raw)["filename"], names) << raw;
    // A reader without RFC 2231 sees only the plain parameters.
    std::string plain = raw;
    for (std::size_t at; (at = plain.find("\r\n filename*")) != std::string::npos;) {
      const std::size_t from = plain[at - 1] == ';' ? at - 1 : at;  // each section line ends with the next ";"
      plain.erase(from, plain.find("\r\n", at + 2) - from);
    }
    ASSERT_EQ(plain.find("filename*"), std::string::npos);
    EXPECT_EQ(PythonReading(plain)["filename"], names) << plain;
    // The program's own reader, as the recipient's copy of this program would take the message.
    if (form.sendUuencode[0] == '1') continue;
    WriteFile(File("received.eml"), raw);
    ASSERT_EQ(Cli({"import", File("received.eml")}).status, 0);
    const CliResult shown = Cli({"show", "In", std::to_string(imported++)});
    for (std::string name : names) {
      if (binHex && name.size() > binHexCut.size()) name = binHexCut;
      const std::string path = File("Attach/" + name);
      EXPECT_NE(shown.out.find("Attachment Converted: " + path + "\r\n"), std::string::npos) << name << "\n" << shown.out;
      EXPECT_TRUE(std::filesystem::exists(path)) << path;
      std::filesystem::remove(path);
    }
  }
}

// Long paragraphs beyond Latin-1 are wrapped at 76 columns (a CJK character takes two, a German letter one) and
// arrive with every character whole.
TEST_F(ModernSendTest, LongUtf8ParagraphsWrapByColumns) {
  const std::string sentence =
      "我们明天下午三点在会议室讨论第四季度的预算，请大家提前准备好材料。如果有问题，请直接联系项目负责人。";
  const std::string chinese = sentence + sentence + sentence;  // 150 wide characters, 450 bytes, no blank
  std::string chineseLines;
  for (std::size_t at = 0; at < chinese.size(); at += 38 * 3) chineseLines += chinese.substr(at, 38 * 3) + "\n";
  const std::vector<std::string> germanLines = {
      "Die „Donaudampfschifffahrtsgesellschaftskapitänsmütze“ des Großvaters lag",  // 73 characters, 80 bytes
      "unverändert neben der",
      "Grundstücksverkehrsgenehmigungszuständigkeitsübertragungsverordnungsentwurfs",  // cut at 76 characters
      "begründung und dem Rindfleischetikettierungsüberwachungsgesetz im",
      "Arbeitszimmer über der Küche.",
  };
  std::string german, wrappedGerman;
  for (const std::string& line : germanLines) {
    german += (german.empty() || line.rfind("begr", 0) == 0 ? "" : " ") + line;
    wrappedGerman += line + "\n";
  }
  for (const auto& [paragraph, wrapped] : {std::pair{chinese, chineseLines}, std::pair{german, wrappedGerman}}) {
    SCOPED_TRACE(wrapped.substr(0, 12));
    const CliResult sent = Run({"compose", "--to", "a@there.example", "--subject", "Wrap", "--send"}, paragraph + "\n");
    ASSERT_EQ(sent.status, 0) << sent.err;
    const std::string raw = LastRaw();
    const auto python = PythonReading(raw);
    EXPECT_EQ(First(python, "charset"), "utf-8");
    EXPECT_EQ(WithoutCr(First(python, "body")), wrapped) << raw;
  }
}

TEST_F(ModernSendTest, Latin1CompositionKeepsItsOldForm) {
  ASSERT_EQ(Run({"compose", "--to", "a@there.example", "--subject", "Caf\xC3\xA9", "--send"}, "Gr\xC3\xBC\xC3\x9F" "e\n").status, 0);
  const std::string raw = LastRaw();
  EXPECT_NE(raw.find("Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\n\r\nGr=FC=DFe\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Subject: =?iso-8859-1?Q?Caf=E9?=\r\n"), std::string::npos) << raw;
  // Input in another charset is named with --charset.
  ASSERT_EQ(Run({"compose", "--to", "a@there.example", "--subject", "K", "--charset", "koi8-r", "--send"},
                "\xF0\xD2\xC9\xD7\xC5\xD4\n").status, 0);
  EXPECT_EQ(WithoutCr(First(PythonReading(LastRaw()), "body")), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n");
  EXPECT_EQ(Run({"compose", "--to", "a@there.example", "--charset", "no-such-charset"}, "x\n").status, 2);
}

// The zone of the Date header: the system's with TZ unset, the zone database's for a zone name (summer time
// of the very day), and the program's own hours form.
TEST_F(ModernSendTest, DateZonesFollowTheCLibrary) {
  struct Row {
    const char* name;
    std::optional<std::string> tz;
  };
  const std::vector<Row> rows = {{"TZ unset", std::nullopt},
                                 {"Berlin", "Europe/Berlin"},
                                 {"New York", "America/New_York"},
                                 {"hours form", "EST5"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CliResult sent = Run({"compose", "--to", "a@there.example", "--subject", "When", "--send"}, "now\n", row.tz);
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.err.find("wrong format"), std::string::npos) << sent.err;
    const std::string date = First(PythonReading(LastRaw()), "date");
    ASSERT_GE(date.size(), 5u) << LastRaw();
    const std::string zone = date.substr(date.size() - 5);
    std::string expected;
    if (row.tz && *row.tz == "EST5") {
      expected = "-0500";
    } else {
      // What the C library says for now in that zone.
      if (row.tz) setenv("TZ", row.tz->c_str(), 1); else unsetenv("TZ");
      tzset();
      std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      char text[8];
      std::strftime(text, sizeof text, "%z", &local);
      expected = text;
      unsetenv("TZ");
      tzset();
    }
    EXPECT_EQ(zone, expected) << date;
  }
  const CliResult warned = Run({"compose", "--to", "a@there.example", "--send"}, "x\n", "Nowhere/Atlantis");
  EXPECT_NE(warned.err.find("has the wrong format"), std::string::npos) << warned.err;
}

// A reply to a received message carries In-Reply-To and References, so the recipients' programs keep the thread.
TEST_F(ModernSendTest, RepliesHoldTheThread) {
  WriteFile(File("original.eml"),
            "From: Bob <bob@there.example>\r\nTo: alice@home.example\r\nSubject: Plans\r\n"
            "Message-ID: <second@there.example>\r\nReferences: <first@there.example>\r\n"
            "In-Reply-To: <first@there.example>\r\n\r\nLunch?\r\n");
  ASSERT_EQ(Run({"import", File("original.eml")}).status, 0);
  const CliResult replied = Run({"reply", "In", "0", "--queue"});
  ASSERT_EQ(replied.status, 0) << replied.err;
  ASSERT_EQ(Run({"send"}).status, 0);
  const auto python = PythonReading(LastRaw());
  EXPECT_EQ(First(python, "in-reply-to"), "<second@there.example>") << LastRaw();
  EXPECT_EQ(First(python, "references"), "<first@there.example> <second@there.example>");
  const std::string id = First(python, "message-id");
  EXPECT_TRUE(id.starts_with("<") && id.ends_with("@home.example>")) << id;
  EXPECT_NE(id, "<second@there.example>");
}

// An answer quotes the original as its window shows it: a KOI8-R message is quoted in UTF-8, its subject and
// sender decoded, and the answer goes out in UTF-8; an HTML-only message is quoted as text, not as tags.
TEST_F(ModernSendTest, AnswersQuoteTheOriginalAsShown) {
  WriteFile(File("html.eml"),
            "From: =?utf-8?q?Jos=C3=A9?= <jose@there.example>\r\nSubject: News\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Caf&eacute; <b>today</b></p>\r\n");
  ASSERT_EQ(Run({"import", kDisplayCorpus + "koi8_r.eml", File("html.eml")}).status, 0);
  ASSERT_EQ(Run({"reply", "In", "0", "--queue"}).status, 0);
  ASSERT_EQ(Run({"send"}).status, 0);
  auto python = PythonReading(LastRaw());
  EXPECT_EQ(First(python, "subject"), "Re: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80");
  EXPECT_NE(First(python, "body").find(">\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C"), std::string::npos) << LastRaw();
  EXPECT_EQ(First(python, "charset"), "utf-8");
  ASSERT_EQ(Run({"forward", "In", "1", "--to", "x@there.example", "--queue"}).status, 0);
  ASSERT_EQ(Run({"send"}).status, 0);
  python = PythonReading(LastRaw());
  const std::string body = First(python, "body");
  EXPECT_NE(body.find(">From: Jos\xC3\xA9 <jose@there.example>"), std::string::npos) << body;
  EXPECT_NE(body.find(">Caf\xC3\xA9 today"), std::string::npos) << body;
  EXPECT_EQ(body.find("<p>"), std::string::npos) << body;
  EXPECT_EQ(First(python, "charset"), "iso-8859-1") << "Latin-1 holds all of it";
}

// A forward and a redirect take the original's saved attachments along: the recipient gets the file under its
// name, and reads no directory of the sender's disk in the text.
TEST_F(ModernSendTest, ForwardsAndRedirectsCarryTheAttachments) {
  WriteFile(File("with-file.eml"),
            "From: Bob <bob@there.example>\r\nTo: alice@home.example\r\nSubject: Figures\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
            "Here they are.\r\n--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename*=UTF-8''Zahlen_M%C3%A4rz.pdf\r\n\r\nJVBERi0xLjQK\r\n--b--\r\n");
  ASSERT_EQ(Run({"import", File("with-file.eml")}).status, 0);
  for (const char* command : {"forward", "redirect"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Run({command, "In", "0", "--to", "x@there.example", "--queue"}).status, 0);
    ASSERT_EQ(Run({"send"}).status, 0);
    const std::string raw = LastRaw();
    const auto python = PythonReading(raw);
    ASSERT_EQ(python.count("filename"), 1u) << raw;
    EXPECT_EQ(python.at("filename"), std::vector<std::string>{"Zahlen_M\xC3\xA4rz.pdf"});
    EXPECT_NE(First(python, "body").find("Attachment Converted: Zahlen_M"), std::string::npos) << raw;
    EXPECT_EQ(raw.find(Dir()), std::string::npos) << raw;
  }
}

// The whole way: typed in UTF-8, sent through aiosmtpd, fetched back from Dovecot into In, listed and shown as
// typed, its attachment saved under its own name.
TEST_F(ModernSendTest, Utf8MailComesBackFromDovecotAsTyped) {
  const std::string why = DovecotServer::Unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  DovecotServer server;
  const std::string subject = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 Q4";
  const std::string body = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 Alice\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                           "\xE6\xBC\xA2\xE5\xAD\x97\n";
  const std::string name = "Vertrag_M\xC3\xBCller_2026.pdf";
  const std::string pdf("%PDF-1.4\n\x00\x01\xFF\xFE binary", 18);
  WriteFile(File("out/" + name), pdf);
  ASSERT_EQ(Run({"compose", "--to", "joe@127.0.0.1", "--subject", subject, "--attach", File("out/" + name), "--send"},
                body).status, 0);
  server.AddMessage(LastRaw());
  ASSERT_TRUE(server.Start());
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1"}, {"POPPort", std::to_string(server.port())}})
    ASSERT_EQ(Run({"settings", "set", key, value}).status, 0);
  const CliResult checked = Run({"--password-stdin", "check"}, std::string(DovecotServer::kPassword) + "\n");
  ASSERT_EQ(checked.status, 0) << checked.err;
  const CliResult listed = Run({"list", "In"});
  EXPECT_NE(listed.out.find("\t" + subject + "\n"), std::string::npos) << listed.out;
  const std::string shown = Run({"show", "In", "0"}).out;
  EXPECT_EQ(ShownHeader(shown, "Subject: "), subject) << shown;
  const std::string shownBody = WithoutCr(shown.substr(shown.find("\r\n\r\n") + 4));
  EXPECT_EQ(shownBody.substr(0, body.size()), body) << shown;
  EXPECT_NE(shown.find("Attachment Converted: " + File("Attach/" + name) + "\r\n"), std::string::npos) << shown;
  EXPECT_EQ(ReadFile(File("Attach/" + name)), pdf);
}

}  // namespace
}  // namespace tessel::test
