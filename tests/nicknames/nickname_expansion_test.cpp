// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nicknames/NicknameExpansion.h"
#include "nicknames/NicknamesDoc.h"
#include "nicknames/RecipientList.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// The loaded nicknames and the recipient list are program-wide, so both are reset before each
// test. The destructor closes the nicknames before the base class takes its own part down.
class NicknameExpansionTest : public test::MailDirFixture {
 protected:
  NicknameExpansionTest() {
    CloseNicknames();
    TheRecipientList() = RecipientList();
  }
  ~NicknameExpansionTest() override { CloseNicknames(); }

  // Replaces the nickname file and loads it again. A failed ASSERT leaves only this function, not
  // the test that called it, so the test's later checks would then fail as well.
  void Book(const std::string& text) {
    CloseNicknames();
    // Each book is a new one: an index left by the previous book may carry the same time stamp when both
    // are written within one tick of the file system's clock, and would then look current.
    std::filesystem::remove(File("NNdbase.toc"));
    WriteFile("NNdbase.txt", text);
    ASSERT_TRUE(LoadNicknames());
  }

  // A mark left set by a failed run could make a later expansion take that nickname for circular.
  // Only the main file is searched, which is where Book puts its entries.
  bool AnyExpanding() const {
    for (const auto& n : NicknamesDoc()->MainFile().nicknames())
      if (n->expanding) return true;
    return false;
  }
};

