// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "find/BlockSearcher.h"
#include "find/FindDoc.h"
#include "send/CompMessageDoc.h"
#include "store/StoreFixture.h"

namespace tessel::test {
namespace {

// The texts after the separator lines, so that expected offsets read straight off them.
const std::string kIn0 = "From: Ann <ann@x>\r\nSubject: Budget plans\r\n\r\nThe QUARTERLY report is late.\r\n";
// "aaa" gives the search for "aa" two overlapping places, at offsets 56 and 57 of this text.
const std::string kIn1 = "From: Bob <bob@y>\r\nSubject: Lunch\r\n\r\nQuarterly figures, aaa.\r\n";
const std::string kOutBody = "See the quarterly numbers.\r\n";
const std::string kAlpha0 = "From: Dan <dan@w>\r\nSubject: Notes\r\n\r\nquarterly notes\r\n";
// The searched word stands in the subject and in the body here, so a search that entered the Trash
// would show up as extra hits.
const std::string kTrash0 = "From: Eve <eve@v>\r\nSubject: quarterly junk\r\n\r\nquarterly\r\n";
// These 39 bytes precede each message in the raw mailbox files but do not count in a "text"
// offset, which starts at the byte after this line.
const std::string kSeparator = "From ???@??? Tue Mar 05 09:04:05 1996\r\n";

// Gives the first occurrence only: At(kIn0, "QUARTERLY") is 19 + 23 + 2 + 4 = 48, for the two
// header lines, the empty line and "The ". A text that does not occur gives -1, since npos is cast
// to a signed number, so a mistyped expectation cannot equal a real hit.
int64_t At(const std::string& text, const std::string& what) { return static_cast<int64_t>(text.find(what)); }

// A mail directory with In, Out (one composition), the folder Work with Alpha, and the Trash.
class FindTest : public StoreFixture {
 protected:
  // The files must be on disk before RefreshTree at the end, so that the mailbox tree the searches
  // walk includes them.
  FindTest() {
    WriteFile("In.mbx", kSeparator + kIn0 + kSeparator + kIn1);
    std::array<std::string, kNumHeaders> headers{"carol@z", "me@here", "Quarterly review", "", "", ""};
    // Out holds a composition rather than raw mail. Its hits name a header field or "body" and
    // count from the start of that field, while hits in the other mailboxes count through headers
    // and body together as "text".
    WriteFile("Out.mbx", FormatStoredComposition(headers, kOutBody, 826000000));
    WriteFile("Trash.mbx", kSeparator + kTrash0);
    std::filesystem::create_directories(File("Work.fol"));
    WriteFile("Work.fol/Alpha.mbx", kSeparator + kAlpha0);
    RefreshTree(Dir());
  }

