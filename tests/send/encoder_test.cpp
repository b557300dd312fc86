// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "send/Base64Encoder.h"
#include "send/BinHexEncoder.h"
#include "send/QpEncoder.h"
#include "send/SmtpDataWriter.h"
#include "send/Uuencoder.h"
#include "support/TempDir.h"

namespace tessel {
namespace {

// Feeds fixed and generated input to the encoders and the SMTP line writer, and compares the
// output with known text, with layout rules and with what uudecode and hexbin make of it. An
// encoder holds state between calls, so a run is Start, Encode for the pieces in order, then
// Finish, on a fresh object. The chunk sizes here cut one input in different places, which must
// not change a byte of output. Generated data comes from fixed seeds, so a failure repeats.
const std::vector<std::size_t> kChunkSizes = {4096, 16, 1};

// The chunk must be above zero or the loop never ends; substr() shortens the last piece. Empty
// input skips Encode, leaving just what Start and Finish write.
std::string Encode(Encoder& encoder, std::string_view input, std::size_t chunk, std::string_view name = "file") {
  std::string out = encoder.Start(name);
  for (std::size_t at = 0; at < input.size(); at += chunk) encoder.Encode(input.substr(at, chunk), out);
  encoder.Finish(out);
  return out;
}

// BinHex needs its own runner because its Start takes file details and appends to the output
// instead of returning text.
std::string RunBinHex(const BinHexFileInfo& info, std::string_view input, std::size_t chunk) {
  BinHexEncoder encoder;
  std::string out;
  encoder.Start(info, out);
  for (std::size_t at = 0; at < input.size(); at += chunk) encoder.Encode(input.substr(at, chunk), out);
  encoder.Finish(out);
  return out;
}

std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned overflow wraps by definition, so a seed gives the same bytes on any platform with
    // 32-bit unsigned. The byte is taken from bit 16 up, as the low bits of such a generator
    // repeat quickly.
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

std::string Prose(std::size_t words) {
  static const char* kWords[] = {"the", "caf\xE9", "quoted-printable", "x", "=", "mail\tbox", "tr\xE8s", "end.\r\n"};
  std::string s;
  for (std::size_t i = 0; i < words; ++i) {
    // Mixes the words without a random source: i = 0, 1, 2, 3 picks entries 0, 7, 6, 6. The blank
    // added after "end.\r\n" makes the next line begin with one.
    s += kWords[(i * 7 + i / 3) % 8];
    s += ' ';
  }
  return s;
}

// Splits at CR LF only, so a lone CR or LF stays inside its line. Text ending in CR LF gives a
// final empty entry, which the index arithmetic in the tests counts on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so a tool started next sees the
  // whole file.
  std::ofstream(path, std::ios::binary) << bytes;
}

bool HaveTool(const char* path) { return std::system((std::string("test -x ") + path).c_str()) == 0; }

TEST(EncoderTest, SameBytesWhateverTheChunkSizes) {
  struct Row {
    const char* name;
    // A factory and not an object, because a finished encoder still carries the state of its run.
    std::function<std::unique_ptr<Encoder>()> make;
    std::string input;
  };
  // 10007 bytes leave two over after the last group of three, so the binary rows also end on an
  // incomplete group.
  const std::vector<Row> rows = {
      {"base64 binary", [] { return std::make_unique<Base64Encoder>(); }, Bytes(10007, 1)},
      {"uuencode binary", [] { return std::make_unique<Uuencoder>(); }, Bytes(10007, 2)},
      {"qp prose", [] { return std::make_unique<QpEncoder>(); }, Prose(3000)},
      {"qp long words", [] { return std::make_unique<QpEncoder>(); }, std::string(300, 'w') + " " + std::string(90, 'v') + " \r\n"},
      {"qp binary", [] { return std::make_unique<QpEncoder>(); }, Bytes(5000, 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A chunk of 1048576 is larger than any input here, so this reference run passes the data in
    // one piece.
    const std::string whole = Encode(*row.make(), row.input, 1 << 20);
    for (std::size_t chunk : kChunkSizes) EXPECT_EQ(Encode(*row.make(), row.input, chunk), whole) << chunk;
  }
  BinHexFileInfo info{"data.bin", "BINA", "mdos", 9000, false};
  const std::string data = Bytes(9000, 4);
  const std::string whole = RunBinHex(info, data, 1 << 20);
  for (std::size_t chunk : kChunkSizes) EXPECT_EQ(RunBinHex(info, data, chunk), whole) << chunk;
}

TEST(EncoderTest, Base64Vectors) {
  struct Row {
    std::string input, output;
  };
  // Three bytes become four characters; one or two left over are padded with "=". The bytes 00 FF
  // FE split into the values 0, 15, 63 and 62, which reach both "/" and "+".
  const std::vector<Row> rows = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"},
      {std::string("\0\xFF\xFE", 3), "AP/+"},
      // 57 bytes fill one 76-character line exactly; the line end comes only when more follows.
      {std::string(57, '\0'), std::string(76, 'A')},
      {std::string(58, '\0'), std::string(76, 'A') + "\r\nAA=="},
  };
  for (const Row& row : rows) {
    Base64Encoder encoder;
    EXPECT_EQ(Encode(encoder, row.input, 16), row.output) << row.input.size();
  }
}

TEST(EncoderTest, QuotedPrintableRules) {
  struct Row {
    const char* name;
    std::string input, output;
  };
  // An encoded line holds at most 75 characters plus the "=" of a soft break. After 74 letters
  // "=E9" would need 77 columns, so the triple moves down whole. A break at a blank puts the blank
  // on the next line, since one at a line's end would have to be encoded.
  const std::vector<Row> rows = {
      {"8-bit byte", "caf\xE9\r\n", "caf=E9\r\n"},
      {"equals sign", "a=b\r\n", "a=3Db\r\n"},
      {"blank before line end", "a \r\nb\t\r\n", "a=20\r\nb=09\r\n"},
      {"blank at end of input", "a ", "a=20"},
      {"inner blanks kept", "a b\tc\r\n", "a b\tc\r\n"},
      {"bare LF becomes a line end", "a\nb", "a\r\nb"},
      {"bare CR is encoded", "a\rb\r", "a=0Db=0D"},
      {"control byte", std::string("a\x01\x7F", 3), "a=01=7F"},
      {"break at a blank", std::string(70, 'a') + " bbbbbbbbbb\r\n", std::string(70, 'a') + "=\r\n bbbbbbbbbb\r\n"},
      {"break inside a long word", std::string(80, 'a'), std::string(75, 'a') + "=\r\n" + std::string(5, 'a')},
      {"triple never split", std::string(74, 'a') + "\xE9", std::string(74, 'a') + "=\r\n=E9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QpEncoder encoder;
    EXPECT_EQ(Encode(encoder, row.input, 4096), row.output);
  }
}

TEST(EncoderTest, QuotedPrintableLinesStayWithinTheLimit) {
  for (const std::string& input : {Prose(2000), Bytes(3000, 9), std::string(1000, 'z')}) {
    QpEncoder encoder;
    for (const std::string& line : Lines(Encode(encoder, input, 16))) {
      EXPECT_LE(line.size(), static_cast<std::size_t>(kQpLineLimit));
      // Holds for soft-broken lines and the last one too: a trailing blank must have become =20 or
      // =09.
      EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << line;
    }
  }
}

TEST(EncoderTest, UuencodeLayout) {
  Uuencoder cat;
  // "#" is the length 3 plus 32. The bytes of "Cat" split into 16, 54, 5 and 52, and adding 32 to
  // each gives "0V%T".
  EXPECT_EQ(Encode(cat, "Cat", 1, "cat.txt"), "\r\nbegin 600 cat.txt\r\n#0V%T\r\n`\r\nend\r\n");
  Uuencoder zeros;
  // Zero values are written as the grave accent, never as a blank.
  EXPECT_EQ(Encode(zeros, std::string(3, '\0'), 1, "z"), "\r\nbegin 600 z\r\n#````\r\n`\r\nend\r\n");
  Uuencoder file47;
  // 47 bytes make a full line of 45 and one of 2. "M" is 45 + 32 and leads 60 characters; the
  // quote is 2 + 32 and leads one group of four. With the empty first and last entries that makes
  // seven.
  const std::vector<std::string> lines = Lines(Encode(file47, Bytes(47, 5), 16, "f"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2].size(), 61u);
  EXPECT_EQ(lines[2][0], 'M');
  EXPECT_EQ(lines[3][0], '"');
  EXPECT_EQ(lines[3].size(), 5u);
  EXPECT_EQ(lines[4], "`");
  EXPECT_EQ(lines[5], "end");
}

TEST(EncoderTest, UuencodeDecodesWithUudecode) {
  if (!HaveTool("/usr/bin/uudecode")) GTEST_SKIP() << "uudecode (sharutils) is not installed";
  test::TempDir dir;
  // Sizes on both sides of the 45-byte line, the empty file, and one spanning many lines.
  for (std::size_t size : {0u, 1u, 44u, 45u, 46u, 4099u}) {
    const std::string data = Bytes(size, static_cast<unsigned>(size));
    Uuencoder encoder;
    WriteFile(dir.File("in.uu"), Encode(encoder, data, 16, "out.bin"));
    // uudecode writes to the name on the begin line, here "out.bin", relative to the current
    // directory, hence the cd.
    ASSERT_EQ(std::system(("cd " + dir.path() + " && uudecode in.uu").c_str()), 0) << size;
    EXPECT_EQ(ReadFile(dir.File("out.bin")), data) << size;
  }
}

TEST(EncoderTest, BinHexLayout) {
  const std::string out = RunBinHex({"a", "TEXT", "ttxt", 0, true}, "", 16);
  EXPECT_EQ(out.rfind("(This file must be converted with BinHex 4.0)\r\n:", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 3), ":\r\n");
  const std::vector<std::string> lines = Lines(RunBinHex({"b", "BINA", "mdos", 2000, false}, Bytes(2000, 6), 16));
  // The leading ":" counts as the first of the 64 characters of the first line.
  EXPECT_EQ(lines[1].size(), 64u);
  // Stops before the last two entries: the closing line, which may be shorter, and the empty one
  // after its CR LF.
  for (std::size_t i = 2; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64u) << i;
}

TEST(EncoderTest, BinHexStreamEnd) {
  // Name "abc" and no data: 29 bytes, 38 characters and 4 bits; the zero byte completing them gives two more.
  EXPECT_EQ(RunBinHex({"abc", "BINA", "mdos", 0, false}, "", 16),
            "(This file must be converted with BinHex 4.0)\r\n:!f&LB`\"#58j\"E@4[F`!!!!!!!!!!!!!54!!!!!!!:\r\n");
  // Whatever the length, every line holds 64 characters (the first counting its ":"), the last at most that.
  for (std::size_t size = 0; size < 100; ++size) {
    // 48 bytes normally fill 64 characters, so a hundred lengths in a row carry the end of the
    // stream past a full line about twice, including ends where the closing ":" just fits or needs
    // a line of its own.
    const std::vector<std::string> lines = Lines(RunBinHex({"b", "BINA", "mdos", 0, false}, std::string(size, 'a'), 16));
    ASSERT_EQ(lines.back(), "") << size;
    for (std::size_t i = 1; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64u) << size << " line " << i;
    EXPECT_LE(lines[lines.size() - 2].size(), 64u) << size;
    EXPECT_EQ(lines[lines.size() - 2].back(), ':') << size;
  }
}

TEST(EncoderTest, BinHexDecodesWithHexbin) {
  if (!HaveTool("/usr/bin/hexbin")) GTEST_SKIP() << "hexbin (macutils) is not installed";
  test::TempDir dir;
  struct Row {
    const char* name;
    std::string data;
    bool text;
    std::string expected;
  };
  std::string marked = Bytes(3001, 7);
  // 0x90 marks a run in BinHex, so as data it has to be escaped; it is placed at the very start
  // and twice in a row.
  marked[0] = marked[10] = marked[11] = static_cast<char>(0x90);
  const std::vector<Row> rows = {
      {"binary with run markers", marked, false, marked},
      {"empty", "", false, ""},
      {"text lines become CR", "one\r\ntwo\nthree\r\n", true, "one\rtwo\rthree\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The length is that of the data fork after line ends are converted: the text row has 16 bytes
    // going in but 14 coming out.
    const BinHexFileInfo info{"part", row.text ? "TEXT" : "BINA", row.text ? "ttxt" : "mdos",
                              static_cast<uint32_t>(row.expected.size()), row.text};
    WriteFile(dir.File("in.hqx"), RunBinHex(info, row.data, 16));
    // Otherwise a decoder that wrote nothing could leave the previous row's result to be compared.
    std::remove(dir.File("out.data").c_str());
    ASSERT_EQ(std::system(("cd " + dir.path() + " && hexbin -d -n out in.hqx >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(ReadFile(dir.File("out.data")), row.expected);
  }
}

TEST(EncoderTest, PutDataStuffsDotsAndLimitsLines) {
  struct Row {
    const char* name;
    std::vector<std::string> pieces;
    std::string output;
  };
  // The writer remembers its column and line start from one piece to the next. A line takes 995
  // characters besides its CR LF; the 996th forces a break, and what follows counts as a new line,
  // so a dot there is doubled as well.
  const std::vector<Row> rows = {
      {"lone dot", {".\r\n"}, "..\r\n"},
      {"dot after a line end", {"a\r\n.b\r\n"}, "a\r\n..b\r\n"},
      {"dot in a later piece at a line start", {"a\r\n", ".", "b\r\n"}, "a\r\n..b\r\n"},
      {"dot inside a line", {"a", ".b\r\n"}, "a.b\r\n"},
      {"line at the limit keeps its end", {std::string(995, 'x') + "\r\n"}, std::string(995, 'x') + "\r\n"},
      {"line over the limit is broken", {std::string(996, 'x')}, std::string(995, 'x') + "\r\nx"},
      {"dot after a forced break is stuffed", {std::string(995, 'x'), ".y"}, std::string(995, 'x') + "\r\n..y"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string sent;
    SmtpDataWriter writer([&](std::string_view s) {
      sent.append(s);
      return 1;
    });
    for (const std::string& piece : row.pieces) ASSERT_EQ(writer.PutData(piece), 1);
    EXPECT_EQ(sent, row.output);
  }
}

TEST(EncoderTest, PutDataLongLineAtAnyChunkSize) {
  const std::string line(100000, 'q');
  std::string first;
  for (std::size_t chunk : kChunkSizes) {
    std::string sent;
    SmtpDataWriter writer([&](std::string_view s) {
      sent.append(s);
      return 1;
    });
    for (std::size_t at = 0; at < line.size(); at += chunk) writer.PutData(std::string_view(line).substr(at, chunk));
    // 100000 characters fall into 100 lines of 995 and a last one of 500.
    for (const std::string& l : Lines(sent)) EXPECT_LE(l.size(), static_cast<std::size_t>(kSmtpLineLimit));
    // The run with the largest chunk becomes the reference for the smaller ones.
    if (first.empty()) first = sent;
    EXPECT_EQ(sent, first) << chunk;
  }
}

TEST(EncoderTest, PutDataReportsASinkFailure) {
  // The sink's -1 must come back from the same call, so even a single byte may not be held back
  // for later.
  SmtpDataWriter writer([](std::string_view) { return -1; });
  EXPECT_EQ(writer.PutData("x"), -1);
}

}  // namespace
}  // namespace tessel
