// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "compose_fixture.h"
#include "send/MessageWriter.h"
#include "send/Reply.h"
#include "send/ThreadIds.h"
#include "store/Transfer.h"

namespace tessel {
namespace {

using test::ComposeFixture;

// The user's own address stands in To and again in Cc, there in capitals and with a display name.
// Dropping it from a reply to all therefore takes a comparison of bare addresses that ignores
// case.
const char* const kReceived =
    "From ???@??? Tue Mar 05 09:04:05 1996\r\n"
    "Received: from relay.far.example\r\n"
    "From: Sender Person <sender@far.example>\r\n"
    "To: me@home.example, friend@far.example\r\n"
    "Cc: Other <other@far.example>, Me Myself <ME@HOME.EXAMPLE>\r\n"
    "Subject: Lunch\r\n"
    "X-Priority: 2\r\n"
    "\r\n"
    "Shall we?\r\n"
    "See you.\r\n";

// Each test starts with one received message in In, written before the test body runs.
class ReplyTest : public ComposeFixture {
 protected:
  ReplyTest() { WriteMailbox("In", kReceived); }

  // Looks the summary up on every call instead of keeping a pointer, since tests reset the store
  // and rewrite the mailbox. In must hold a message when it is called.
  CSummary* Original() { return GetInToc()->GetSummary(0); }

