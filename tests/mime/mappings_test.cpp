// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "mime/HeaderState.h"
#include "mime/Mappings.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Checks how lines of file type mappings are parsed and how an entry is picked for received parts,
// for Macintosh codes and for files to be sent. A line reads direction=extension,creator,type,MIME
// type,MIME subtype, and ParseMappings turns the lines into the table that the lookups take. Less
// exact entries often stand first in these tables, which shows whether a lookup ranks its matches
// or takes the first. The closing tests pass no table, so there the entries come from settings
// files named beforehand.
HeaderState Part(std::string type, std::string subtype, std::vector<MimeParameter> parameters = {}) {
  HeaderState part;
  part.contentType = std::move(type);
  part.contentSubtype = std::move(subtype);
  part.parameters = std::move(parameters);
  part.mime10 = true;
  return part;
}

// Copies exactly four characters, so text must hold at least four; a shorter code has to be filled
// up with blanks.
MacCode Code(const char* text) {
  MacCode code{};
  std::copy(text, text + 4, code.begin());
  return code;
}

TEST(MappingsTest, ParsesOnlyTheMappingsSection) {
  const MappingTable table = ParseMappings(
      "[Settings]\r\nin=txt,,,text,plain\r\n"
      "[mappings]\r\n"
      "; a comment\r\n"
      "\r\n"
      "no equals sign\r\n"
      "  in=gif,,,image,gif  \r\n"
      "OUT=jpeg,JVWR,JPEG,image,jpeg\r\n"
      "both=pdf,CARO,PDF ,application,pdf,extra\r\n"
      "x=ab\r\n"
      "[Other]\r\n"
      "in=doc,,,application,msword\r\n");
  // Four lines survive: gif, jpeg, pdf and ab. The comment, the blank line, the line without an
  // equals sign and the other two sections add nothing, while [mappings] in lower case is still
  // recognised. ASSERT protects the indexing below.
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0].direction, MappingDirection::Incoming);
  EXPECT_EQ(table[0].extension, "gif");
  EXPECT_EQ(table[0].mimeSubtype, "gif");
  EXPECT_EQ(table[1].direction, MappingDirection::Outgoing);
  EXPECT_EQ(table[1].extension, "jpe") << "extensions are cut to three characters";
  EXPECT_EQ(table[2].direction, MappingDirection::Both);
  EXPECT_EQ(table[2].type, "PDF ") << "a Macintosh code keeps its blank";
  // The surplus sixth field, extra, is dropped and does not run into the subtype.
  EXPECT_EQ(table[2].mimeSubtype, "pdf");
  // A line may stop early: the missing fields are left empty and the entry is kept.
  EXPECT_EQ(table[3].extension, "ab");
  EXPECT_TRUE(table[3].creator.empty() && table[3].mimeType.empty());
}