  // Every match of Find and then Next, as "mailbox index field offset".
  std::vector<std::string> All(const FindOptions& options, const std::string& from = "") {
    // Left as it is, the place means a search from the first mailbox on. A name given in `from`
    // must be one the tree knows, because the result of FindMailboxByName is dereferenced
    // unchecked.
    FindPlace start;
    if (!from.empty()) start.mailboxPath = FindMailboxByName(from)->path;
    CFindDoc doc;
    std::vector<std::string> hits;
    // The loop ends at any result other than Found, so NotFound, NoMore and Stopped all look alike
    // here: the list just ends. Tests that care which one came call CFindDoc themselves.
    for (FindResult r = doc.Find(options, start); r == FindResult::Found; r = doc.Next()) hits.push_back(Hit(doc));
    return hits;
  }
  // The same from the start, as "mailbox index field offset+length".
  std::vector<std::string> AllWithLengths(const FindOptions& options) {
    // Lengths matter where the bytes found can differ in number from the bytes typed, as with
    // another spelling or an encoded word.
    CFindDoc doc;
    std::vector<std::string> hits;
    for (FindResult r = doc.Find(options, {}); r == FindResult::Found; r = doc.Next())
      hits.push_back(Hit(doc) + "+" + std::to_string(doc.LastMatch().length));
    return hits;
  }
  // Reads the document's last match, so it is meaningful only right after a call that returned
  // Found.
  static std::string Hit(const CFindDoc& doc) {
    const FindMatch& m = doc.LastMatch();
    return m.mailboxName + " " + std::to_string(m.index) + " " + std::string(FindFieldName(m.field)) + " " +
           std::to_string(m.offset);
  }
  // Builds the expected side in exactly the format of Hit; a change to one needs the same change
  // in the other.
  static std::string H(const std::string& mailbox, int index, const std::string& field, int64_t offset) {
    return mailbox + " " + std::to_string(index) + " " + field + " " + std::to_string(offset);
  }
};

// Each row runs one search to its end and compares the whole list, so an extra hit, a lost hit and
// a wrong order all fail.
TEST_F(FindTest, MatchesInSearchOrder) {
  struct Row {
    const char* name;
    FindOptions options;
    std::string from;
    std::vector<std::string> hits;
  };
  // The order is part of the expectation: In, then Out, then the mailbox inside the folder, and
  // within a composition the subject before the body. The offsets come to 48, 37, 0, 8 and 37.
  const std::vector<std::string> everyQuarterly = {
      H("In", 0, "text", At(kIn0, "QUARTERLY")), H("In", 1, "text", At(kIn1, "Quarterly")), H("Out", 0, "Subject", 0),
      H("Out", 0, "body", At(kOutBody, "quarterly")), H("Work/Alpha", 0, "text", At(kAlpha0, "quarterly"))};
  // The options are the search text, Match case and summaries only, in this order. With summaries
  // only, the hits name "subject" or "who" and count from the start of that summary text, so
  // "budget" is at 0 although the word stands further on in the message.
  const std::vector<Row> rows = {
      {"lower case finds every case, across folders, never in the Trash",
       {"quarterly", false, false},
       "",
       everyQuarterly},
      {"match case finds only the same letters",
       {"Quarterly", true, false},
       "",
       {H("In", 1, "text", At(kIn1, "Quarterly")), H("Out", 0, "Subject", 0)}},
      {"capitals without match case", {"QUARTERLY", false, false}, "", everyQuarterly},
      {"capitals with match case", {"QUARTERLY", true, false}, "", {H("In", 0, "text", At(kIn0, "QUARTERLY"))}},
      {"overlapping matches",
       {"aa", false, false},
       "",
       {H("In", 1, "text", At(kIn1, "aaa")), H("In", 1, "text", At(kIn1, "aaa") + 1)}},
      {"two matches in one header line", {"ann", false, false}, "", {H("In", 0, "text", 6), H("In", 0, "text", 11)}},
      {"summaries only: the subject", {"budget", false, true}, "", {H("In", 0, "subject", 0)}},
      {"summaries only: not the body", {"late", false, true}, "", {}},
      {"summaries only: who of an outgoing message", {"CAROL", false, true}, "", {H("Out", 0, "who", 0)}},
      {"from a mailbox on",
       {"quarterly", false, false},
       "Work/Alpha",
       {H("Work/Alpha", 0, "text", At(kAlpha0, "quarterly"))}},
      {"a start in the Trash begins at In", {"lunch", false, false}, "Trash", {H("In", 1, "text", At(kIn1, "Lunch"))}},
      {"absent", {"zebra", false, false}, "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // All makes a new CFindDoc for each row, so no search position carries over from the row
    // before.
    EXPECT_EQ(All(row.options, row.from), row.hits);
  }
  // A search leaves the mailboxes' stored names as they were.
  CloseAllTocs();
  // Hits name this mailbox "Work/Alpha", but its table of contents must still hold the plain
  // "Alpha" at byte 8. The explicit length 6 keeps the terminating NUL in the comparison; without
  // it the string would end after five characters.
  EXPECT_EQ(ReadFile(File("Work.fol/Alpha.toc")).substr(8, 6), std::string("Alpha\0", 6));
}

// One document is used throughout, since each step depends on the match the step before it left
// behind. Reordering the calls changes what every later one should find.
TEST_F(FindTest, StepsGoOnFromTheLastMatchAndTheEndIsTold) {
  CFindDoc doc;
  ASSERT_EQ(doc.Find({"quarterly", false, false}, {}), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("In", 0, "text", At(kIn0, "QUARTERLY")));
  ASSERT_EQ(doc.NextMessage(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("In", 1, "text", At(kIn1, "Quarterly")));
  // From message 1 of In this leads to the first match in Out, which is in the subject. The second
  // match of that composition, in its body, is left for the next step.
  ASSERT_EQ(doc.NextMailbox(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("Out", 0, "Subject", 0));
  // Find Again stays in the message, then starts it over.
  ASSERT_EQ(doc.FindAgain(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("Out", 0, "body", At(kOutBody, "quarterly")));
  // Clearing the records first makes the following comparison see only the dialog of the next
  // call.
  host_.ClearRecords();
  EXPECT_EQ(doc.FindAgain(), FindResult::NoMore);
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"No more instances of \"quarterly\" found."});
  // Running out of matches in the message did not end the search: the same call now returns to the
  // subject match at offset 0.
  ASSERT_EQ(doc.FindAgain(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("Out", 0, "Subject", 0));
  ASSERT_EQ(doc.NextMailbox(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("Work/Alpha", 0, "text", At(kAlpha0, "quarterly")));
  host_.ClearRecords();
  EXPECT_EQ(doc.Next(), FindResult::NoMore);
  // Unlike the end of one message under FindAgain, the end of the last mailbox under Next finishes
  // the search, and CanContinue tells so.
  EXPECT_FALSE(doc.CanContinue());
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"No more instances of \"quarterly\" found."});

  host_.ClearRecords();
  // A search without a single match has its own result and its own dialog text, distinct from
  // running out after earlier matches.
  EXPECT_EQ(doc.Find({"zebra", false, false}, {}), FindResult::NotFound);
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"\"zebra\" not found."});
}

TEST_F(FindTest, InterruptionStopsWhereItIsAndNextGoesOn) {
  CFindDoc doc;
  // The host interrupts after one pump, before the search has reached its only match, in the
  // second message of In.
  host_.StopAfterPumps(1);
  EXPECT_EQ(doc.Find({"figures", false, false}, {}), FindResult::Stopped);
  EXPECT_TRUE(doc.CanContinue());
  // Next takes up the interrupted search although there is no match to go on from. The word occurs
  // once in the mailboxes, so finding it shows that the interruption skipped nothing.
  EXPECT_EQ(doc.Next(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("In", 1, "text", At(kIn1, "figures")));
}

TEST_F(FindTest, OpenCompositionIsSearchedAsItsWindowHoldsIt) {
  CTocDoc* out = GetOutToc();
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->NumSums(), 1);
  CCompMessageDoc* doc = GetCompMessageDoc(*out->GetSummary(0));
  ASSERT_NE(doc, nullptr);
  // The stored composition has no such text, and nothing saves the change before the search. The
  // hit can therefore come only from the open window's document.
  doc->SetHeader(HeaderField::Cc, "walrus@sea");
  EXPECT_EQ(All({"walrus", false, false}), std::vector<std::string>{H("Out", 0, "Cc", 0)});
  CloseAllCompMessageDocs();
}

// Mail keeps its text as it came, in Latin-1 or in UTF-8: a search finds a text in either spelling, with the
// length of the spelling found, and without Match case folds the Latin-1 letters of UTF-8 text too.
TEST_F(FindTest, TextIsFoundInLatin1AndInUtf8) {
  // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
  // and the "e" of the word would become part of it. The same holds for the other split literals
  // below.
  const std::string latin1 = "From: a@x\r\nSubject: Herr M\xFCller\r\n\r\nGr\xFC\xDF" "e an M\xFCller.\r\n";
  const std::string utf8 = "From: b@x\r\nSubject: Gr\xC3\xBC\xC3\x9F" "e\r\n\r\nM\xC3\x9CLLER und \xC5\x81\xC3\xB3" "d\xC5\xBA\r\n";
  const std::string encoded = "From: =?utf-8?q?Jos=C3=A9_Rivi=C3=A8re?= <j@x>\r\nSubject: =?iso-8859-1?q?Caf=E9?=\r\n\r\nx\r\n";
  WriteFile("In.mbx", kSeparator + latin1 + kSeparator + utf8 + kSeparator + encoded);
  // In bytes, "An " puts the name at 3, its seven bytes end at 10, and after the blank the dash
  // stands at 11 with a length of 3. These are the numbers the rows for Out expect.
  std::array<std::string, kNumHeaders> headers{"carol@z", "me@here", "An M\xC3\xBCller \xE2\x80\x94 bitte", "", "", ""};
  WriteFile("Out.mbx", FormatStoredComposition(headers, "Hallo Herr M\xC3\xBCller\r\n", 826000000));
  // The mailboxes now hold other messages than the fixture wrote. Closing the tables and removing
  // their files makes the next search build them from the new text instead of using offsets of the
  // old one.
  CloseAllTocs();
  std::filesystem::remove(File("In.toc"));
  std::filesystem::remove(File("Out.toc"));
  struct Row {
    const char* name;
    FindOptions options;
    std::vector<std::string> hits;  ///< "mailbox index field offset+length"
  };
  // The Latin-1 name is six bytes long and the UTF-8 one seven, which is where the +6 and +7 come
  // from. This one is the name in the subject, at offset 25.
  const std::string muellerL = "In 0 text " + std::to_string(At(latin1, "M\xFCller")) + "+6";
  // The full stop only steers At past the subject to the name in the body, at offset 44; it is not
  // part of the match, so the length stays 6.
  const std::string mueller2L = "In 0 text " + std::to_string(At(latin1, "M\xFCller.")) + "+6";
  const std::string muellerU = "In 1 text " + std::to_string(At(utf8, "M\xC3\x9CLLER")) + "+7";
  // Folding differs by spelling. "GRÜßE" finds the UTF-8 subject but not the Latin-1 body, where
  // the typed Ü would be byte DC and the mail has FC. Summary hits count in the decoded text as
  // UTF-8: after "José ", six bytes, the surname starts at 6 and is 8 long.
  const std::vector<Row> rows = {
      {"UTF-8 search text: both spellings, Latin-1 letters folded in UTF-8",
       {"m\xC3\xBCller", false, false},
       {muellerL, mueller2L, muellerU, "Out 0 Subject 3+7", "Out 0 body 11+7"}},
      {"Latin-1 search text finds the same", {"m\xFCller", false, false},
       {muellerL, mueller2L, muellerU, "Out 0 Subject 3+7", "Out 0 body 11+7"}},
      {"match case", {"M\xC3\xBCller", true, false}, {muellerL, mueller2L, "Out 0 Subject 3+7", "Out 0 body 11+7"}},
      {"beyond Latin-1: the UTF-8 spelling only", {"\xC5\x81\xC3\xB3" "d\xC5\xBA", false, false},
       {"In 1 text " + std::to_string(At(utf8, "\xC5\x81")) + "+7"}},
      {"capitals beyond ASCII fold in UTF-8 text; Latin-1 text folds ASCII letters as before",
       {"GR\xC3\x9C\xC3\x9F" "E", false, false}, {"In 1 text " + std::to_string(At(utf8, "Gr")) + "+7"}},
      {"summaries", {"gr\xC3\xBC\xC3\x9F" "e", false, true}, {"In 1 subject 0+7"}},
      {"summaries of a composition", {"\xE2\x80\x94", false, true}, {"Out 0 subject 11+3"}},
      {"summaries in encoded words, as shown", {"rivi\xC3\xA8re", false, true}, {"In 2 who 6+8"}},
      {"summaries in encoded words, typed in Latin-1", {"caf\xE9", false, true}, {"In 2 subject 0+5"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AllWithLengths(row.options), row.hits);
  }
}

// Header fields in encoded words are found as the message window shows them decoded: a match inside a word
// covers the whole word (or the adjacent words that split a character between them), text outside words keeps
// its own place; encoded words in a body are no header and stay as they are.
TEST_F(FindTest, HeaderTextInEncodedWordsIsFoundAsShown) {
  // The word takes 23 bytes in the file though it shows only six letters. A hit inside it is
  // expected with those 23 bytes, so that the range found covers the raw word completely.
  const std::string from = "=?utf-8?q?M=C3=BCller?=";
  const std::string to = "=?ISO-8859-1?B?SvxyZ2Vu?=";
  const std::string subject = "=?utf-8?b?TWVldGluZyBub3Rlcw==?=";
  // The body repeats both texts on purpose. The name appears there unencoded and must be found as
  // a plain seven-byte hit, while "Meeting_notes" has an underscore, so a search with a blank can
  // match only in the header.
  const std::string words = "From: " + from + " <m@x>\r\nTo: " + to + " <j@x>\r\nSubject: " + subject +
                            "\r\n\r\nbody M\xC3\xBCller, Meeting_notes\r\n";
  // The two bytes of ü, C3 and BC, lie in different words with a folded line break between them.
  // Neither word can be decoded into whole characters without the other.
  const std::string split = "From: k@x\r\nSubject: Re: =?utf-8?q?Gr=C3?=\r\n =?utf-8?q?=BC=C3=9Fe_aus_K=C3=B6ln?=\r\n\r\nx\r\n";
  // No row lists a hit in message 2: the same encoded word after the empty line stays raw text,
  // and the name does not occur in it.
  const std::string inBody = "From: a@x\r\n\r\n=?utf-8?q?M=C3=BCller?=\r\n";
  WriteFile("In.mbx", kSeparator + words + kSeparator + split + kSeparator + inBody);
  CloseAllTocs();
  std::filesystem::remove(File("In.toc"));
  // The caller gives the length itself, since a hit may reach beyond the text used to locate it,
  // as with "From" and 6 + 23 = 29 bytes.
  const auto hit = [](int index, const std::string& text, const std::string& what, std::size_t length) {
    return "In " + std::to_string(index) + " text " + std::to_string(At(text, what)) + "+" + std::to_string(length);
  };
  // This must repeat the two words of `split` exactly, line break and blank included, or At would
  // give -1. It is 17 + 3 + 36 = 56 bytes long.
  const std::string run = "=?utf-8?q?Gr=C3?=\r\n =?utf-8?q?=BC=C3=9Fe_aus_K=C3=B6ln?=";
  struct Row {
    const char* name;
    FindOptions options;
    std::vector<std::string> hits;  ///< "mailbox index field offset+length"
  };
  // Partial matches widen only on the side that lies in a word. "re: gr" starts at the plain "Re:"
  // and takes its four bytes as they are, then the whole run: 4 + 56 = 60. "köln" lies entirely in
  // the second word, yet its hit covers both, because they share a character.
  const std::vector<Row> rows = {
      {"a UTF-8 word, then the same text in the body", {"m\xC3\xBCller", false, false},
       {hit(0, words, from, from.size()), hit(0, words, "M\xC3\xBCller,", 7)}},
      {"typed in Latin-1", {"M\xFCller", true, false}, {hit(0, words, from, from.size()), hit(0, words, "M\xC3\xBCller,", 7)}},
      {"match case holds in a word too", {"M\xC3\x9CLLER", true, false}, {}},
      {"a base64 word in Latin-1", {"j\xC3\xBCrgen", false, false}, {hit(0, words, to, to.size())}},
      {"ASCII text that a base64 word hides, with its blank", {"meeting notes", false, false},
       {hit(0, words, subject, subject.size())}},
      {"a match from text outside the word into it", {"from: m\xC3\xBC", false, false},
       {hit(0, words, "From", 6 + from.size())}},
      {"a character split between two words: both", {"gr\xC3\xBC\xC3\x9F" "e aus", false, false},
       {hit(1, split, run, run.size())}},
      {"inside the second of two words that split a character", {"k\xC3\xB6ln", false, false},
       {hit(1, split, run, run.size())}},
      {"text before the words keeps its place", {"re: gr", false, false}, {hit(1, split, "Re:", 4 + run.size())}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AllWithLengths(row.options), row.hits);
  }
}

TEST_F(FindTest, HitAcrossTheReadBlockOfALargeMailboxIsFound) {
  // The text "needle" starts three bytes before the first block boundary of the file.
  const std::size_t boundary = BlockSearcher::kDefaultBlockSize;
  // The separator is included, so head.size() + body.size() is a position in the file, which is
  // what blocks are counted in.
  std::string head = kSeparator + "From: big@x\r\nSubject: big\r\n\r\n";
  std::string body;
  while (head.size() + body.size() + 80 < boundary - 3) body += std::string(78, 'x') + "\r\n";
  // The loop stops with 1 to 80 bytes still to fill, so the subtraction cannot wrap below zero.
  // The filler then ends at boundary - 3, leaving "nee" in the first block and "dle" in the
  // second.
  body += std::string(boundary - 3 - head.size() - body.size(), 'y') + "needle" + "\r\nend\r\n";
  WriteFile("In.mbx", head + body);
  CloseAllTocs();
  std::filesystem::remove(File("In.toc"));
  // The expected offset drops the 39 separator bytes, since a hit counts from the start of the
  // message. Searching in capitals makes the folding work across the boundary as well.
  EXPECT_EQ(All({"NEEDLE", false, false}),
            std::vector<std::string>{H("In", 0, "text", static_cast<int64_t>(boundary - 3 - kSeparator.size()))});
}

// The block reader itself: every occurrence, in files whose occurrences lie across block boundaries of
// every size tried.
TEST(BlockSearcherTest, FindsEveryOccurrenceWhateverTheBlockSize) {
  TempDir dir;
  std::string text;
  // Gives 600 bytes that mix both cases, blanks and line ends in a shifting pattern, so short
  // needles occur in many surroundings.
  for (int i = 0; i < 600; ++i) text += static_cast<char>("abcAB \r\n"[(i * 7 + i / 13) % 8]);
  // The places are chosen near block ends: 14 to 18 crosses 16, 62 to 66 crosses 64, and 4093 to
  // 4097 crosses 4096 with three bytes before and two after it. Even places get lower case and odd
  // ones mixed case, so Match case changes the result.
  for (std::size_t at : {0u, 14u, 62u, 253u, 1020u, 4093u}) {
    // Places beyond the 600 bytes need the text lengthened first, with a letter that no needle
    // contains. The last one brings it to 4098 bytes.
    if (at + 5 > text.size()) text.resize(at + 5, 'z');
    text.replace(at, 5, at % 2 ? "AbBaB" : "abbab");
  }
  const std::string path = dir.File("box.mbx");
  {
    // Binary mode keeps \r and \n as they are on any platform, which the offsets rely on. The file
    // is closed before a searcher opens it, so no bytes are left in the stream's buffer.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  for (const std::string needle : {"abbab", "b", "B", "\r"}) {
    for (bool matchCase : {false, true}) {
      // Folds ASCII letters only, which is enough for this text, and gives a plain reference
      // independent of the searcher.
      auto fold = [&](std::string t) {
        if (!matchCase)
          std::transform(t.begin(), t.end(), t.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; });
        return t;
      };
      const std::string hay = fold(text);
      const std::string wanted = fold(needle);
      std::vector<int64_t> expected;
      // Going on at p + 1 rather than after the match keeps overlapping occurrences in the list;
      // the searcher below is stepped in the same way.
      for (std::size_t p = hay.find(wanted); p != std::string::npos; p = hay.find(wanted, p + 1))
        expected.push_back(static_cast<int64_t>(p));
      // Makes sure the comparison is not one of two empty or nearly empty lists.
      ASSERT_GE(expected.size(), 2u);
      // The sizes run from one block for the whole file down to a single byte, where every longer
      // needle is spread over several blocks.
      for (std::size_t block :
           {std::size_t{1} << 20, std::size_t{4096}, std::size_t{16}, std::size_t{7}, std::size_t{1}}) {
        SCOPED_TRACE(needle + " " + std::to_string(block) + (matchCase ? " match case" : ""));
        BlockSearcher searcher(needle, matchCase, block);
        ASSERT_TRUE(searcher.Open(path));
        std::vector<int64_t> found;
        for (int64_t p = searcher.Find(0, static_cast<int64_t>(text.size())); p >= 0;
             p = searcher.Find(p + 1, static_cast<int64_t>(text.size())))
          found.push_back(p);
        EXPECT_EQ(found, expected);
        // A range that ends inside an occurrence does not hold it.
        const int64_t lastAt = expected.back();
        // For a one-byte needle this range is empty, so that case is covered too.
        EXPECT_EQ(searcher.Find(lastAt, lastAt + static_cast<int64_t>(needle.size()) - 1), BlockSearcher::kNone);
        // The forward search has already reached the end of the file, so this also makes the
        // reader go back. The first line feed is at 9; the one generated at 1 was overwritten by
        // the text placed at 0.
        EXPECT_EQ(searcher.FindByte('\n', 0, 600), static_cast<int64_t>(text.find('\n')));
        // Ranges taken backwards, as a table of contents in another order than the file gives them.
        constexpr int64_t kRange = 37;
        const auto size = static_cast<int64_t>(text.size());
        const auto n = static_cast<int64_t>(needle.size());
        std::vector<int64_t> backwards;
        // For 4098 bytes the first start is 110 * 37 = 4070, a short last range of 28 bytes, and
        // the following ones step down to 0.
        for (int64_t start = size / kRange * kRange; start >= 0; start -= kRange) {
          const int64_t stop = std::min(start + kRange, size);
          for (int64_t p = searcher.Find(start, stop); p >= 0; p = searcher.Find(p + 1, stop)) backwards.push_back(p);
        }
        // Ranges came last to first but matches within a range came in rising order, so the list
        // is sorted before the comparison.
        std::sort(backwards.begin(), backwards.end());
        std::vector<int64_t> inRanges;
        // Keeps an occurrence only if its first and last byte fall in the same range. Five bytes
        // at 35 would end at 39, in range 1 rather than 0, and be dropped.
        for (int64_t p : expected)
          if (p / kRange == (p + n - 1) / kRange) inRanges.push_back(p);
        EXPECT_EQ(backwards, inRanges);
      }
    }
  }
}

// The header marks: the first "=?" of a header block and the empty line that ends it ("\n\n" or "\n\r\n"),
// lying across block boundaries of every size tried; a "=?" after the empty line is no header's.
TEST(BlockSearcherTest, HeaderWordsAndEndsWhateverTheBlockSize) {
  TempDir dir;
  std::string text;
  std::vector<std::size_t> feeds;  // the line feed before each header block
  for (int i = 0; i < 40; ++i) {
    // Blocks alternate between the two line ends, so both forms of the empty line occur.
    const std::string end = i % 2 ? "\r\n" : "\n";
    text += "From x\n";
    feeds.push_back(text.size() - 1);
    // A block has i % 5 header lines, and the one numbered i % 3 holds the mark, if there are that
    // many. The other lines have "=" and "?" apart, as near misses. With no lines at all, the
    // empty line follows the feed directly.
    for (int k = 0; k < i % 5; ++k)
      text += std::string(static_cast<std::size_t>(i % 7 + k), 'h') + (k == i % 3 ? ": =?u?q?x?=" : ": a=b ?") + end;
    // The body brings marks of its own, which a search running past the empty line would wrongly
    // report.
    text += end + "body =?u?q?y?=\r\n\r\n=?\n";
  }
  const std::string path = dir.File("box.mbx");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const auto size = static_cast<int64_t>(text.size());
  // The needle should not influence the header calls, so one byte and thirteen bytes must give the
  // same answers.
  for (const std::string needle : {"x", "a longer text"}) {
    for (std::size_t block : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{17}, std::size_t{3}, std::size_t{1}}) {
      SCOPED_TRACE(needle + " " + std::to_string(block));
      BlockSearcher searcher(needle, false, block);
      ASSERT_TRUE(searcher.Open(path));
      for (const std::size_t feed : feeds) {
        // Walks to the line feed directly before the empty line, starting with the feed itself, so
        // a block without header lines is handled too. In the first block the feed is at 6 and the
        // empty line at 7, so the walk stops at once and the expected end is 7.
        std::size_t empty = feed;
        while (!(text[empty] == '\n' && (text[empty + 1] == '\n' || text.compare(empty + 1, 2, "\r\n") == 0))) ++empty;
        const std::size_t word = text.find("=?", feed);
        // The plain find may run on into the body or a later block; only a mark before the empty
        // line counts as the header's.
        const int64_t expectedWord = word < empty ? static_cast<int64_t>(word) : BlockSearcher::kNone;
        EXPECT_EQ(searcher.FindHeaderWord(static_cast<int64_t>(feed), size), expectedWord) << feed;
        EXPECT_EQ(searcher.FindHeaderEnd(static_cast<int64_t>(feed), size), static_cast<int64_t>(empty + 1)) << feed;
        std::string bytes;
        // The range runs from the first header byte up to the empty line, which is excluded. For a
        // block without header lines it is empty, and the call must still succeed.
        ASSERT_TRUE(searcher.ReadRange(static_cast<int64_t>(feed + 1), static_cast<int64_t>(empty + 1), bytes));
        EXPECT_EQ(bytes, text.substr(feed + 1, empty - feed));
      }
      // A range that ends before the empty line: no end found, the range's end given.
      EXPECT_EQ(searcher.FindHeaderEnd(static_cast<int64_t>(feeds[1]), static_cast<int64_t>(feeds[1] + 3)),
                static_cast<int64_t>(feeds[1] + 3));
    }
  }
}

// The Latin-1 (3 bytes) and the UTF-8 spelling (6 bytes) of "äöü" side by side and overlapping block
// boundaries: each occurrence is found once, in file order, with its own length, whatever the block size.
TEST(BlockSearcherTest, SpellingsOfDifferentLengthsAcrossBlocks) {
  TempDir dir;
  // Besides whole spellings there are a lone lead byte and a spelling cut after two letters.
  // Joined with their neighbours they make beginnings that look right and then fail or turn into a
  // match.
  const std::vector<std::string> pieces = {"a", "\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\x84\xC3\xB6\xC3\x9C", "\xE4\xF6\xFC",
                                           "\xC4\xD6\xDC", "\xC3", "\xC3\xA4\xC3\xB6"};
  std::string text;
  for (int i = 0; i < 400; ++i) text += pieces[static_cast<std::size_t>((i * 5 + i / 7) % 7)];
  const std::string path = dir.File("box.mbx");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // Without Match case the UTF-8 letters match in either case; the Latin-1 spelling only exactly.
  std::vector<std::pair<int64_t, std::size_t>> expected;
  // Tries each position by itself, so the list is in file order. The two spellings begin with
  // different bytes, E4 and C3, so a position adds at most one entry.
  for (std::size_t p = 0; p < text.size(); ++p) {
    if (text.compare(p, 3, "\xE4\xF6\xFC") == 0) expected.emplace_back(p, 3);
    // Checked first so that the byte reads in the loop stay inside the text. There each second
    // byte is folded by setting bit 0x20: 84 becomes A4, 96 becomes B6 and 9C becomes BC.
    bool utf8 = p + 6 <= text.size();
    for (std::size_t k = 0; utf8 && k < 3; ++k)
      utf8 = text[p + 2 * k] == '\xC3' &&
             (static_cast<unsigned char>(text[p + 2 * k + 1]) | 0x20) == static_cast<unsigned char>("\xA4\xB6\xBC"[k]);
    if (utf8) expected.emplace_back(p, 6);
  }
  ASSERT_GE(expected.size(), 20u);
  // Either spelling typed must lead to the same list, lengths included.
  for (const std::string needle : {"\xC3\xA4\xC3\xB6\xC3\xBC", "\xE4\xF6\xFC"}) {
    for (std::size_t block : {std::size_t{1} << 20, std::size_t{16}, std::size_t{7}, std::size_t{5}, std::size_t{1}}) {
      SCOPED_TRACE(std::to_string(needle.size()) + " bytes, blocks of " + std::to_string(block));
      BlockSearcher searcher(needle, false, block);
      ASSERT_TRUE(searcher.Open(path));
      std::vector<std::pair<int64_t, std::size_t>> found;
      const auto size = static_cast<int64_t>(text.size());
      // MatchLength belongs to the latest Find, so it is read in the body before the next step
      // replaces it.
      for (int64_t p = searcher.Find(0, size); p >= 0; p = searcher.Find(p + 1, size))
        found.emplace_back(p, searcher.MatchLength());
      EXPECT_EQ(found, expected);
      std::vector<std::pair<int64_t, std::size_t>> inText;
      // The same searcher is run over the text in memory and must agree with the file search,
      // which shows that the block reading adds no differences.
      for (int64_t p = searcher.FindIn(text); p >= 0; p = searcher.FindIn(text, static_cast<std::size_t>(p) + 1))
        inText.emplace_back(p, searcher.MatchLength());
      EXPECT_EQ(inText, expected);
    }
  }
}

// Without Match case the letters of UTF-8 text fold beyond Latin-1 too: each letter matches its other case forms
// of the same length, and nothing else that its bytes' tables let through. In a file read in blocks of any size
// and in a text, each occurrence is found once, where it is.
TEST(BlockSearcherTest, LettersBeyondLatin1FoldInUtf8Text) {
  // The needle and the text are plain strings in the encoding of this source, except where a row
  // puts in single Latin-1 bytes by escape.
  struct Row {
    const char* name;
    std::string needle;
    std::string text;
    bool matchCase;
    std::vector<std::string> found;  ///< the occurrences, in the order of the text
  };
  // Texts often include a near miss that is left out of the expected list: "STRASSE" is not ß, and
  // unaccented Greek capitals do not match accented letters. Where a case form has another length,
  // such as ß with two bytes and ẞ with three, the expected lengths differ within one row.
  const std::vector<Row> rows = {
      {"Cyrillic, whose cases differ in the lead byte", "ПРИВЕТ", "привет, Привет! пРиВеТ ПРИВЕТ", false,
       {"привет", "Привет", "пРиВеТ", "ПРИВЕТ"}},
      {"a lower-case search finds capitals", "привет", "ПРИВЕТ мир", false, {"ПРИВЕТ"}},
      {"forms the tables let through that are not the letter's: Ѐ (D0 80) is not р (D1 80) nor Р (D0 A0)",
       "РОЗА", "ЀОЗА роза", false, {"роза"}},
      {"Latin Extended-A", "ŁÓDŹ", "w łódź i ŁÓDŹ", false, {"łódź", "ŁÓDŹ"}},
      {"Latin Extended-B, cases in different lead bytes", "ƀƓ", "ɃƓ ƀɠ", false, {"ɃƓ", "ƀɠ"}},
      {"title case", "ǆungla", "Ǆungla ǅungla", false, {"Ǆungla", "ǅungla"}},
      {"Ÿ and ÿ", "ŸES", "ÿes", false, {"ÿes"}},
      {"Greek: final sigma folds with sigma", "ΣΟΦΊΑ ΟΔΌΣ", "σοφία οδός, ΣΟΦΙΑ ΟΔΟΣ", false, {"σοφία οδός"}},
      {"Greek: a final sigma in the search text", "οδός", "ΟΔΌΣ οδόσ", false, {"ΟΔΌΣ", "οδόσ"}},
      {"Armenian", "ԲԱՐԵՒ", "բարեւ Բարեւ", false, {"բարեւ", "Բարեւ"}},
      {"Vietnamese", "TIẾNG VIỆT", "tiếng Việt", false, {"tiếng Việt"}},
      {"full-width Latin", "ＴＥＳＳＥＬ", "ｔｅｓｓｅｌ Ｔｅｓｓｅｌ", false, {"ｔｅｓｓｅｌ", "Ｔｅｓｓｅｌ"}},
      {"letters without case match exactly", "日本語", "日本語 日本", false, {"日本語"}},
      {"match case", "ПРИВЕТ", "привет ПРИВЕТ Привет", true, {"ПРИВЕТ"}},
      // Case forms of other lengths: a spelling of their own.
      {"ß (two bytes) finds ẞ (three)", "straße", "STRAẞE, Straße, STRASSE", false, {"STRAẞE", "Straße"}},
      {"ẞ finds ß, in UTF-8 and in Latin-1", "GROẞ", "groß gro\xDF GROẞ", false, {"groß", "gro\xDF", "GROẞ"}},
      {"the Angstrom sign and Å", "Ålesund", "\u212Blesund, ÅLESUND", false, {"\u212Blesund", "ÅLESUND"}},
      {"the Angstrom sign finds å in Latin-1", "\u212B", "\xE5 \u212B", false, {"\xE5", "\u212B"}},
      {"the Kelvin sign finds k", "300 \u212A", "300 K, 300 k, 300 \u212A", false, {"300 K", "300 k", "300 \u212A"}},
      {"an ASCII k stays one spelling", "300 k", "300 \u212A, 300 K", false, {"300 K"}},
      {"the Ohm sign and ω", "ω", "Ω \u2126 ω", false, {"Ω", "\u2126", "ω"}},
      {"match case keeps ß and ẞ apart", "straße", "STRAẞE straße", true, {"straße"}},
  };
  TempDir dir;
  for (const Row& row : rows) {
    std::vector<std::pair<int64_t, std::size_t>> expected;
    std::size_t from = 0;
    for (const std::string& occurrence : row.found) {
      // Each lookup starts after the occurrence before it, so the list must be in text order. For
      // the Kelvin row this gives 0, 7 and 14 with lengths 5, 5 and 7, as the sign itself takes
      // three bytes.
      from = row.text.find(occurrence, from);
      // Stops a row whose expected occurrence is not in its own text, before npos is turned into
      // an offset.
      ASSERT_NE(from, std::string::npos) << row.name;
      expected.emplace_back(static_cast<int64_t>(from), occurrence.size());
      from += occurrence.size();
    }
    const std::string path = dir.File("box.mbx");
    {
      // Every row reuses the same path; opening for writing empties the file, so nothing of a
      // longer earlier text remains.
      std::FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(row.text.data(), 1, row.text.size(), f);
      std::fclose(f);
    }
    // Blocks of one byte split every letter beyond ASCII, and blocks of five split the two-byte
    // and three-byte letters at changing places.
    for (std::size_t block : {std::size_t{1} << 20, std::size_t{5}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(row.name) + ", blocks of " + std::to_string(block));
      BlockSearcher searcher(row.needle, row.matchCase, block);
      ASSERT_TRUE(searcher.Open(path));
      const auto size = static_cast<int64_t>(row.text.size());
      std::vector<std::pair<int64_t, std::size_t>> found;
      for (int64_t p = searcher.Find(0, size); p >= 0; p = searcher.Find(p + 1, size))
        found.emplace_back(p, searcher.MatchLength());
      EXPECT_EQ(found, expected);
      std::vector<std::pair<int64_t, std::size_t>> inText;
      // The position after a hit may lie inside a multi-byte letter; going on from there must not
      // report anything twice.
      for (int64_t p = searcher.FindIn(row.text); p >= 0;
           p = searcher.FindIn(row.text, static_cast<std::size_t>(p) + 1))
        inText.emplace_back(p, searcher.MatchLength());
      EXPECT_EQ(inText, expected);
    }
  }
}

}  // namespace
}  // namespace tessel::test