  // Copies of the fields of an answer, so they stay valid when the store is reset. The rows fill
  // it by position: to, from, subject, cc, body, then the original's status.
  struct Made {
    std::string to, from, subject, cc, body;
    int16_t originalStatus;
  };
  // Creates an answer to the original and reads its fields back. The original's status is read
  // after the answer is made, so this does not suit a command that moves the original out of In.
  Made Answer(int command, const std::string& extra = "", bool shift = false) {
    CSummary* made = CreateAnswer(command, extra, *Original(), shift);
    // EXPECT with an early return, because a fatal ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_NE(made, nullptr);
    if (!made) return {};
    CCompMessageDoc* doc = GetCompMessageDoc(*made);
    return {doc->GetHeader(HeaderField::To), doc->GetHeader(HeaderField::From), doc->GetHeader(HeaderField::Subject),
            doc->GetHeader(HeaderField::Cc), doc->GetBody(), Original()->m_State};
  }
};

TEST_F(ReplyTest, AnswersHaveTheFieldsAndMarkTheOriginal) {
  // Taken from the summary, not written out, so the expected text follows the way this machine
  // shows dates.
  const std::string date(GetInToc()->GetSummary(0)->DateText());
  struct Row {
    const char* name;
    int command;
    bool shift;
    Made expected;
  };
  // The quoted text ends with a line end, and the empty piece after it gets a prefix too, hence
  // the lone ">" at the end. A redirect quotes nothing and drops that last line end. A reply to
  // all names the sender in its first line, where a plain reply says "you".
  const std::vector<Row> rows = {
      {"reply", kReplyCommand, false,
       {"Sender Person <sender@far.example>", "me@home.example", "Re: Lunch", "",
        "At " + date + ", you wrote:\r\n>Shall we?\r\n>See you.\r\n>", kStatusReplied}},
      {"reply to all with Shift", kReplyCommand, true,
       {"Sender Person <sender@far.example>, friend@far.example", "me@home.example", "Re: Lunch",
        "Other <other@far.example>", "At " + date + ", Sender Person wrote:\r\n>Shall we?\r\n>See you.\r\n>",
        kStatusReplied}},
      {"forward", kForwardCommand, false,
       {"", "me@home.example", "Lunch", "",
        ">From: Sender Person <sender@far.example>\r\n>To: me@home.example, friend@far.example\r\n"
        ">Cc: Other <other@far.example>, Me Myself <ME@HOME.EXAMPLE>\r\n>Subject: Lunch\r\n>\r\n"
        ">Shall we?\r\n>See you.\r\n>",
        kStatusForwarded}},
      {"redirect", kRedirectCommand, false,
       {"", "Sender Person <sender@far.example> (by way of me@home.example)", "Lunch", "",
        "Shall we?\r\nSee you.", kStatusRedirected}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset keeps the mailbox file, so Original() finds the message again without another
    // WriteMailbox.
    Reset();
    Made made = Answer(row.command, "", row.shift);
    EXPECT_EQ(made.to, row.expected.to);
    EXPECT_EQ(made.from, row.expected.from);
    EXPECT_EQ(made.subject, row.expected.subject);
    EXPECT_EQ(made.cc, row.expected.cc);
    EXPECT_EQ(made.body, row.expected.body);
    EXPECT_EQ(made.originalStatus, row.expected.originalStatus);
  }
}

// A forward or redirect of a received message takes the files its reader saved along as attachments; the
// text names them without the directories of the user's disk. A file the user has removed since is named only,
// and so is one outside the attachment directory: a sender can write such a line into the text.
TEST_F(ReplyTest, ForwardAndRedirectPassAttachmentsOn) {
  ::mkdir(File("Attach").c_str(), 0700);
  // The second file is never written, which makes it the one that the user has removed.
  const std::string kept = File("Attach/Vertrag M\xC3\xBCller.pdf"), gone = File("Attach/old.txt");
  WriteFile("Attach/Vertrag M\xC3\xBCller.pdf", "%PDF-1.4\n");
  WriteFile("secret.txt", "not for anyone\n");
  // The third path begins with the attachment directory but leaves it through "..", so comparing
  // the start of the path is not enough. secret.txt does exist: it is kept out for where it lies,
  // not because it is missing.
  WriteMailbox("In", std::string(kReceived) + "Attachment Converted: " + kept + "\r\nAttachment Converted: " + gone +
                         "\r\nAttachment Converted: " + File("Attach/../secret.txt") + "\r\nEnd.\r\n");
  // Text that Latin-1 holds is kept in Latin-1 in a composition.
  const std::string named = "Attachment Converted: Vertrag M\xFCller.pdf\r\n";
  for (int command : {kForwardCommand, kRedirectCommand}) {
    SCOPED_TRACE(command);
    Reset();
    CSummary* made = CreateAnswer(command, "", *Original(), false);
    ASSERT_NE(made, nullptr);
    CCompMessageDoc* doc = GetCompMessageDoc(*made);
    // One path with its closing semicolon: neither the removed file nor the outside one is
    // attached.
    EXPECT_EQ(doc->GetHeader(HeaderField::Attachments), kept + ";");
    const std::string body = doc->GetBody();
    const std::string prefix = command == kForwardCommand ? ">" : "";
    EXPECT_NE(body.find(prefix + named + prefix + "Attachment Converted: old.txt\r\n" + prefix +
                        "Attachment Converted: secret.txt\r\n"),
              std::string::npos)
        << body;
    // No line of the text may show the directory, not even the lines for files that are not
    // attached.
    EXPECT_EQ(body.find(Dir()), std::string::npos) << body;
  }
  // A reply to the same message attaches nothing, although the files are named in it.
  Reset();
  CSummary* reply = CreateAnswer(kReplyCommand, "", *Original(), false);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(GetCompMessageDoc(*reply)->GetHeader(HeaderField::Attachments), "");
}

// A reply's thread ids (RFC 5322 section 3.6.4): the parent's References, else its In-Reply-To, then its own
// id; a long thread forgets ids after its first, which names the thread's start for every program.
TEST_F(ReplyTest, ThreadIdsOfAReply) {
  // Forty ids of 41 or 42 characters with blanks between them make 1709 characters, far over the
  // 900 allowed below.
  std::string chain;
  for (int i = 0; i < 40; ++i) chain += (i ? " <" : "<") + std::to_string(i) + ".a-longer-message-id@lists.example.org>";
  struct Row {
    const char* name;
    std::string id, references, inReplyTo;
    std::string expectedReplyTo, expectedReferences;
  };
  // In-Reply-To counts only when References is empty, and the remark after its id is dropped. In
  // the long thread the first id, ids 21 to 39 and the new id come to 866 characters. Id 20 with
  // its blank would make 909, over the limit of 900, so the thread resumes at 21.
  const std::vector<Row> rows = {
      {"references then the id", "<c@x>", "<a@x> <b@x>", "<b@x>", "<c@x>", "<a@x> <b@x> <c@x>"},
      {"in-reply-to when no references", "<c@x>", "", "<b@x> (from Bob)", "<c@x>", "<b@x> <c@x>"},
      {"the id alone", "<c@x>", "", "", "<c@x>", "<c@x>"},
      {"no id: only the thread", "", "<a@x>", "", "", "<a@x>"},
      {"an id with a blank is none", "<c d@x>", "", "", "", ""},
      {"a long thread keeps its first id", "<new@x>", chain, "", "<new@x>",
       "<0.a-longer-message-id@lists.example.org> " + chain.substr(chain.find("<21.")) + " <new@x>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ThreadIds ids = ThreadIds::ReplyTo(row.id, row.references, row.inReplyTo);
    EXPECT_EQ(ids.inReplyTo, row.expectedReplyTo);
    EXPECT_EQ(ids.references, row.expectedReferences);
    EXPECT_LE(ids.references.size(), 900u);
    // The reply gets an id of its own in every row, even where the parent has none that can be
    // used.
    EXPECT_TRUE(ids.messageId.starts_with("<") && ids.messageId.ends_with(">")) << ids.messageId;
  }
}

// Shift reverses the ReplyToAll setting: with the setting on it gives a reply to the sender alone,
// while with the setting off it gives a reply to all.
TEST_F(ReplyTest, ReplyToAllRules) {
  struct Row {
    const char* name;
    const char* replyToAll;
    const char* toCc;
    const char* includeSelf;
    bool shift;
    const char* to;
    const char* cc;
  };
  // With ReplyToToCc the other To recipients move to Cc, ahead of those already there. With
  // IncludeSelf both own entries stay, each in the field it came from.
  const std::vector<Row> rows = {
      {"setting on, Shift gives the sender only", "1", "0", "0", true, "Sender Person <sender@far.example>", ""},
      {"others into Cc", "1", "1", "0", false, "Sender Person <sender@far.example>",
       "friend@far.example, Other <other@far.example>"},
      {"own addresses kept with IncludeSelf", "1", "0", "1", false,
       "Sender Person <sender@far.example>, me@home.example, friend@far.example",
       "Other <other@far.example>, Me Myself <ME@HOME.EXAMPLE>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    // All three settings are written for every row, so none carries over from the row before.
    SetIniString(setting::ReplyToAll, row.replyToAll);
    SetIniString(setting::ReplyToToCc, row.toCc);
    SetIniString(setting::IncludeSelf, row.includeSelf);
    Made made = Answer(kReplyCommand, "", row.shift);
    EXPECT_EQ(made.to, row.to);
    EXPECT_EQ(made.cc, row.cc);
  }
}

TEST_F(ReplyTest, TheNicknameMeCountsAmongTheOwnAddresses) {
  // "me" leads to "self" and that to the friend's address, so the nickname has to be followed
  // through more than one step.
  WriteFile("NNdbase.txt", "alias me self\r\nalias self friend@far.example\r\n");
  Made made = Answer(kReplyCommand, "", true);
  EXPECT_EQ(made.to, "Sender Person <sender@far.example>");
  EXPECT_EQ(made.cc, "Other <other@far.example>");
}

TEST_F(ReplyTest, SubjectGetsReOnlyWhenItLacksIt) {
  struct Row {
    const char* subject;
    const char* reply;
  };
  // An existing "Re:" is found in any case and with no blank after it, and the subject is then
  // kept as it stands. "Fwd:" does not count as one.
  const std::vector<Row> rows = {{"RE: lunch", "RE: lunch"}, {"re:x", "re:x"}, {"Fwd: lunch", "Re: Fwd: lunch"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.subject);
    Reset();
    WriteMailbox("In", std::string("From ???@??? Tue Mar 05 09:04:05 1996\r\nFrom: a@b\r\nSubject: ") + row.subject +
                            "\r\n\r\nx\r\n");
    EXPECT_EQ(Answer(kReplyCommand).subject, row.reply);
  }
  Reset();
  WriteMailbox("In", "From ???@??? Tue Mar 05 09:04:05 1996\r\nFrom: a@b\r\n\r\nx\r\n");
  // With no subject to follow, the prefix stands alone, without a trailing blank.
  EXPECT_EQ(Answer(kReplyCommand).subject, "Re:");
}

// The original here is a composition in Out, so its fields come from the composition and not from
// the text of a received message.
TEST_F(ReplyTest, AnswersToOwnMessagesUseTheirFieldsAndLeaveTheirStatus) {
  CSummary* own = Compose("pat@far.example", "Plans", "Noon?\r\n");
  // Gives the message a status that a reply or a forward would overwrite if it marked the
  // original.
  own->SetStatus(kStatusSent);
  own->m_Seconds = 826016645;  // 1996-03-05 09:04:05 UTC
  const std::string date = MakeDateHeader(own->m_Seconds);
  struct Row {
    const char* name;
    int command;
    const char* to;
    std::string body;
  };
  // The reply goes back to the user, because it follows From even for an own message and not the
  // To it was sent to.
  const std::vector<Row> rows = {
      {"reply goes to the message's From", kReplyCommand, "me@home.example",
       "At " + std::string(own->DateText()) + ", you wrote:\r\n>Noon?\r\n>"},
      {"forward of a sent message starts with its Date line", kForwardCommand, "",
       ">" + date + "\r\n>To: pat@far.example\r\n>From: me@home.example\r\n>Subject: Plans\r\n>\r\n>Noon?\r\n>"},
  };
  // Both rows answer the same message, so the store is not reset between them: own has to stay
  // valid.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CSummary* made = CreateAnswer(row.command, "", *own, false);
    ASSERT_NE(made, nullptr);
    CCompMessageDoc* doc = GetCompMessageDoc(*made);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetHeader(HeaderField::To), row.to);
    EXPECT_EQ(doc->GetHeader(HeaderField::Subject), row.command == kReplyCommand ? "Re: Plans" : "Plans");
    EXPECT_EQ(doc->GetBody(), row.body);
    // A received message would now be marked as replied or forwarded.
    EXPECT_EQ(own->m_State, kStatusSent);
  }
}

TEST_F(ReplyTest, RedirectCarriesNoSignatureAndCopiesPriority) {
  SetIniString(setting::CopyPriority, "1");
  CSummary* made = CreateAnswer(kRedirectCommand, "", *Original(), false);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_Flags & option::PrimarySignature, 0);
  // The value comes from the X-Priority line of the received message.
  EXPECT_EQ(made->m_Priority, 2);
  EXPECT_EQ(host_.WindowRequests().size(), 1u);
}

TEST_F(ReplyTest, TurboRedirectQueuesAndTrashesTheOriginal) {
  SetIniString(setting::TurboRedirect, "1");
  // A turbo redirect needs its recipient up front: the message is queued at once and no window
  // opens in which to add one.
  CSummary* made = CreateAnswer(kRedirectCommand, "boss@far.example", *Original(), false);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_State, kStatusQueued);
  EXPECT_TRUE(host_.WindowRequests().empty());
  EXPECT_EQ(GetInToc()->NumSums(), 0);
  ASSERT_EQ(GetTrashToc()->NumSums(), 1);
  // The status has to travel with the message, so the copy in the Trash still shows that it was
  // redirected.
  EXPECT_EQ(GetTrashToc()->GetSummary(0)->m_State, kStatusRedirected);

