// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "file/BufferedFile.h"
#include "mime/AttachmentFile.h"
#include "mime/AttachmentSyncBatch.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

TEST(ShortFileNameTest, Cases) {
  struct Row {
    const char* name;
    std::string proposed;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"dots and characters after the eighth dropped", "report.final.doc", "reportfi.doc"},
      {"plain name", "a.txt", "a.txt"},
      {"no extension", "Budget", "Budget"},
      {"long extension cut to eight", "x.extension", "x.extensio"},
      {"forbidden characters dropped", "a b*c+d,e:f;g<h>i?j[k]l|m\"n=o\\p.t/x", "abcdefgh.tx"},
      {"cut at the first line end", "a\r\nb.exe", "a"},
      {"control and 8-bit characters dropped", std::string("n\x01\x7f\xe9m\0e.txt", 11), "n\x7fme.txt"},
      {"parent directory", "..", "Untitled."},
      {"current directory", ".", "Untitled."},
      {"empty", "", "Untitled"},
      {"slash only", "/", "Untitled"},
      {"path climbing out", "../../etc/passwd", "Untitled.etcpassw"},
      {"absolute path", "/etc/passwd", "etcpassw"},
      {"hidden file", ".bashrc", "Untitled.bashrc"},
      {"very long", std::string(5000, 'a') + "." + std::string(5000, 'b'), "aaaaaaaa.bbbbbbbb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MakeShortFileName(row.proposed), row.expected);
  }
}

TEST(ShortFileNameTest, Numbering) {
  EXPECT_EQ(NumberedFileName("a.txt", 1), "a1.txt");
  EXPECT_EQ(NumberedFileName("abcdefgh.txt", 1), "abcdefg1.txt");
  EXPECT_EQ(NumberedFileName("abcdefgh.txt", 10), "abcdef10.txt");
  EXPECT_EQ(NumberedFileName("Budget", 3), "Budget3");
  EXPECT_EQ(NumberedFileName("x.extension", 2), "x2.ext");
}

