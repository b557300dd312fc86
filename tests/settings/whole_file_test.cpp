// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "settings/WholeFile.h"
#include "support/TempDir.h"

namespace tessel {
namespace {

// Checks how whole files are read and replaced on a real file system. ReplaceFile returns nullopt
// on success and a text with the cause on failure, and the new bytes first go to a temporary file
// that is then renamed over the target. The tests therefore look at the content, the permission
// bits and the names left in the directory, since a failed replacement must keep the old file.
mode_t ModeOf(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The names come in the order of readdir, which is not sorted, so callers compare a single name or
// just the count.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(dir.c_str());
  while (const dirent* entry = stream ? ::readdir(stream) : nullptr)
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  if (stream) ::closedir(stream);
  return names;
}

TEST(WholeFileTest, ReplacedFileHoldsTheNewBytesAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const std::string path = dir.File("data");
  // The empty content comes last, so bytes left over from a longer old file would show in the
  // read.
  for (const std::string& bytes : {std::string("first\r\n"), std::string("second, longer\r\n"), std::string()}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(ReplaceFile(path, bytes), std::nullopt);
    EXPECT_EQ(ReadWholeFile(path), bytes);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"data"});
  }
}

TEST(WholeFileTest, PermissionsAreTheUsersOnlyUnlessTheOldOnesAreKept) {
  test::TempDir dir;
  const std::string path = dir.File("data");
  ASSERT_EQ(ReplaceFile(path, "a"), std::nullopt);
  EXPECT_EQ(ModeOf(path), 0600u);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // Only keepMode carries the 0644 over. The next replacement goes without it and returns the file
  // to 0600.
  ASSERT_EQ(ReplaceFile(path, "b", {.tempPath = {}, .keepMode = true, .followLink = false}), std::nullopt);
  EXPECT_EQ(ModeOf(path), 0644u);
  ASSERT_EQ(ReplaceFile(path, "c"), std::nullopt);
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(WholeFileTest, NamedTemporaryFileWithWidePermissionsStillGivesAPrivateFile) {
  test::TempDir dir;
  const std::string temp = dir.File("data.tmp");
  // The temporary file already exists with mode 0666. Opening an existing file does not change its
  // mode, so the result is 0600 only if the mode is set explicitly or the file is made anew.
  ASSERT_EQ(ReplaceFile(temp, "old"), std::nullopt);
  ASSERT_EQ(::chmod(temp.c_str(), 0666), 0);
  ASSERT_EQ(ReplaceFile(dir.File("data"), "new", {.tempPath = temp}), std::nullopt);
  EXPECT_EQ(ModeOf(dir.File("data")), 0600u);
  EXPECT_EQ(ReadWholeFile(dir.File("data")), "new");
  EXPECT_FALSE(ReadWholeFile(temp));
}

TEST(WholeFileTest, FailedReplacementKeepsTheOldFileAndNamesTheCause) {
  test::TempDir dir;
  const std::string path = dir.File("data");
  ASSERT_EQ(ReplaceFile(path, "kept"), std::nullopt);
  // A directory in the way of the temporary file.
  ASSERT_EQ(::mkdir(dir.File("data.tmp").c_str(), 0700), 0);
  auto cause = ReplaceFile(path, "lost", {.tempPath = dir.File("data.tmp")});
  ASSERT_TRUE(cause);
  EXPECT_FALSE(cause->empty());
  EXPECT_EQ(ReadWholeFile(path), "kept");
  // A target that cannot be renamed over: a non-empty directory.
  ASSERT_EQ(::mkdir(dir.File("box").c_str(), 0700), 0);
  ASSERT_EQ(ReplaceFile(dir.File("box/inner"), "x"), std::nullopt);
  EXPECT_TRUE(ReplaceFile(dir.File("box"), "y"));
  EXPECT_EQ(ReadWholeFile(dir.File("box/inner")), "x");
  // The three names are data, box and the directory data.tmp made above.
  EXPECT_EQ(Names(dir.path()).size(), 3u) << "no temporary file is left";
}

TEST(WholeFileTest, LinkIsFollowedOnlyWhenAsked) {
  test::TempDir dir;
  ASSERT_EQ(ReplaceFile(dir.File("real"), "one"), std::nullopt);
  // The link target is relative and resolves against the directory of the link, not the working
  // directory of the test.
  ASSERT_EQ(::symlink("real", dir.File("link").c_str()), 0);
  ASSERT_EQ(ReplaceFile(dir.File("link"), "two", {.tempPath = {}, .keepMode = false, .followLink = true}),
            std::nullopt);
  struct stat info{};
  ASSERT_EQ(::lstat(dir.File("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadWholeFile(dir.File("real")), "two");
  // Without followLink the rename replaces the link itself with a regular file, so real still
  // holds "two".
  ASSERT_EQ(ReplaceFile(dir.File("link"), "three"), std::nullopt);
  ASSERT_EQ(::lstat(dir.File("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadWholeFile(dir.File("real")), "two");
}

TEST(WholeFileTest, ReadAllStopsAtTheLimit) {
  test::TempDir dir;
  const std::string path = dir.File("data");
  const std::string bytes(200000, 'x');
  ASSERT_EQ(ReplaceFile(path, bytes), std::nullopt);
  // The limit is inclusive: 200000 bytes pass with a limit of 200000, while 199999 gives no result
  // at all and not a shortened one.
  for (const auto& [limit, whole] : {std::pair{bytes.size(), true}, std::pair{bytes.size() - 1, false}}) {
    SCOPED_TRACE(limit);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto read = ReadAll(fd, limit);
    ::close(fd);
    EXPECT_EQ(read.has_value(), whole);
    if (read) {
      EXPECT_EQ(*read, bytes);
    }
  }
  EXPECT_FALSE(ReadWholeFile(dir.File("missing")));
  EXPECT_FALSE(ReadWholeFile(dir.path()));
}

}  // namespace
}  // namespace tessel
