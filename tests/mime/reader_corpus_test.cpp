// SPDX-License-Identifier: MIT
// The corpus of tests/data/messages: messages written by other mail software, the text the reader must
// store for each ("{DIR}" standing for the attachment directory) and the original bytes of each attachment.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/MailDirFixture.h"
#include "ReaderHarness.h"

namespace tessel::test {
namespace {

// Runs the .eml messages of the corpus through the reader and compares the stored text, the
// attachment bytes and the list of saved files with the .stored and .files entries of the same
// base name. The manifest pairs a saved name with the original it must equal byte for byte.
const std::string kCorpus = std::string(TESSEL_TEST_DATA) + "/messages/";

std::vector<std::string> CorpusNames() {
  std::vector<std::string> names;
  // The length test keeps the subtraction from wrapping on short names and leaves out a file
  // called just ".eml".
  for (const auto& file : FilesIn(kCorpus, {}))
    if (file.size() > 4 && file.substr(file.size() - 4) == ".eml") names.push_back(file.substr(0, file.size() - 4));
  return names;
}

class ReaderCorpusTest : public ShortNamesFixture {};

TEST_F(ReaderCorpusTest, StoresTheExpectedTextAndTheOriginalAttachments) {
  const auto names = CorpusNames();
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // The messages share one directory, so leftovers would appear in the next outcome.files.
    // Tessel.ini is spared.
    for (const auto& file : FilesIn(Dir(), {"Tessel.ini"})) ::unlink(File(file).c_str());
    const auto outcome = ReadThrough(Dir(), Slurp(kCorpus + name + ".eml"));
    EXPECT_EQ(outcome.body, BodyResult::EndOfMessage);
    EXPECT_EQ(outcome.decodeErrors, 0);

    std::string expected = Slurp(kCorpus + name + ".stored");
    // Six is the length of "{DIR}/"; the slash is replaced too because Dir() ends with its own.
    for (std::size_t at; (at = expected.find("{DIR}/")) != std::string::npos;) expected.replace(at, 6, Dir());
    EXPECT_EQ(outcome.text, expected);
    if (outcome.text != expected) std::ofstream(kCorpus + name + ".actual", std::ios::binary) << outcome.text;

    std::istringstream manifest(Slurp(kCorpus + name + ".files"));
    std::vector<std::string> expectedFiles;
    std::string saved, original;
    while (manifest >> saved >> original) {
      expectedFiles.push_back(saved);
      EXPECT_EQ(Slurp(File(saved)), Slurp(kCorpus + "originals/" + original)) << saved;
    }
    // The manifest may list files in any order, so it is sorted before the comparison.
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(outcome.files, expectedFiles);
  }
}

}  // namespace
}  // namespace tessel::test
