// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Address.h"
#include "store/StoreFixture.h"

namespace tessel::test {
namespace {

using AddressTest = StoreFixture;

// Table-driven checks of the address helpers, which work on raw header text: cutting an entry down
// to its bare address, finding the display text, splitting lists, completing and filtering
// addresses, and making the envelope address. A test walks its rows in one loop, with the row name
// put in the trace so that a failure tells which row broke. Tests whose result depends on settings
// write these first, because the helpers take the domain, the account and the name from there and
// not from arguments.
struct TextRow {
  const char* name;
  std::string input;
  std::string expected;
};

// Brackets win over the text around them, and comments in parentheses are dropped, nested ones as
// a whole. A parenthesis that is quoted or escaped with a backslash is ordinary text. Brackets
// count only in the order < then >, so "a > b < c (x)" loses just its comment and gives "a > b <
// c".
TEST_F(AddressTest, StripAddressKeepsTheBareAddress) {
  const std::vector<TextRow> rows = {
      {"name, comment and brackets", "Name (comment) <user@host>", "user@host"},
      {"parenthesis inside quotes is no comment", "\"Smith (Jr)\" <user@host>", "user@host"},
      {"quoted parenthesis kept without brackets", "\"a (b)\" user@host", "\"a (b)\" user@host"},
      {"comment only", "user@host (Joe Smith)", "user@host"},
      {"nested comments", "user@host (a (b) c)", "user@host"},
      {"escaped parenthesis is ordinary", "user\\(x@host", "user\\(x@host"},
      {"> before < is not cut", "a > b < c (x)", "a > b < c"},
      {"surrounding blanks", "  <user@host>  ", "user@host"},
      {"bare", "user@host", "user@host"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StripAddress(row.input), row.expected);
  }
}

// The phrase outside the brackets comes first, then a comment, and the address itself when there
// is no other text. Cutting the brackets out of "Joe <joe@host> Smith" leaves the blanks on both
// sides, hence the two blanks in "Joe  Smith". An unclosed bracket still ends the name.
TEST_F(AddressTest, ExtractDisplayNameGivesTheWhoText) {
  const std::vector<TextRow> rows = {
      {"phrase before brackets", "Display Name <user@host>", "Display Name"},
      {"comment after address", "user@host (Display Name)", "Display Name"},
      {"brackets only", "<user@host>", "user@host"},
      {"quoted name with comma", "\"Last, First\" <user@host>", "Last, First"},
      {"bare address", "user@host", "user@host"},
      {"text after brackets", "<user@host> Display", "Display"},
      {"redirect marker dropped", "Joe <joe@host> (by way of Ann <ann@host>)", "Joe"},
      {"phrase and text after brackets", "Joe <joe@host> Smith", "Joe  Smith"},
      {"surrounding blanks", "   Joe <joe@host>   ", "Joe"},
      {"unclosed bracket", "Joe <joe@host", "Joe"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ExtractDisplayName(row.input), row.expected);
  }
}

TEST_F(AddressTest, NextAddressFindsTheFirstSeparatorOutsideQuotesAndComments) {
  struct Row {
    const char* name;
    std::string input;
    // Index of the separator that ends the first entry, or the length of the input when there is
    // none. In "a@b, c@d" the comma is at 3, which is also the length of the single entry "a@b".
    std::size_t end;
    bool warns;
  };
  // A comma inside quotes or a comment does not split: the quoted row passes the comma at 2 and
  // stops at the one at 12. With an unclosed quote or comment the scan runs to the end of the text
  // and warns, as in the last two rows with 11 and 9.
  const std::vector<Row> rows = {
      {"comma", "a@b, c@d", 3, false},
      {"line feed", "a@b\nc@d", 3, false},
      {"comma in quotes", "\"x, y\" <a@b>, c", 12, false},
      {"comma in comment", "a@b (x, y), c", 10, false},
      {"escaped quote", "\"x\\\", y\" <a@b>, c", 14, false},
      {"single entry", "a@b", 3, false},
      {"unclosed quote", "\"x, y <a@b>", 11, true},
      {"unclosed comment", "a@b (x, y", 9, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The host collects dialogs across calls, so without this the warning of the unclosed quote
    // would be counted again in the row after it.
    host_.ClearRecords();
    EXPECT_EQ(NextAddress(row.input), row.end);
    // This has to stop the test on a mismatch, since the first dialog is read next and may not
    // exist.
    ASSERT_EQ(host_.Dialogs().size(), row.warns ? 1u : 0u);
    if (row.warns) {
      EXPECT_EQ(host_.Dialogs()[0].request.text,
                "Invalid Address <" + row.input + ">. \n\nQuotes and/or parenthesis don't match.");
    }
  }
}

// The user's own addresses come from the POP account, the return address reduced to its bare form,
// and the expanded nickname list. They are compared without regard to case and after stripping, so
// "Name <user@host>" goes as well. What stays keeps its leading blank, as in " ann@x", while the
// line break before bob@y is removed.
TEST_F(AddressTest, RemoveOwnAddressesDropsTheUsersAddresses) {
  SetIniString(setting::POPAccount, "user@host");
  SetIniString(setting::ReturnAddress, "Me <me@home>");
  SetOwnNicknameExpander([] { return std::string("alias@elsewhere, other@place"); });
  EXPECT_EQ(RemoveOwnAddresses("USER@HOST, ann@x,Name <user@host>, me@home,\r\nbob@y, Other@Place"), " ann@x,bob@y");
  // An empty expander takes the nickname addresses out of the set: other@place now stays, while
  // user@host is still dropped because of the POP account.
  SetOwnNicknameExpander({});
  EXPECT_EQ(RemoveOwnAddresses("other@place,user@host"), "other@place");
}

// The domain goes directly behind the local part, inside the brackets or before a comment, and not
// at the end of the entry. Entries are handled one by one: in "a, b@c, Name <d>" the first and
// third gain "@host" and the second is left as it is.
TEST_F(AddressTest, QualifyAddressesAddsTheDomainWhereMissing) {
  SetIniString(setting::DomainQualifier, "host");
  const std::vector<TextRow> rows = {
      {"bare name", "user", "user@host"},
      {"in brackets", "Name <user>", "Name <user@host>"},
      {"before a comment", "user (Name)", "user@host (Name)"},
      {"already qualified", "user@other", "user@other"},
      {"list", "a, b@c, Name <d>", "a@host, b@c, Name <d@host>"},
      {"quoted local part", "\"a b\"", "\"a b\"@host"},
      {"comma in quoted name", "\"Last, First\" <u>", "\"Last, First\" <u@host>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(QualifyAddresses(row.input), row.expected);
  }
  // An empty qualifier switches the completion off, and the name comes back unchanged.
  SetIniString(setting::DomainQualifier, "");
  EXPECT_EQ(QualifyAddresses("user"), "user");
}

TEST_F(AddressTest, ReturnAddressFromSettings) {
  struct Row {
    const char* name;
    const char* returnAddress;
    const char* popAccount;
    const char* realName;
    const char* format;  // nullptr: the default
    const char* expected;
  };
  // In the format %1 is the name and %2 the address; the unknown %3 comes out as "?". A name with
  // a comma is quoted only if the format puts the address in brackets. With no name the brackets
  // go too, and with no address the result is empty even though a name is set.
  const std::vector<Row> rows = {
      {"name needing quotes", "joe@host", "", "Smith, John", nullptr, "\"Smith, John\" <joe@host>"},
      {"plain name", "joe@host", "", " John Smith ", nullptr, "John Smith <joe@host>"},
      {"no name", "  joe@host", "", "", nullptr, "joe@host"},
      {"POP account when no return address", "", "pop@host", "Ann", nullptr, "Ann <pop@host>"},
      {"format without brackets does not quote", "joe@host", "", "Smith, J", "%2 (%1) %3", "joe@host (Smith, J) ?"},
      {"nothing set", "", "", "Ann", nullptr, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a fresh start, so that an address worked out from the settings of the row
    // before cannot be returned for this one.
    ResetReturnAddress();
    SetIniString(setting::ReturnAddress, row.returnAddress);
    SetIniString(setting::POPAccount, row.popAccount);
    SetIniString(setting::RealName, row.realName);
    SetIniString(setting::ReturnAddressFormat, row.format ? row.format : "%1 <%2>");
    EXPECT_EQ(GetReturnAddress(), row.expected);
  }
}

// Blanks, eight-bit characters and the listed specials may stand unquoted, but a comma, a dot or a
// quote puts the whole phrase in quotes. Quotes inside it then get a backslash, so that they do
// not end the phrase early.
TEST_F(AddressTest, QuotePhraseQuotesOnlyWhenNeeded) {
  const std::vector<TextRow> rows = {
      {"plain", "John Smith", "John Smith"},
      {"allowed specials", "a!#$%&'*+-^_`{|}~=/?", "a!#$%&'*+-^_`{|}~=/?"},
      {"eight-bit", "Ren\xe9", "Ren\xe9"},
      {"comma", "Smith, John", "\"Smith, John\""},
      {"dot", "J. Smith", "\"J. Smith\""},
      {"inner quote", "a \"b\" c", "\"a \\\"b\\\" c\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(QuotePhrase(row.input), row.expected);
  }
}

TEST_F(AddressTest, EnvelopeAddressDropsRoutesAndGroups) {
  struct Row {
    const char* name;
    std::string input;
    EnvelopeResult result;
    std::string address;
  };
  // The limit is 255 characters and applies to the stripped address, not to the entry.
  // "@host.exam" has 10 characters, so 245 letters before it just fit and 246 are one too many,
  // while a phrase of 300 letters around a short address does no harm.
  const std::vector<Row> rows = {
      {"plain", "Joe <joe@host>, x", EnvelopeResult::Address, "joe@host"},
      {"group prefix", "friends: joe@host;", EnvelopeResult::Address, "joe@host"},
      {"source route", "<@relay:joe@host>", EnvelopeResult::Address, "joe@host"},
      {"doubled colon counts as one", "dom::b@host", EnvelopeResult::Address, "b@host"},
      {"empty entry", " (only a comment)", EnvelopeResult::Empty, ""},
      {"too long", std::string(300, 'a'), EnvelopeResult::TooLong, ""},
      {"a long phrase around a short address", std::string(300, 'P') + " <joe@host>", EnvelopeResult::Address,
       "joe@host"},
      {"255 characters once stripped", "  <" + std::string(245, 'a') + "@host.exam>  ", EnvelopeResult::Address,
       std::string(245, 'a') + "@host.exam"},
      {"256 characters once stripped", "<" + std::string(246, 'a') + "@host.exam>", EnvelopeResult::TooLong, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string address;
    std::size_t end = 0;
    EXPECT_EQ(EnvelopeAddress(row.input, address, end), row.result);
    // The address is compared only for a successful result; the other results promise nothing here
    // about what it holds.
    if (row.result == EnvelopeResult::Address) {
      EXPECT_EQ(address, row.address);
    }
  }
}

TEST_F(AddressTest, DamagedInputsNeverCrash) {
  // With a domain set, QualifyAddresses has something to insert and does not just hand the damaged
  // text back.
  SetIniString(setting::DomainQualifier, "host");
  const std::vector<std::string> inputs = {
      "\\",        "\"",          "(",         ")",          "<",          ">",        "<>",    "><",
      "((((((",    "))))))",      "\"\\\"",    "a\\",        "<<<>>>",     "(<)>",     ",,,,",  "\r\n\r\n",
      "@",         "\"(\"<\")\">", "a (b\"c) d", std::string("a\0b", 3), std::string(5000, '('), "(by way of ",
  };
  for (const auto& input : inputs) {
    // Cut to 20 characters so that the row of 5000 parentheses does not flood the failure output.
    SCOPED_TRACE(input.substr(0, 20));
    NextAddress(input);
    StripAddress(input);
    ExtractDisplayName(input);
    QualifyAddresses(input);
    RemoveOwnAddresses(input);
    AddressInList("a", input);
    QuotePhrase(input);
    std::string address;
    std::size_t end = 0;
    EnvelopeAddress(input, address, end);
    // The end is a position in the input from which a caller can go on, so it must stay within the
    // text even when quotes or brackets do not match.
    EXPECT_LE(end, input.size());
  }
}

}  // namespace
}  // namespace tessel::test