// Full names, as Linux file systems take them: only what could name another place or hide the file goes.
TEST(LongFileNameTest, Cases) {
  struct Row {
    const char* name;
    std::string proposed;
    std::string expected;
  };
  const std::string umlaut = "M\xC3\xBCller";
  const std::vector<Row> rows = {
      {"dots inside and long parts kept", "report.final.version.docx", "report.final.version.docx"},
      {"UTF-8 kept", "Vertrag_" + umlaut + "_2026.pdf", "Vertrag_" + umlaut + "_2026.pdf"},
      {"blanks and punctuation kept", "Q4 figures (final), v2.xlsx", "Q4 figures (final), v2.xlsx"},
      {"slashes dropped", "../../etc/passwd", "etcpasswd"},
      {"leading dots dropped", ".bashrc", "bashrc"},
      {"only dots", "..", "Untitled"},
      {"empty", "", "Untitled"},
      {"control characters and NUL dropped", std::string("a\x01" "b\x7f" "\0c.txt", 10), "abc.txt"},
      {"cut at the first line end", "a.txt\r\nb.exe", "a.txt"},
      {"longer than 255 bytes: cut, extension kept", std::string(300, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
      {"a long name that is no UTF-8 is cut at the limit", std::string(300, '\xB3'), std::string(255, '\xB3')},
      {"a long ending is no extension", "a." + std::string(300, 'b'), "a." + std::string(253, 'b')},
      {"never cut inside a character", std::string(1, 'a') + [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\xC3\xBC";
         return s;
       }() + ".txt",
       "a" + [] {
         std::string s;
         for (int i = 0; i < 125; ++i) s += "\xC3\xBC";
         return s;
       }() + ".txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string made = MakeLongFileName(row.proposed);
    EXPECT_EQ(made, row.expected);
    EXPECT_LE(made.size(), kLongNameLimit);
  }
  EXPECT_EQ(NumberedLongFileName("report.final.doc", 1), "report.final1.doc");
  EXPECT_EQ(NumberedLongFileName("Budget", 12), "Budget12");
  EXPECT_EQ(NumberedLongFileName(std::string(251, 'a') + ".pdf", 7), std::string(250, 'a') + "7.pdf");
  EXPECT_EQ(NumberedLongFileName("a." + std::string(253, 'b'), 3), "a." + std::string(252, 'b') + "3");
}

class AttachmentFileTest : public test::ShortNamesFixture {
 protected:
  std::string Make(std::string_view proposed, std::string_view content = "x") {
    std::unique_ptr<AttachmentFile> file = CreateAttachmentFile(dir_.path(), proposed);
    if (!file) return {};
    EXPECT_TRUE(file->Write(content));
    EXPECT_TRUE(file->Close());
    return file->name();
  }
};

TEST_F(AttachmentFileTest, NeverReplacesAnExistingFile) {
  EXPECT_EQ(Make("a.txt", "first"), "a.txt");
  EXPECT_EQ(Make("a.txt", "second"), "a1.txt");
  EXPECT_EQ(ReadFile(File("a.txt")), "first");
  EXPECT_EQ(ReadFile(File("a1.txt")), "second");
  WriteFile("abcdefgh.txt", "");
  for (int i = 1; i <= 9; ++i) WriteFile("abcdefg" + std::to_string(i) + ".txt", "");
  EXPECT_EQ(Make("abcdefgh.txt"), "abcdef10.txt");
}

// Many attachments of one name get the numbers in order; a file removed again gives its number back, and a
// number taken by another file meanwhile is passed over.
TEST_F(AttachmentFileTest, NumbersManyFilesOfOneName) {
  EXPECT_EQ(Make("same.txt"), "same.txt");
  for (int i = 1; i <= 30; ++i) EXPECT_EQ(Make("same.txt"), "same" + std::to_string(i) + ".txt");
  std::unique_ptr<AttachmentFile> removed = CreateAttachmentFile(dir_.path(), "same.txt");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->name(), "same31.txt");
  removed->Remove();
  EXPECT_EQ(Make("same.txt"), "same31.txt");
  WriteFile("same32.txt", "");
  EXPECT_EQ(Make("same.txt"), "same33.txt");
  for (int i = 0; i <= 33; ++i) ::unlink(File(i == 0 ? "same.txt" : "same" + std::to_string(i) + ".txt").c_str());
  EXPECT_EQ(Make("same.txt"), "same.txt");
  EXPECT_EQ(Make("same.txt"), "same1.txt");
}

// The names come out as the first free ones in the order plain, 1, 2, ..., gaps in the directory filled first,
// also where the numbered names of one short name are the plain names of others.
TEST_F(AttachmentFileTest, FillsTheGapsOfADirectoryInOrder) {
  for (const char* existing : {"g.txt", "g1.txt", "g3.txt", "g4.txt", "g7.txt", "scan0000.pdf", "scan0002.pdf"}) {
    WriteFile(existing, "old");
  }
  struct Row {
    const char* proposed;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {"g.txt", "g2.txt"},        {"g.txt", "g5.txt"},        {"g.txt", "g6.txt"},
      {"g.txt", "g8.txt"},        {"scan00001.pdf", "scan0001.pdf"}, {"scan00010.pdf", "scan0003.pdf"},
      {"scan00002.pdf", "scan0004.pdf"}, {"scan00011.pdf", "scan0005.pdf"}, {"h.txt", "h.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(Make(row.proposed), row.expected);
  }
  for (const char* existing : {"g.txt", "g7.txt", "scan0002.pdf"}) EXPECT_EQ(ReadFile(File(existing)), "old");
}

// Short names whose numbered forms are other short names: every name is still the first free one in the
// order plain, 1, 2, ... (checked against the directory itself), whatever the run learnt before.
TEST_F(AttachmentFileTest, ShortNamesThatShareNumberedFormsTakeTheFirstFreeOne) {
  const std::vector<std::string> proposed = {"abcdefgh.txt", "abcdefg1.txt", "abcdefg2.txt", "abcdef10.txt",
                                             "abcdefxy.txt", "abcdefg.txt",  "abcde100.txt", "abcdefgh.text"};
  for (const char* existing : {"abcdefg3.txt", "abcdef11.txt", "abcdef12.txt", "abcde101.txt"}) WriteFile(existing, "");
  std::mt19937 random(17);
  for (int n = 0; n < 150; ++n) {
    const std::string& name = proposed[random() % proposed.size()];
    const std::string plain = MakeShortFileName(name);
    std::string expected = plain;
    for (int i = 1; ::access(File(expected).c_str(), F_OK) == 0; ++i) expected = NumberedFileName(plain, i);
    SCOPED_TRACE(name + " as the " + std::to_string(n) + "th");
    ASSERT_EQ(Make(name), expected);
  }
}

// Names this run already knows are skipped without a create, but the create still decides: a file another
// program made since the directory was read is never written over, plain or numbered.
TEST_F(AttachmentFileTest, FileMadeBehindTheRunsBackIsNotOverwritten) {
  EXPECT_EQ(Make("a.txt"), "a.txt");
  EXPECT_EQ(Make("a.txt"), "a1.txt");
  WriteFile("a2.txt", "theirs");
  WriteFile("a3.txt", "theirs");
  WriteFile("b.txt", "theirs");
  EXPECT_EQ(Make("a.txt", "ours"), "a4.txt");
  EXPECT_EQ(Make("b.txt", "ours"), "b1.txt");
  for (const char* theirs : {"a2.txt", "a3.txt", "b.txt"}) EXPECT_EQ(ReadFile(File(theirs)), "theirs");
  EXPECT_EQ(ReadFile(File("a4.txt")), "ours");
}

TEST_F(AttachmentFileTest, DoesNotWriteThroughALink) {
  test::TempDir outside;
  ASSERT_EQ(::symlink(outside.File("target").c_str(), File("evil.txt").c_str()), 0);
  EXPECT_EQ(Make("evil.txt"), "evil1.txt");
  EXPECT_NE(::access(outside.File("target").c_str(), F_OK), 0);
}

TEST_F(AttachmentFileTest, HostileNamesLandInsideTheDirectoryReadableByTheUserOnly) {
  const std::vector<std::string> names = {"../escape", "/etc/passwd", "..", ".", "", std::string("\0", 1),
                                          "a/../../b", std::string(300, '/'), "\r\n", "C:\\windows\\win.ini"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string made = Make(name);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.find('/'), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(File(made).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST_F(AttachmentFileTest, RemoveDeletesTheFile) {
  std::unique_ptr<AttachmentFile> file = CreateAttachmentFile(dir_.path(), "gone.bin");
  ASSERT_TRUE(file);
  file->Write("partial");
  file->Remove();
  EXPECT_NE(::access(File("gone.bin").c_str(), F_OK), 0);
}

// Large blocks bypass the buffer; small writes around them must still land in order, and a full disk in
// the middle of a large block is reported as a failed write.
TEST_F(AttachmentFileTest, LargeAndSmallWritesKeepTheirOrder) {
  const std::string large(kBulkBufferSize + 7, 'L');
  const std::vector<std::string> writes = {"head", large, "mid", std::string(kBulkBufferSize - 1, 'm'), large, "end"};
  std::unique_ptr<AttachmentFile> file = CreateAttachmentFile(dir_.path(), "mixed.bin");
  ASSERT_TRUE(file);
  std::string expected;
  for (const auto& bytes : writes) {
    EXPECT_TRUE(file->Write(bytes));
    expected += bytes;
  }
  EXPECT_TRUE(file->Close());
  EXPECT_TRUE(ReadFile(File("mixed.bin")) == expected);

  std::unique_ptr<AttachmentFile> full = CreateAttachmentFile(dir_.path(), "full.bin");
  ASSERT_TRUE(full);
  BufferedFile::SetWriteFaultForTest(WriteFault{1000});
  EXPECT_FALSE(full->Write(large));
  BufferedFile::SetWriteFaultForTest(std::nullopt);
  EXPECT_FALSE(full->Write("more")) << "a failed file takes no more bytes";
  full->Remove();
  EXPECT_NE(::access(File("full.bin").c_str(), F_OK), 0);
}

// A file cut short by a full disk is removed at once, whether the failure comes with a large block or with the
// buffer written out at the close; a file written whole stays.
TEST_F(AttachmentFileTest, FileCutShortByAWriteFailureIsRemoved) {
  struct Row {
    const char* name;
    std::string bytes;
    bool fails;
  };
  const std::vector<Row> rows = {
      {"large block", std::string(kBulkBufferSize + 7, 'L'), true},
      {"buffered bytes at the close", std::string(2000, 's'), true},
      {"written whole", std::string(500, 'w'), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<AttachmentFile> file = CreateAttachmentFile(dir_.path(), "cut.bin");
    ASSERT_TRUE(file);
    BufferedFile::SetWriteFaultForTest(WriteFault{1000});
    const bool written = file->Write(row.bytes) && file->Close();
    BufferedFile::SetWriteFaultForTest(std::nullopt);
    EXPECT_EQ(written, !row.fails);
    EXPECT_EQ(::access(File("cut.bin").c_str(), F_OK) == 0, !row.fails);
    file.reset();
    ::unlink(File("cut.bin").c_str());
  }
}

// Files closed while a batch is open wait for its one sync; a file cut short is still removed at its close, and
// a file taken away since (with its message) does not fail the batch. A batch opened inside another leaves the
// files to the outer one, which syncs what is left when it ends.
TEST_F(AttachmentFileTest, FilesClosedInABatchAreSyncedTogether) {
  EXPECT_EQ(AttachmentSyncBatch::Current(), nullptr);
  EXPECT_TRUE(AttachmentSyncBatch::SyncCurrent()) << "nothing to do without a batch";
  {
    AttachmentSyncBatch batch;
    ASSERT_EQ(AttachmentSyncBatch::Current(), &batch);
    const std::string first = Make("one.bin", std::string(3000, '1'));
    const std::string second = Make("two.bin", "2");
    EXPECT_EQ(batch.Waiting(), 2u);
    std::unique_ptr<AttachmentFile> cut = CreateAttachmentFile(dir_.path(), "cut.bin");
    ASSERT_TRUE(cut);
    BufferedFile::SetWriteFaultForTest(WriteFault{1000});
    const bool written = cut->Write(std::string(2000, 'c')) && cut->Close();
    BufferedFile::SetWriteFaultForTest(std::nullopt);
    EXPECT_FALSE(written);
    EXPECT_NE(::access(File("cut.bin").c_str(), F_OK), 0);
    EXPECT_EQ(batch.Waiting(), 2u) << "a removed file is not waited for";
    ::unlink(File(second).c_str());
    EXPECT_TRUE(batch.Sync());
    EXPECT_EQ(batch.Waiting(), 0u);
    EXPECT_EQ(ReadFile(File(first)), std::string(3000, '1'));
    {
      AttachmentSyncBatch inner;
      EXPECT_EQ(AttachmentSyncBatch::Current(), &batch);
      Make("three.bin", "3");
    }
    EXPECT_EQ(batch.Waiting(), 1u);
  }
  EXPECT_EQ(AttachmentSyncBatch::Current(), nullptr);
  EXPECT_EQ(ReadFile(File("three.bin")), "3");
  // Many files, as an import makes, are synced with their file system at once.
  AttachmentSyncBatch many;
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back(Make("many.bin", std::to_string(i)));
  EXPECT_EQ(many.Waiting(), 100u);
  EXPECT_TRUE(many.Sync());
  EXPECT_EQ(many.Waiting(), 0u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ReadFile(File(names[size_t(i)])), std::to_string(i));
}

TEST_F(AttachmentFileTest, DirectoryFromTheSettingOrTheMailDirectory) {
  // Without a setting, attachments go to a folder of their own in the mail directory, for the user only.
  SetIniString(setting::AutoReceiveAttachmentsDirectory, "");
  EXPECT_EQ(AttachmentDirectory() + "/", Dir() + "Attach/");
  struct stat info {};
  ASSERT_EQ(::stat(File("Attach").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  SetIniShort(setting::ShortAttachmentNames, 0);
  std::unique_ptr<AttachmentFile> full = OpenAttachmentFile("report.final.doc");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->path(), File("Attach/report.final.doc"));
  std::unique_ptr<AttachmentFile> again = OpenAttachmentFile("report.final.doc");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path(), File("Attach/report.final1.doc"));

  test::TempDir attachments;
  SetIniString(setting::AutoReceiveAttachmentsDirectory, attachments.path());
  EXPECT_EQ(AttachmentDirectory() + "/", attachments.path());
  std::unique_ptr<AttachmentFile> file = OpenAttachmentFile("x.gif");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path(), attachments.File("x.gif"));
}

TEST_F(AttachmentFileTest, MissingDirectoryIsReported) {
  SetIniString(setting::AutoReceiveAttachmentsDirectory, File("missing"));
  EXPECT_EQ(OpenAttachmentFile("x.gif"), nullptr);
  EXPECT_EQ(host_.DialogTexts(),
            std::vector<std::string>{"Directory " + File("missing") + " does not exist or can't be written to."});
}

TEST_F(AttachmentFileTest, AttachmentLineRemembersItsPosition) {
  BufferedFile mail;
  ASSERT_GE(mail.Open(File("In.mbx"), kOpenReadWrite | kOpenCreate), 0);
  mail.Write("header\r\n");
  int32_t position = 0;
  EXPECT_EQ(WriteAttachmentLine(mail, "/att/x.gif", position), 1);
  mail.Close();
  EXPECT_EQ(position, 8);
  EXPECT_EQ(ReadFile(File("In.mbx")), "header\r\nAttachment Converted: /att/x.gif\r\n");
}

}  // namespace
}  // namespace tessel