// Expansion is recursive and keeps positions: TEAM becomes ann and Bob@x, and ann in turn its two
// addresses, all between first@x and last@x. Commas inside quotes or parentheses do not separate,
// line ends do, and empty entries vanish.
TEST_F(NicknameExpansionTest, ExpandsNestedNicknamesInPlace) {
  Book("alias team ann, Bob@x\r\nalias ann ann@x,(Ann, A.) ann2@x\r\nalias solo s@x\r\n");
  struct Row {
    const char* name;
    const char* text;
    const char* expanded;
  };
  const std::vector<Row> rows = {
      {"no nicknames: entries trimmed and joined", " a@x ,b@y\r\n\r\nc@z,,", "a@x, b@y, c@z"},
      {"two-line nickname", "ann", "ann@x, (Ann, A.) ann2@x"},
      {"nested in place", "first@x, TEAM, last@x", "first@x, ann@x, (Ann, A.) ann2@x, Bob@x, last@x"},
      {"capitals match the stored name", "SOLO", "s@x"},
      {"quoted comma is not a separator", "\"solo, x\" <q@x>, solo", "\"solo, x\" <q@x>, s@x"},
      {"empty text", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto expanded = ExpandNicknames(row.text);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(*expanded, row.expanded);
  }
  EXPECT_TRUE(host_.Dialogs().empty());
}

// The chain runs a, b, c, d and back to a, written "A" in the last entry, so the loop must be
// found without regard to case. The failure gives no partial text, not even first@x, and shows one
// dialog.
TEST_F(NicknameExpansionTest, CircularReferenceThroughThreeOthersIsReportedAndFlagsClear) {
  Book("alias a x@x, b\r\nalias b c\r\nalias c d\r\nalias d y@y, A\r\n");
  EXPECT_FALSE(ExpandNicknames("first@x, a"));
  ASSERT_EQ(host_.DialogTexts().size(), 1u);
  EXPECT_EQ(host_.DialogTexts()[0],
            "Circular reference in \"a\"\r\n\r\nAn alias with a circular reference was encountered in this "
            "message.  Please fix the alias and try again.");
  EXPECT_FALSE(AnyExpanding());

  // Once the nickname is corrected, the same run expands it.
  LookupNickname("d")->SetAddresses("y@y");
  auto expanded = ExpandNicknames("a");
  ASSERT_TRUE(expanded);
  EXPECT_EQ(*expanded, "x@x, y@y");
}

// One overlong entry fails the whole text, including the valid nickname before it. The limit lies
// between the two calls: 255 characters pass, and 256 after a blank do not.
TEST_F(NicknameExpansionTest, OverlongEntryFails) {
  Book("alias a a@x\r\n");
  std::string longEntry(256, 'q');
  EXPECT_FALSE(ExpandNicknames("a, " + longEntry + ", tail"));
  ASSERT_EQ(host_.DialogTexts().size(), 1u);
  // The text shown starts where the entry starts, blank included, and stops after 100 characters.
  EXPECT_EQ(host_.DialogTexts()[0], "Address < " + std::string(99, 'q') + "> too long.");
  EXPECT_TRUE(ExpandNicknames(std::string(255, 'q')));
}

/// An edit field held in memory.
class FakeField : public TextField {
 public:
  // Positions are byte offsets into the text, not characters, and start must not exceed end, since
  // ReplaceSelection subtracts them.
  FakeField(std::string text, size_t start, size_t end) : text_(std::move(text)), start_(start), end_(end) {}
  std::string Text() const override { return text_; }
  size_t SelectionStart() const override { return start_; }
  size_t SelectionEnd() const override { return end_; }
  void SetSelection(size_t start, size_t end) override { start_ = start, end_ = end; }
  // The caret ends up behind the new text with nothing selected: "hn" put in at 2 of "jo" gives
  // "john" with the caret at 4.
  void ReplaceSelection(std::string_view text) override {
    text_.replace(start_, end_ - start_, text);
    start_ = end_ = start_ + text.size();
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  size_t start_, end_;
};

// A beep means that more than one name still fits; no match is silent. With john and johnny, "jo"
// grows by the shared "hn" and beeps. Shift expands only a single match. The order in the book
// matters: a whole name met first ends the search as the one match, but if johnny comes before
// john both count, so it beeps and does not expand. The typed part keeps its case, as in "JOhn".
TEST_F(NicknameExpansionTest, FinishNicknameCompletesTheCommonPart) {
  struct Row {
    const char* name;
    const char* book;
    std::string text;
    size_t selStart, selEnd;
    bool shift;
    const char* result;
    int beeps;
  };
  // Offsets in the non-ASCII rows count bytes: "日" takes three, so the caret after "jü" is at 8.
  // The inserted part takes the field's encoding. In UTF-8, "ü" and "ö" share the lead byte C3,
  // and stopping after it would leave half a character, so "j" stays as it is. In Latin-1, B1 is a
  // whole character and is kept, though it looks like a UTF-8 continuation byte.
  const std::vector<Row> rows = {
      {"two names, nothing in common", "alias john j@x\r\nalias joan o@x\r\n", "jo", 2, 2, false, "jo", 1},
      {"common part inserted, then beep", "alias john j@x\r\nalias johnny y@x\r\n", "jo", 2, 2, false, "john", 1},
      {"one match with Shift expands", "alias john j@x, k@x\r\nalias bob b@x\r\n", "a@x, jo", 7, 7, true,
       "a@x, j@x, k@x", 0},
      {"after a comma and blanks", "alias john j@x\r\n", "a@x,  jo", 8, 8, false, "a@x,  john", 0},
      {"on the caret's line only", "alias john j@x\r\n", "x@y\r\njo", 7, 7, false, "x@y\r\njohn", 0},
      {"selection is the partial name", "alias john j@x\r\n", "JO, b@x", 0, 2, false, "JOhn, b@x", 0},
      {"no match changes nothing", "alias john j@x\r\n", "zz", 2, 2, false, "zz", 0},
      {"exact name, one match", "alias john j@x\r\n", "john", 4, 4, false, "john", 0},
      {"whole name first: the search stops there", "alias john j@x\r\nalias johnny y@x\r\n", "john", 4, 4, true,
       "j@x", 0},
      {"whole name after a longer one", "alias johnny y@x\r\nalias john j@x\r\n", "john", 4, 4, true, "john", 1},
      // The nicknames window keeps names in Latin-1; a field holding "日" is UTF-8 all through.
      {"Latin-1 name, UTF-8 field", "alias j\xFCrgen j@x\r\n", "\xE6\x97\xA5, j\xC3\xBC", 8, 8, false,
       "\xE6\x97\xA5, j\xC3\xBCrgen", 0},
      {"UTF-8 name, Latin-1 field", "alias j\xC3\xBCrgen j@x\r\n", "j\xFC", 2, 2, false, "j\xFCrgen", 0},
      {"Latin-1 name, UTF-8 selection: all in the name's form", "alias j\xFCrgen j@x\r\n", "\xE2\x80\x94 j\xC3\xBC", 4,
       7, false, "\xE2\x80\x94 j\xFCrgen", 0},
      {"UTF-8 names that differ inside a character", "alias j\xC3\xBCrgen a@x\r\nalias j\xC3\xB6rg b@x\r\n", "j", 1,
       1, false, "j", 1},
      {"Latin-1 names share their last byte", "alias a\xB1x a@x\r\nalias a\xB1y b@x\r\n", "a", 1, 1, false,
       "a\xB1", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The book is loaded before the records are cleared, so only beeps from FinishNickname are
    // counted.
    Book(row.book);
    host_.ClearRecords();
    FakeField field(row.text, row.selStart, row.selEnd);
    FinishNickname(field, row.shift);
    EXPECT_EQ(field.text(), row.result);
    EXPECT_EQ(host_.Beeps(), row.beeps);
  }
}

// The result tells whether the list changed, so marking ann a second time returns false. The file
// is written with each change: it holds "ann" after the first call and is empty, not removed, once
// the mark is taken back.
TEST_F(NicknameExpansionTest, RecipientMarkFollowsTheList) {
  Book("alias ann a@x\r\n");
  CNickname* ann = LookupNickname("ann");
  ASSERT_TRUE(ann);
  EXPECT_TRUE(SetOnRecipientList(*ann, true));
  EXPECT_TRUE(ann->onRecipientList);
  EXPECT_EQ(ReadFile(File("RCPdbase.txt")), "ann\r\n");
  EXPECT_FALSE(SetOnRecipientList(*ann, true));
  EXPECT_TRUE(SetOnRecipientList(*ann, false));
  EXPECT_EQ(ReadFile(File("RCPdbase.txt")), "");
}

}  // namespace
}  // namespace tessel