TEST(MappingsTest, MapIncomingChoosesTheExtension) {
  const MappingTable table = ParseMappings(
      "[Mappings]\n"
      "out=png,,,image,gif\n"           // sending only
      "in=jpg,,,image,\n"               // any image subtype
      "in=gif,,,image,gif\n"
      "in=pdf,,PDF ,,\n"                // type only
      "in=prf,CARO,PDF ,,\n"            // type and creator
      "in=car,CARO,,,\n"                // creator only
      "in=sit,,SITD,,\n");
  // The parameters carry four-character codes as eight hex digits: 50444620 is "PDF " with its
  // blank, 4341524f is CARO and 53495444 is SITD.
  const MimeParameter pdfType{"x-mac-type", "50444620"};
  const MimeParameter caroCreator{"x-mac-creator", "4341524f"};
  const MimeParameter sitType{"x-mac-type", "53495444"};
  struct Row {
    const char* name;
    HeaderState part;
    std::string fileName;
    std::string expected;
  };
  // A match on Macintosh type and creator ranks above MIME type and subtype, which rank above a
  // Macintosh type alone: image/gif gives a.prf with both codes but stays a.gif with sitType. The
  // jpg entry precedes gif, yet loses to it because it names no subtype. The last row matters
  // because entries such as pdf have empty MIME fields, and empty must not count as equal to
  // empty.
  const std::vector<Row> rows = {
      {"MIME type and subtype", Part("image", "gif"), "picture", "picture.gif"},
      {"an entry naming the subtype wins", Part("IMAGE", "GIF"), "a.bmp", "a.gif"},
      {"an entry without subtype covers the rest", Part("image", "png"), "a.png", "a.jpg"},
      {"no entry for the type", Part("audio", "basic"), "a.au", "a.au"},
      {"Macintosh type and creator preferred", Part("application", "octet-stream", {pdfType, caroCreator}), "doc",
       "doc.prf"},
      {"Macintosh type alone", Part("application", "octet-stream", {pdfType}), "doc", "doc.pdf"},
      {"Macintosh code that is not eight hex digits is ignored",
       Part("application", "octet-stream", {{"x-mac-type", "PDF "}}), "doc", "doc"},
      {"MIME type and subtype beat a Macintosh entry without creator", Part("image", "gif", {sitType}), "a", "a.gif"},
      {"Macintosh entry with type and creator beats MIME", Part("image", "gif", {pdfType, caroCreator}), "a",
       "a.prf"},
      {"a part without a type takes no MIME entry", Part("", ""), "a.x", "a.x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MapIncoming(table, row.part, row.fileName), row.expected);
  }
}

TEST(MappingsTest, MapMacTypePrefersTheFullestEntry) {
  const MappingTable table = ParseMappings(
      "[Mappings]\n"
      "out=zzz,ttxt,TEXT,,\n"
      "in=txt,,TEXT,,\n"
      "in=wri,MSWD,TEXT,,\n"
      "in=,MSWD,WDBN,,\n"
      "in=doc,MSWD,WDBN,,\n");
  struct Row {
    const char* name;
    const char* type;
    const char* creator;
    std::string expected;
  };
  // TEXT with ttxt fits the zzz entry exactly, but that one is for sending, so txt is used. TEXT
  // with MSWD fits txt by type and wri by both codes, and the fuller match wins although it stands
  // later. Without a match the old name comes back unchanged.
  const std::vector<Row> rows = {
      {"type alone", "TEXT", "ttxt", "notes.txt"},
      {"type and creator", "TEXT", "MSWD", "notes.wri"},
      {"an entry with an extension beats one without", "WDBN", "MSWD", "notes.doc"},
      {"nothing matches", "APPL", "ttxt", "notes.old"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MapMacType(table, Code(row.type), Code(row.creator), "notes.old"), row.expected);
  }
}

TEST(MappingsTest, MapOutgoingTakesTheFirstSendingEntry) {
  // An empty direction also serves for sending. For GIF the incoming line is skipped and the 8BIM
  // line is taken before XXXX is reached, so here the order in the file decides.
  const MappingTable table = ParseMappings(
      "[Mappings]\n"
      "in=gif,,,image,png\n"
      "=gif,8BIM,GIFf,image,gif\n"
      "out=gif,XXXX,YYYY,image,x-other\n"
      "=,ttxt,TEXT,,\n"
      "out=jpe,JVWR,JPEG,image,jpeg\n");
  const auto gif = MapOutgoing(table, "GIF");
  ASSERT_TRUE(gif.has_value());
  EXPECT_EQ(gif->creator, "8BIM");
  EXPECT_EQ(gif->type, "GIFf");
  EXPECT_EQ(gif->mimeSubtype, "gif");
  const auto jpeg = MapOutgoing(table, "jpeg");
  ASSERT_TRUE(jpeg.has_value()) << "compared over the first three characters";
  EXPECT_EQ(jpeg->type, "JPEG");
  EXPECT_FALSE(MapOutgoing(table, "").has_value()) << "a file without extension takes no Macintosh-only entry";
  EXPECT_FALSE(MapOutgoing(table, "doc").has_value());
}

TEST(MappingsTest, ReplaceExtension) {
  EXPECT_EQ(ReplaceExtension("a.b.c", "gif"), "a.b.gif");
  EXPECT_EQ(ReplaceExtension("picture", "gif"), "picture.gif");
  // An empty extension means no change, not removal of the old one.
  EXPECT_EQ(ReplaceExtension("picture.png", ""), "picture.png");
}

class MappingFilesTest : public test::MailDirFixture {};

TEST_F(MappingFilesTest, UserEntriesComeBeforeDefaults) {
  WriteFile("Tessel.ini", "[Mappings]\r\nin=one,,,image,gif\r\n");
  WriteFile("DTessel.ini", "[Mappings]\r\nin=two,,,image,gif\r\nin=tif,,,image,tiff\r\n");
  // The lookups below take no table, so the files have to be named before them.
  SetSettingsFiles(File("Tessel.ini"), File("DTessel.ini"));
  // Both files map image/gif and the user's entry wins; image/tiff is absent there and is found
  // among the defaults.
  EXPECT_EQ(MapIncoming(Part("image", "gif"), "a"), "a.one");
  EXPECT_EQ(MapIncoming(Part("image", "tiff"), "a"), "a.tif");
}

TEST_F(MappingFilesTest, NoUserFileMeansNoMapping) {
  WriteFile("DTessel.ini", "[Mappings]\r\nin=two,,,image,gif\r\n");
  SetSettingsFiles(File("missing.ini"), File("DTessel.ini"));
  // The defaults do map image/gif, but without a user file they are not applied.
  EXPECT_EQ(MapIncoming(Part("image", "gif"), "a"), "a");
}

}  // namespace
}  // namespace tessel
