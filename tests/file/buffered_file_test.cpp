// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "file/BufferedFile.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Exercises buffered reading, writing, copying, truncating, renaming and deleting on real files in
// a mail directory made for the test. Most tests write a file, work on it through a BufferedFile
// with a deliberately small buffer, close it, and compare the bytes on disk, because written data
// may stay in the buffer until a flush or Close. Failures are judged by the return value and by
// the dialogs the fixture's host has recorded. The write fault is set on the class rather than on
// one object, so it would carry over into later tests if it were not cleared.
class BufferedFileTest : public test::MailDirFixture {
 protected:
  // Runs even when a failed ASSERT leaves the test early, so a fault set there cannot reach the
  // next test.
  void TearDown() override { BufferedFile::SetWriteFaultForTest(std::nullopt); }
  // Gives letters, not digits: byte i is 'A' + i % 26, so byte 27 is 'B'. Data that lands in the
  // wrong place shows up unless it is off by a multiple of 26.
  std::string Numbers(int count) const {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
    return text;
  }
};

TEST_F(BufferedFileTest, ReadLineStoresLineEndsAsZeroBytes) {
  WriteFile("f", "ab\r\ncd");
  BufferedFile file;
  ASSERT_GE(file.Open(File("f"), kOpenRead), 0);
  char line[101];
  // The count covers the line end: two letters and two bytes for CR LF, both stored as zero.
  EXPECT_EQ(file.ReadLine(line, 100), 4);
  // The length is given because the expected text contains zero bytes, at which a plain literal
  // would be cut.
  EXPECT_EQ(std::string(line, 4), std::string("ab\0\0", 4));
  EXPECT_EQ(file.ReadLine(line, 100), 2);
  // The last line has no line end, yet it is returned and closed with a zero byte.
  EXPECT_STREQ(line, "cd");
  EXPECT_EQ(file.ReadLine(line, 100), 0);
  EXPECT_EQ(file.ReadLine(line, 0), 0);
}

TEST_F(BufferedFileTest, ReadLineReadsFixedFieldsAcrossBufferEdges) {
  // A 32-byte name field padded with zero bytes, read through buffers smaller than the field.
  std::string field = std::string("In") + std::string(30, '\0');
  WriteFile("f", field + field + "tail");
  // The first size holds the whole 68-byte file, 16 splits each field over two buffers, and 1
  // forces a refill for every byte.
  for (int bufferSize : {4096, 16, 1}) {
    SCOPED_TRACE(bufferSize);
    BufferedFile file(bufferSize, true);
    ASSERT_GE(file.Open(File("f"), kOpenRead), 0);
    char name[32];
    // Zero bytes in the data do not end a line; only the limit of 32 stops this read, which leaves
    // the file exactly at the next field.
    EXPECT_EQ(file.ReadLine(name, 32), 32);
    EXPECT_STREQ(name, "In");
    EXPECT_EQ(file.ReadLine(name, 32), 32);
    EXPECT_EQ(file.Tell(), 64);
    char rest[5] = {};
    // A read that takes the last byte is still complete; the end is reported by the next read,
    // which finds nothing.
    EXPECT_EQ(file.Read(rest, 4), kFileDone);
    EXPECT_STREQ(rest, "tail");
    EXPECT_EQ(file.Read(rest, 1), kFileEnd);
  }
}