  // Shift turns it off again: the window opens and the original stays.
  Reset();
  // The first half moved the original out of In, so the mailbox must be written again after the
  // reset.
  WriteMailbox("In", kReceived);
  CSummary* shifted = CreateAnswer(kRedirectCommand, "boss@far.example", *Original(), true);
  ASSERT_NE(shifted, nullptr);
  EXPECT_EQ(shifted->m_State, kStatusUnsendable);
  EXPECT_EQ(GetInToc()->NumSums(), 1);
}

// A link joins an answer and its original in both directions. It ends when another answer takes
// over or when either summary goes away, so neither side is left pointing at a deleted summary.
TEST_F(ReplyTest, AnswerLinksEndWithEitherSummary) {
  CSummary* reply = CreateAnswer(kReplyCommand, "", *Original(), false);
  ASSERT_NE(reply, nullptr);
  ASSERT_TRUE(AnswerLinkOf(*reply));
  EXPECT_EQ(AnswerLinkOf(*reply)->original, Original());
  // The link remembers the status from before the answer. The original itself is already marked as
  // replied by now.
  EXPECT_EQ(AnswerLinkOf(*reply)->originalStatus, kStatusUnread);
  EXPECT_EQ(AnswerOf(*Original()), reply);

  // A second answer takes the link over; the first one is no longer the original's answer.
  CSummary* forward = CreateAnswer(kForwardCommand, "", *Original(), false);
  ASSERT_NE(forward, nullptr);
  EXPECT_EQ(AnswerOf(*Original()), forward);
  EXPECT_FALSE(AnswerLinkOf(*reply));
  // The status saved for the second answer is the one that the first answer gave, not the unread
  // status from the start.
  EXPECT_EQ(AnswerLinkOf(*forward)->originalStatus, kStatusReplied);

  // The answer goes: the original no longer points at it.
  GetOutToc()->DeleteSummary(forward);
  EXPECT_EQ(AnswerOf(*Original()), nullptr);

  // Turbo redirect moves the original to the Trash: the answer no longer points at the old summary.
  SetIniString(setting::TurboRedirect, "1");
  CSummary* redirect = CreateAnswer(kRedirectCommand, "boss@far.example", *Original(), false);
  ASSERT_NE(redirect, nullptr);
  EXPECT_EQ(GetInToc()->NumSums(), 0);
  // The answer itself lives on in Out. Only its link ends, because the summary it pointed to has
  // left In.
  EXPECT_FALSE(AnswerLinkOf(*redirect));
}

TEST_F(ReplyTest, SendAgainRecreatesAReturnedMessage) {
  // Two sets of headers: those of the returned mail and, below the "Unsent message follows" line,
  // those of the lost message. Only the second set and the text after it may reach the new
  // composition.
  WriteMailbox("In",
            "From ???@??? Tue Mar 05 09:04:05 1996\r\n"
            "From: Mail Delivery <postmaster@far.example>\r\n"
            "Subject: Returned mail\r\n"
            "\r\n"
            "Host unknown.\r\n"
            "----- Unsent message follows -----\r\n"
            "To: lost@nowhere.example\r\n"
            "Subject: Are you there?\r\n"
            "X-Priority: 1\r\n"
            "\r\n"
            "Hello?\r\n");
  CCompMessageDoc* doc = SendAgain(*Original(), true);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetHeader(HeaderField::To), "lost@nowhere.example");
  EXPECT_EQ(doc->GetHeader(HeaderField::Subject), "Are you there?");
  // The returned text has no From line, so the field holds the user's own address and not the
  // postmaster's.
  EXPECT_EQ(doc->GetHeader(HeaderField::From), "me@home.example");
  EXPECT_EQ(doc->GetBody(), "Hello?\r\n");
  EXPECT_EQ(doc->m_Sum->m_Priority, 1);
  EXPECT_EQ(host_.WindowRequests().size(), 1u);