TEST_F(BufferedFileTest, WritesGoOutInFullBuffers) {
  BufferedFile file(4096, true);
  ASSERT_GE(file.Open(File("f"), kOpenWrite | kOpenCreate | kOpenTruncate), 0);
  std::string text = Numbers(10000);
  // Write returns everything it accepted, including bytes still in the buffer. Of 10000 bytes, two
  // full buffers of 4096 have gone out, 8192 in all, and 1808 wait for Close.
  EXPECT_EQ(file.Write(text), 10000);
  EXPECT_EQ(file.Count(), 1808);
  EXPECT_EQ(ReadFile(File("f")).size(), 8192u);
  EXPECT_EQ(file.Close(), kFileOk);
  EXPECT_EQ(ReadFile(File("f")), text);
  struct stat info{};
  ASSERT_EQ(::stat(File("f").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(BufferedFileTest, EnsureLineEndAddsCrLfOnlyWhenNeeded) {
  struct Row {
    const char* name;
    std::string written;
    bool flushFirst;
    std::string result;
  };
  // The line end looked for must still be in the buffer. After a flush the CR LF already in the
  // file does not count, and a second one is added; with nothing written at all one is added too.
  const std::vector<Row> rows = {
      {"after a line feed", "a\r\n", false, "a\r\n"},
      {"after text", "a", false, "a\r\n"},
      {"nothing written", "", false, "\r\n"},
      {"right after a flush", "a\r\n", true, "a\r\n\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BufferedFile file;
    ASSERT_GE(file.Open(File("f"), kOpenWrite | kOpenCreate | kOpenTruncate), 0);
    file.Write(row.written);
    if (row.flushFirst) file.Flush();
    file.EnsureLineEnd();
    file.Close();
    EXPECT_EQ(ReadFile(File("f")), row.result);
  }
}

TEST_F(BufferedFileTest, HuntNewlineStopsBeforeTheLineFeed) {
  WriteFile("f", "abc\ndef");
  BufferedFile file(2, true);
  ASSERT_GE(file.Open(File("f"), kOpenRead), 0);
  FilePos position = 0;
  // The line feed is at offset 3. The reported position is 4, just past it, while the file itself
  // is left at 3, so the next read returns the line feed.
  EXPECT_EQ(file.HuntNewline(1, position), kFileDone);
  EXPECT_EQ(position, 4);
  char c = 0;
  EXPECT_EQ(file.Read(&c, 1), kFileDone);
  EXPECT_EQ(c, '\n');
  // From offset 4 on there is only "def", so the hunt ends at the end of the file.
  EXPECT_EQ(file.HuntNewline(4, position), kFileEnd);
}

// Lines read through a four-byte buffer: each comes whole however it lies against the buffer's edges.
TEST_F(BufferedFileTest, ReadThroughGivesWholeLinesAcrossBufferEdges) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // The texts are laid out against a buffer of four bytes: "abc\n" fills it exactly, and in
  // "abc\r\nd" the CR is the fourth byte and the LF the fifth.
  const std::vector<Row> rows = {
      {"line ends on the buffer end", "abc\ndefg", {"abc\n", "defg"}},
      {"line straddles the buffer end", "abcdef\ngh\n", {"abcdef\n", "gh\n"}},
      {"CR at the end of a block, LF in the next", "abc\r\nd", {"abc\r\n", "d"}},
      {"line longer than the buffer", std::string(11, 'x') + "\n", {std::string(11, 'x') + "\n"}},
      {"empty lines", "\n\n\n\n\n", {"\n", "\n", "\n", "\n", "\n"}},
      {"NUL bytes kept", std::string("a\0b\nc", 5), {std::string("a\0b\n", 4), "c"}},
      {"empty file", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile("f", row.text);
    BufferedFile file(4, true);
    ASSERT_GE(file.Open(File("f"), kOpenRead), 0);
    std::vector<std::string> lines;
    FilePos total = 0;
    for (;;) {
      // The text already in the string has to survive, because ReadThrough appends to it and
      // counts only the bytes it added.
      std::string line = "kept:";
      const FilePos n = file.ReadThrough('\n', line);
      ASSERT_GE(n, 0);
      // Zero means the end of the file. A last line without a line feed still comes back with its
      // length first.
      if (n == 0) break;
      EXPECT_EQ(line.substr(0, 5), "kept:");
      EXPECT_EQ(static_cast<std::size_t>(n), line.size() - 5);
      lines.push_back(line.substr(5));
      total += n;
      // Tell counts the bytes handed out, not those already fetched into the buffer.
      EXPECT_EQ(file.Tell(), total);
    }
    EXPECT_EQ(lines, row.lines);
  }
}

TEST_F(BufferedFileTest, CopyMovesRangesEvenWhenTheyOverlap) {
  struct Row {
    const char* name;
    // Both start and end belong to the range, while destination is the offset just before the
    // first byte written. So 100, 199, 149 copies 100 bytes to offsets 150 to 249, a destination
    // of -1 means the start of the file, and an end one below start is an empty range.
    FilePos start, end, destination;
  };
  const std::vector<Row> rows = {
      {"overlapping towards the end", 100, 199, 149},
      {"apart", 0, 49, 299},
      {"larger than the buffer", 10, 250, 20},
      {"towards the start, apart", 200, 249, -1},
      {"nothing to copy", 50, 49, 10},
  };
  for (int bufferSize : {4096, 16, 1}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " buffer " + std::to_string(bufferSize));
      std::string original = Numbers(300);
      WriteFile("f", original);
      std::string expected = original;
      if (row.end >= row.start) {
        // The piece is taken from the untouched text, so the expected result is right for
        // overlapping ranges as well.
        std::string piece = original.substr(row.start, row.end - row.start + 1);
        // A copy may lengthen the file: 50 bytes placed from offset 300 on turn 300 bytes into
        // 350.
        expected.resize(std::max<size_t>(expected.size(), row.destination + 1 + piece.size()), '\0');
        expected.replace(row.destination + 1, piece.size(), piece);
      }
      BufferedFile file(bufferSize, true);
      ASSERT_GE(file.Open(File("f"), kOpenReadWrite), 0);
      EXPECT_EQ(file.Copy(row.start, row.end, row.destination), kFileDone);
      file.Close();
      EXPECT_EQ(ReadFile(File("f")), expected);
    }
  }
}

// A range of several copy blocks moved a little towards the end, as a message split does.
TEST_F(BufferedFileTest, CopyMovesALongRangeOverItself) {
  std::string original;
  // Running numbers do not repeat as the 26 letters do, so a block copied twice or from the wrong
  // place cannot go unnoticed.
  for (int i = 0; original.size() < 700 * 1024; ++i) original += std::to_string(i) + ",";
  WriteFile("f", original);
  constexpr FilePos kStart = 5, kShift = 1000;
  const FilePos end = static_cast<FilePos>(original.size()) - 1;
  std::string expected = original;
  expected.resize(original.size() + kShift);
  // Only the bytes from 1005 on change. Those from 5 to 1004 keep their old contents, since the
  // range is copied and not cut out.
  expected.replace(kStart + kShift, original.size() - kStart, original.substr(kStart));
  BufferedFile file;
  ASSERT_GE(file.Open(File("f"), kOpenReadWrite), 0);
  // The destination is 1004, the offset before the first byte written. The target overlaps nearly
  // all of the source, so copying forwards from the start would overwrite bytes not yet read.
  EXPECT_EQ(file.Copy(kStart, end, kStart + kShift - 1), kFileDone);
  file.Close();
  EXPECT_EQ(ReadFile(File("f")), expected);
}

TEST_F(BufferedFileTest, BlockMoveAppendsToTheOtherFile) {
  std::string text = Numbers(5000);
  WriteFile("src", text);
  WriteFile("dst", "head");
  BufferedFile source(16, true);
  BufferedFile target;
  ASSERT_GE(source.Open(File("src"), kOpenRead), 0);
  ASSERT_GE(target.Open(File("dst"), kOpenWrite | kOpenAppend), 0);
  // This byte may still be in the target's buffer when the move starts, and it has to come out
  // ahead of the moved bytes.
  target.Write("+");
  EXPECT_EQ(source.BlockMove(100, 4000, target), kFileDone);
  // The second argument is a length. Only 10 of the 20 bytes asked for exist after offset 4990;
  // they are moved, and the return value tells that the end was reached.
  EXPECT_EQ(source.BlockMove(4990, 20, target), kFileEnd);
  target.Close();
  EXPECT_EQ(ReadFile(File("dst")), "head+" + text.substr(100, 4000) + text.substr(4990));
}

TEST_F(BufferedFileTest, TruncateEndsTheFileThere) {
  WriteFile("f", Numbers(100));
  BufferedFile file;
  ASSERT_GE(file.Open(File("f"), kOpenReadWrite), 0);
  file.Seek(0, kSeekEnd);
  file.Write("pending");
  // The cut lies before the pending bytes, so they do not reach the final file, and writing goes
  // on at offset 40.
  EXPECT_EQ(file.Truncate(40), kFileOk);
  // At the end already, with bytes still in the buffer: they are written, and the file ends after them.
  file.Write("tail");
  EXPECT_EQ(file.Truncate(44), kFileOk);
  EXPECT_EQ(file.Tell(), 44);
  file.Close();
  EXPECT_EQ(ReadFile(File("f")), Numbers(40) + "tail");
}

TEST_F(BufferedFileTest, OpenFailureNamesTheFileAndTheCause) {
  BufferedFile file;
  EXPECT_LT(file.Open(File("missing"), kOpenRead), 0);
  ASSERT_EQ(host_.Dialogs().size(), 1u);
  EXPECT_EQ(host_.Dialogs()[0].request.text,
            "Could not open the file " + File("missing") +
                " for reading\r\n\r\nCause: No such file or directory exists. (2)");
  EXPECT_EQ(host_.Beeps(), 1);

  // With reports off a failure shows only in the return value, so the number of dialogs stays at
  // one until SetReports turns them on again.
  BufferedFile quiet(kFileBufferSize, false);
  EXPECT_LT(quiet.Open(File("nodir/x"), kOpenWrite | kOpenCreate), 0);
  EXPECT_EQ(host_.Dialogs().size(), 1u);
  quiet.SetReports(true);
  EXPECT_LT(quiet.Open(File("nodir/x"), kOpenWrite | kOpenCreate), 0);
  EXPECT_NE(host_.Dialogs().back().request.text.find(" for writing\r\n"), std::string::npos);
}

TEST_F(BufferedFileTest, CauseTextsFollowTheMeaningOfTheErrorNumber) {
  struct Row {
    int number;
    const char* cause;
  };
  // Not every number has a sentence: EUCLEAN gives just its name and ENAMETOOLONG an empty text.
  const std::vector<Row> rows = {
      {ENOENT, "No such file or directory exists."},
      {EACCES, "Access permission denied.  File may be marked as read only or locked"},
      {ENOSPC, "Disk full."},
      {EXDEV, "An attempt was made to move a file to a different device."},
      {EDEADLK, "A resource deadlock would occur."},
      {EUCLEAN, "EUCLEAN"},
      {ENAMETOOLONG, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(FileErrorCause(row.number), row.cause);
  }
}

TEST_F(BufferedFileTest, RenameReplacesOnlyWhenAsked) {
  WriteFile("a", "new");
  WriteFile("b", "old");
  BufferedFile file;
  ASSERT_GE(file.Open(File("a"), kOpenRead), 0);
  // The refusal leaves both files alone and the object usable, so the same rename can be tried
  // again with replacing allowed.
  EXPECT_LT(file.Rename(File("b"), false), 0);
  EXPECT_EQ(ReadFile(File("b")), "old");
  ASSERT_EQ(host_.Dialogs().size(), 1u);
  EXPECT_EQ(host_.Dialogs()[0].request.text.rfind("Could not rename file from " + File("a") + " to " + File("b") +
                                                      ".\r\n\r\nCause: File already exists. (17)",
                                                  0),
            0u);
  EXPECT_EQ(file.Rename(File("b"), true), kFileOk);
  EXPECT_EQ(ReadFile(File("b")), "new");
  EXPECT_NE(::access(File("a").c_str(), F_OK), 0);
  // The object follows the file to its new name.
  EXPECT_EQ(file.Name(), File("b"));
}

TEST_F(BufferedFileTest, RenameAcrossFileSystemsCopies) {
  // /dev/shm is a separate file system on Linux; without it the test has nothing to show.
  std::string other = "/dev/shm/tessel-rename-" + std::to_string(::getpid());
  struct stat shm{}, here{};
  // Two paths lie on different file systems when their device numbers differ. If they were the
  // same, a plain rename would succeed and the copy would not be tested.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(Dir().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system";
  std::string text = Numbers(9000);
  WriteFile("a", text);
  BufferedFile file;
  ASSERT_GE(file.Open(File("a"), kOpenRead), 0);
  // The system cannot rename across file systems, so the contents are copied and the old file
  // removed; the separate return value tells the caller so.
  EXPECT_EQ(file.Rename(other, false), kRenamedByCopy);
  EXPECT_EQ(ReadFile(other), text);
  EXPECT_NE(::access(File("a").c_str(), F_OK), 0);
  // No partial file may be left beside the finished copy.
  EXPECT_NE(::access((other + ".partial").c_str(), F_OK), 0);
  ::unlink(other.c_str());
}

TEST_F(BufferedFileTest, DeleteAlwaysReportsAFailure) {
  // Reports are off here, yet the failed second Delete must still bring up a dialog.
  BufferedFile file(kFileBufferSize, false);
  WriteFile("a", "x");
  ASSERT_GE(file.Open(File("a"), kOpenRead), 0);
  EXPECT_EQ(file.Delete(), kFileOk);
  EXPECT_EQ(file.Delete(), kFileError);
  ASSERT_EQ(host_.Dialogs().size(), 1u);
  EXPECT_EQ(host_.Dialogs()[0].request.text.rfind("Could not delete file " + File("a") + ".", 0), 0u);
}

TEST_F(BufferedFileTest, FullDiskIsReportedAndKeepsWhatWasWritten) {
  struct Row {
    const char* name;
    FilePos allow;
    FilePos writeLength;
    bool failsInWrite;
    size_t kept;
  };
  // The fault lets the given number of bytes through and then acts as a full disk. Writing 5000
  // bytes fills the 4096-byte buffer, so the failure comes within Write; 200 bytes fit in it, so
  // Write succeeds and the failure comes when Close flushes.
  const std::vector<Row> rows = {
      {"fails when a full buffer goes out", 100, 5000, true, 100},
      {"fails in the final flush", 100, 200, false, 100},
      {"nothing fits", 0, 10, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row expects exactly one dialog, so those of the row before are dropped.
    host_.ClearRecords();
    BufferedFile file(4096, true);
    ASSERT_GE(file.Open(File("f"), kOpenWrite | kOpenCreate | kOpenTruncate), 0);
    BufferedFile::SetWriteFaultForTest(WriteFault{row.allow});
    FilePos written = file.Write(Numbers(static_cast<int>(row.writeLength)));
    EXPECT_EQ(written < 0, row.failsInWrite);
    // After a failed Write, Close succeeds: the failure has been reported once, and no second
    // dialog may follow.
    EXPECT_EQ(file.Close(), row.failsInWrite ? kFileOk : kFileError);
    BufferedFile::SetWriteFaultForTest(std::nullopt);
    EXPECT_EQ(ReadFile(File("f")).size(), row.kept);
    ASSERT_EQ(host_.Dialogs().size(), 1u);
    EXPECT_NE(host_.Dialogs()[0].request.text.find(row.failsInWrite ? "during the Write..." : "during the Flush..."),
              std::string::npos);
    EXPECT_NE(host_.Dialogs()[0].request.text.find("Cause: Disk full. (28)"), std::string::npos);
  }
}

TEST_F(BufferedFileTest, RealFullDeviceGivesDiskFull) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  BufferedFile file;
  ASSERT_GE(file.Open("/dev/full", kOpenWrite), 0);
  // The text fits in the buffer, so this succeeds; the device refuses the bytes only when Close
  // writes them out.
  file.Write("some text");
  EXPECT_EQ(file.Close(), kFileError);
  ASSERT_EQ(host_.Dialogs().size(), 1u);
  EXPECT_NE(host_.Dialogs()[0].request.text.find("Disk full. (28)"), std::string::npos);
}

TEST_F(BufferedFileTest, CallerBufferIsUsed) {
  char buffer[8];
  WriteFile("f", "0123456789");
  BufferedFile file(buffer, sizeof buffer, true);
  ASSERT_GE(file.Open(File("f"), kOpenRead), 0);
  char c;
  ASSERT_EQ(file.Read(&c, 1), kFileDone);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  // Count is negative while reading: eight bytes were fetched and one used, so seven are left.
  // While writing it is the number of bytes waiting to go out.
  EXPECT_EQ(file.Count(), -7);
}

TEST_F(BufferedFileTest, SwitchingFromReadingToWritingKeepsThePosition) {
  WriteFile("f", "0123456789");
  BufferedFile file;
  ASSERT_GE(file.Open(File("f"), kOpenReadWrite), 0);
  char two[2];
  ASSERT_EQ(file.Read(two, 2), kFileDone);
  // The system's position is already past the bytes read ahead. The seek answers with the position
  // the caller sees, and the write then lands on offsets 2 and 3.
  EXPECT_EQ(file.Seek(0, kSeekCurrent), 2);
  file.Write("ab");
  file.Close();
  EXPECT_EQ(ReadFile(File("f")), "01ab456789");
}

// Tell keeps the position without asking the system: after every kind of move, and after failures, it is
// what the system position and the buffer say.
TEST_F(BufferedFileTest, TellFollowsEveryMoveOfThePosition) {
  using Step = std::function<void(BufferedFile& file, BufferedFile& other)>;
  char bytes[64];
  std::string line;
  FilePos found = 0;
  // Eleven bytes are more than the eight-byte buffer used below, so each such write crosses a
  // buffer edge.
  const Step write = [](BufferedFile& f, BufferedFile&) { f.Write("abcdefghijk"); };
  const Step read = [&](BufferedFile& f, BufferedFile&) { f.Read(bytes, 5); };
  struct Row {
    const char* name;
    int mode;
    std::vector<Step> steps;
  };
  const std::vector<Row> rows = {
      {"writes across buffer edges and flushes", kOpenReadWrite,
       {write, write, [](BufferedFile& f, BufferedFile&) { f.Flush(); }, write}},
      {"reads, then a write after them", kOpenReadWrite, {read, read, write, read}},
      {"seeks from every origin", kOpenReadWrite,
       {[](BufferedFile& f, BufferedFile&) { f.Seek(7); }, read,
        [](BufferedFile& f, BufferedFile&) { f.Seek(-3, kSeekCurrent); },
        [](BufferedFile& f, BufferedFile&) { f.Seek(-2, kSeekEnd); }, write}},
      {"append opens at the end", kOpenReadWrite | kOpenAppend, {write, read}},
      {"lines, hunts and a write straight through", kOpenReadWrite,
       {[&](BufferedFile& f, BufferedFile&) { f.ReadLine(bytes, 60); },
        [&](BufferedFile& f, BufferedFile&) { f.ReadThrough('\n', line); },
        [&](BufferedFile& f, BufferedFile&) { f.HuntNewline(3, found); },
        [](BufferedFile& f, BufferedFile&) { f.WriteThrough("0123456789abcdef", 16); }}},
      {"truncate, copy and block moves", kOpenReadWrite,
       {[](BufferedFile& f, BufferedFile&) { f.Truncate(30); }, [](BufferedFile& f, BufferedFile&) { f.Copy(2, 9, 40); },
        [](BufferedFile& f, BufferedFile& o) { f.BlockMove(4, 20, o); },
        [](BufferedFile& f, BufferedFile& o) { o.BlockMove(0, 6, f); }, read}},
      {"a write that fails part way", kOpenReadWrite,
       {[](BufferedFile& f, BufferedFile&) {
          // The fault is set and cleared within the step, so the write after it has to carry on
          // from wherever the failure left the file.
          BufferedFile::SetWriteFaultForTest(WriteFault{5});
          f.Write("abcdefghijklmnopqrstuvwxyz");
          f.Flush();
          BufferedFile::SetWriteFaultForTest(std::nullopt);
        },
        write}},
      {"a read past the end", kOpenRead, {[&](BufferedFile& f, BufferedFile&) { f.Read(bytes, 60); }, read}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // These are 57 bytes, so the read of 60 in the last row runs past the end.
    WriteFile("tell", "line one\r\nline two\r\nthird line here\r\n" + Numbers(20));
    WriteFile("other", "other file\r\n");
    BufferedFile file(8, false);
    BufferedFile other(8, false);
    ASSERT_GE(file.Open(File("tell"), row.mode), 0);
    // This file is opened for appending, so its position starts behind its contents, and block
    // moves go both into it and out of it.
    ASSERT_GE(other.Open(File("other"), kOpenReadWrite | kOpenAppend), 0);
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      row.steps[i](file, other);
      SCOPED_TRACE(i);
      // Asking for the offset with lseek does not move it. After a read of 5 bytes through the
      // eight-byte buffer the system stands at 8 and Count is -3, which gives 5; after a write of
      // 11 it stands at 8 with 3 waiting, which gives 11.
      EXPECT_EQ(file.Tell(), ::lseek(file.Handle(), 0, SEEK_CUR) + file.Count());
      EXPECT_EQ(other.Tell(), ::lseek(other.Handle(), 0, SEEK_CUR) + other.Count());
    }
  }
}

}  // namespace
}  // namespace tessel