  // One of the user's own messages comes back with the same fields, options and priority.
  doc->SetModified(true);
  // Saved first, so that the second SendAgain has a stored message to read.
  ASSERT_TRUE(SaveToOut(*doc));
  // An exact set of flags, so the equality below shows that they were copied and not filled in
  // from the settings.
  doc->m_Sum->SetFlags(static_cast<uint16_t>(option::SendUuencode | option::HasAttachment));
  CCompMessageDoc* again = SendAgain(*doc->m_Sum, false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetHeader(HeaderField::To), "lost@nowhere.example");
  EXPECT_EQ(again->GetBody(), "Hello?\r\n");
  EXPECT_EQ(again->m_Sum->m_Flags, option::SendUuencode | option::HasAttachment);
  EXPECT_EQ(again->m_Sum->m_Priority, 1);
}

TEST_F(ReplyTest, TextOperations) {
  // Holds a folded line, a field with only blanks, a tab after a label and, in the body, a line
  // that looks like a header.
  const std::string text = "Subject: one\r\n two\r\nX-Empty:   \r\nTo:\ta@b\r\n\r\nSubject: body\r\n";
  // The label matches in any case. The line break of the fold goes and its blank stays, which
  // gives "one two".
  EXPECT_EQ(GetHeaderValue("subject:", text), "one two");
  // A field with only blanks gives the same result as a missing one, so callers cannot tell them
  // apart.
  EXPECT_EQ(GetHeaderValue("X-Empty:", text), std::nullopt);
  EXPECT_EQ(GetHeaderValue("To:", text), "a@b");
  EXPECT_EQ(GetHeaderValue("Cc:", text), std::nullopt);
  EXPECT_EQ(text.substr(BodyStart(text)), "Subject: body\r\n");
  // Without an empty line there is no body, and the start is the length of the text, here 7.
  EXPECT_EQ(BodyStart("no body"), 7u);

  SetIniString(setting::QuoteStart, "-- start");
  SetIniString(setting::QuoteEnd, "-- end");
  SetIniString(setting::QuotePrefix, "| ");
  // With true the three quote settings apply. The text has no final line end, so one is added
  // before the end line.
  EXPECT_EQ(QuoteText("a\r\nb", true), "-- start\r\n| a\r\n| b\r\n-- end");
  // With false none of those three settings has an effect, and the prefix is still ">".
  EXPECT_EQ(QuoteText("a\r\n", false), ">a\r\n>");
}

// A Latin-1 prefix around UTF-8 text is written in UTF-8, so the quoted text is one charset, not two.
TEST_F(ReplyTest, QuotePrefixFollowsTheTextsCharset) {
  SetIniString(setting::ReplyPrefix, "\xBB ");  // "» " in Latin-1, as the settings keep it
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, and "e" is one.
  EXPECT_EQ(QuoteText("Gr\xFC\xDF" "e\r\n", false), "\xBB Gr\xFC\xDF" "e\r\n\xBB ") << "Latin-1 text stays Latin-1";
  // The same prefix is now written as the two bytes C2 BB, to match the UTF-8 text.
  EXPECT_EQ(QuoteText("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xE6\x97\xA5\r\n", false),
            "\xC2\xBB Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xE6\x97\xA5\r\n\xC2\xBB ");
  EXPECT_EQ(QuoteText("plain", false), "\xBB plain") << "ASCII text keeps the setting's bytes";
}

TEST_F(ReplyTest, DamagedHeaderTextsGiveNoValue) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> subject;
    size_t bodyStart;
  };
  // A start equal to the text's length means that no body was found: 8 for the bare label, 14 for
  // the continued line, 17 for the one with lone CRs. An empty first line ends the headers at
  // once, so the body starts at 1 and the Subject after it is not a header. A tab that begins a
  // continuation is dropped, giving "ab".
  const std::vector<Row> rows = {
      {"empty", "", std::nullopt, 0},
      {"label only, no line end", "Subject:", std::nullopt, 8},
      {"continuation to the end", "Subject: a\r\n\tb", "ab", 14},
      {"label longer than the text", "Sub", std::nullopt, 3},
      {"empty line first", "\nSubject: late\n", std::nullopt, 1},
      {"lone CRs do not end a line", "X: y\r\rSubject: z\n", std::nullopt, 17},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GetHeaderValue("Subject:", row.text), row.subject);
    EXPECT_EQ(BodyStart(row.text), row.bodyStart);
  }
}

// Unlike an answer, a transfer keeps the message as it was: From still names the sender, the own
// address stays in To, and the body is not quoted and keeps its last line end.
TEST_F(ReplyTest, TransferIntoOutMakesAComposition) {
  CTocDoc* out = GetOutToc();
  ASSERT_EQ(TransferMessages(out, Original(), true, true, true, GetInToc()), 1);
  ASSERT_EQ(out->NumSums(), 1);
  CCompMessageDoc* doc = GetCompMessageDoc(*out->GetSummary(0));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetHeader(HeaderField::To), "me@home.example, friend@far.example");
  EXPECT_EQ(doc->GetHeader(HeaderField::From), "Sender Person <sender@far.example>");
  EXPECT_EQ(doc->GetHeader(HeaderField::Subject), "Lunch");
  EXPECT_EQ(doc->GetBody(), "Shall we?\r\nSee you.\r\n");
  // The message has a recipient, so it can be sent, but the transfer alone does not queue it.
  EXPECT_EQ(out->GetSummary(0)->m_State, kStatusSendable);
}

}  // namespace
}  // namespace tessel
