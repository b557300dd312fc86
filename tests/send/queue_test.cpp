// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "compose_fixture.h"
#include "send/QueueDate.h"
#include "store/Dates.h"

namespace tessel {
namespace {

using test::ComposeFixture;

// In seconds, the unit of the host clock and of a summary's m_Seconds.
constexpr int32_t kHour = 3600;
// 604800 seconds, well past the twelve-hour limit, so a message this far ahead counts as
// QueueDueLater.
constexpr int32_t kWeek = 7 * 24 * kHour;

class QueueTest : public ComposeFixture {
 protected:
  // Reads the fixture's host clock, not the system's, and narrows it to the 32 bits that summaries
  // store, so offsets can be added without casts.
  int32_t Now() { return static_cast<int32_t>(host_.Now()); }
};

// One case of the mode test. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct ModeRow {
  const char* name;
  int mode;
  // Compared in order. The order is that of the messages in Out, not of their due times: "due now"
  // comes before "due an hour ago".
  std::vector<std::string> sent;
};

class QueueModeTest : public QueueTest, public ::testing::WithParamInterface<ModeRow> {};

// Each mode meets the same five messages, so a difference in what is sent can only come from the
// mode.
TEST_P(QueueModeTest, SendsExactlyTheDueMessages) {
  const ModeRow& row = GetParam();
  // A time of 0 means that the message has no due time and may go at once.
  Queued("due now", 0);
  Queued("due an hour ago", Now() - kHour);
  Queued("in an hour", Now() + kHour);
  Queued("next week", Now() + kWeek);
  // Sendable but never queued: even kSendAllQueued must pass it over.
  Compose("x@y", "not queued")->SetStatus(kStatusSendable);
  UpdateQueueState();
  // Four queued messages give three bits, because the first two both count as due now.
  EXPECT_EQ(QueueState(), QueueDueNow | QueueDueSoon | QueueDueLater);

  EXPECT_EQ(SendQueuedMessages(row.mode), kSendOk);
  EXPECT_EQ(smtp_.sent, row.sent);
  EXPECT_EQ(smtp_.server, "pop.example");
  EXPECT_FALSE(smtp_.abortedClose);
  // Checks both directions: a message that was sent has kStatusSent, and one that was held back or
  // not queued does not.
  for (const auto& summary : GetOutToc()->Summaries()) {
    bool wasSent = std::find(row.sent.begin(), row.sent.end(), std::string(summary->Subject())) != row.sent.end();
    EXPECT_EQ(summary->m_State == kStatusSent, wasSent) << summary->Subject();
  }
}

// Each wider mode sends what the one before it sends and adds one message: two, three, then four
// subjects.
INSTANTIATE_TEST_SUITE_P(Modes, QueueModeTest,
                         ::testing::Values(ModeRow{"DueOnly", kSendDueNow, {"due now", "due an hour ago"}},
                                           ModeRow{"WithinTwelveHours", kSendDueSoon,
                                                   {"due now", "due an hour ago", "in an hour"}},
                                           ModeRow{"EveryQueuedMessage", kSendAllQueued,
                                                   {"due now", "due an hour ago", "in an hour", "next week"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that finds nothing due is a success, not a stop: it returns kSendOk without opening a
// session.
TEST_F(QueueTest, ModeAboveTheQueueStateSendsNothing) {
  Queued("in an hour", Now() + kHour);
  UpdateQueueState();
  EXPECT_EQ(QueueState(), QueueDueSoon);
  EXPECT_EQ(SendQueuedMessages(kSendDueNow), kSendOk);
  // An empty sent list alone would not show this, as a session could be opened and then left
  // unused.
  EXPECT_FALSE(smtp_.opened);
  EXPECT_TRUE(smtp_.sent.empty());
}

// Both limits are inclusive: a message due exactly now is due, and one exactly kQueueSoonSeconds
// ahead still counts as soon. One second more moves it to the next state.
TEST_F(QueueTest, DueTimesAtTheEdgesOfNowAndTwelveHours) {
  struct Row {
    const char* name;
    int32_t offset;  // from now; kNoTime for a message without a time
    int state;
    std::vector<int> modes;  // the modes that send it
  };
  // A marker outside the offsets in use. 0 cannot serve, because it already stands for "exactly
  // now".
  constexpr int32_t kNoTime = INT32_MIN;
  // Mode 3 agrees with kSendDueNow in every row: it sends what is due now and refuses a message
  // one second ahead.
  const std::vector<Row> rows = {
      {"no time", kNoTime, QueueDueNow, {kSendDueNow, 3, kSendDueSoon, kSendAllQueued}},
      {"exactly now", 0, QueueDueNow, {kSendDueNow, 3, kSendDueSoon, kSendAllQueued}},
      {"a second ahead", 1, QueueDueSoon, {kSendDueSoon, kSendAllQueued}},
      {"exactly twelve hours ahead", kQueueSoonSeconds, QueueDueSoon, {kSendDueSoon, kSendAllQueued}},
      {"a second past twelve hours", kQueueSoonSeconds + 1, QueueDueLater, {kSendAllQueued}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with an empty Out, so that QueueState describes this row's message alone.
    Reset();
    WriteMailbox("Out", "");
    // The edge rows need the clock to give the same second here and in the checks below. If it
    // moved on by one, "a second ahead" would already be due.
    CSummary* sum = Queued(row.name, row.offset == kNoTime ? 0 : Now() + row.offset);
    UpdateQueueState();
    EXPECT_EQ(QueueState(), row.state);
    // Tries the modes that must refuse the message as well as those that must send it.
    for (int mode : {kSendDueNow, 3, kSendDueSoon, kSendAllQueued}) {
      bool sends = std::find(row.modes.begin(), row.modes.end(), mode) != row.modes.end();
      EXPECT_EQ(IsEligible(*sum, mode, Now()), sends) << "mode " << mode;
    }
    // Once a message is no longer queued, even the widest mode refuses it, whatever its time.
    sum->SetStatus(kStatusSendable);
    EXPECT_FALSE(IsEligible(*sum, kSendAllQueued, Now()));
  }
}

TEST_F(QueueTest, WithoutKeepCopiesASentMessageMovesToTheTrash) {
  CSummary* gone = Queued("gone");
  // Clears this one bit and leaves the other options alone. The cast is needed because the bit
  // operations promote to int.
  gone->SetFlags(static_cast<uint16_t>(gone->m_Flags & ~option::KeepCopies));
  Queued("kept");
  UpdateQueueState();
  EXPECT_EQ(SendQueuedMessages(kSendDueNow), kSendOk);
  // "gone" leaves Out during the run, and the message behind it must still get its turn.
  EXPECT_EQ(smtp_.sent, (std::vector<std::string>{"gone", "kept"}));
  EXPECT_EQ(Subjects(GetOutToc()), std::vector<std::string>{"kept"});
  ASSERT_EQ(GetTrashToc()->NumSums(), 1);
  EXPECT_EQ(GetTrashToc()->GetSummary(0)->m_State, kStatusSent);
  // UpdateQueueState is not called again here: the run itself brings the state up to date.
  EXPECT_EQ(QueueState(), 0);
}

// A refused recipient concerns one message, so the run goes on to the next. A failed transmission
// ends the run, and the messages behind it are not tried.
TEST_F(QueueTest, RefusedRecipientGoesOnAndAFailureStops) {
  Queued("refused");
  Queued("fine");
  Queued("broken");
  Queued("after");
  // Results are looked up by subject. "fine" and "after" have no entry, and "fine" goes through.
  smtp_.results["refused"] = TransmitResult::RecipientRefused;
  smtp_.results["broken"] = TransmitResult::Failed;
  UpdateQueueState();
  EXPECT_EQ(SendQueuedMessages(kSendDueNow), kSendStopped);
  // The fake session records attempts, not successes, so "refused" and "broken" are listed too.
  // "after" was never tried.
  EXPECT_EQ(smtp_.sent, (std::vector<std::string>{"refused", "fine", "broken"}));
  EXPECT_TRUE(smtp_.abortedClose);
  std::vector<int16_t> states;
  for (const auto& s : GetOutToc()->Summaries()) states.push_back(s->m_State);
  // Only the refused message becomes unsendable. The one that failed stays queued along with the
  // untried one, so a later run can take both.
  EXPECT_EQ(states, (std::vector<int16_t>{kStatusUnsendable, kStatusSent, kStatusQueued, kStatusQueued}));
  // The refused message is opened for correction.
  ASSERT_FALSE(host_.WindowRequests().empty());
  EXPECT_EQ(host_.WindowRequests().back().kind, WindowKind::Composition);
  EXPECT_EQ(host_.WindowRequests().back().messageIndex, 0);
  // The two messages still queued have no due time, so the state remains due now.
  EXPECT_EQ(QueueState(), QueueDueNow);
}

// Covers two causes in turn: a session that does not open, and a factory that returns no session
// at all.
TEST_F(QueueTest, NoSessionStopsTheRunAndSaysWhy) {
  Queued("waiting");
  UpdateQueueState();
  smtp_.openFails = true;
  EXPECT_EQ(SendQueuedMessages(kSendDueNow), kSendStopped);
  EXPECT_TRUE(smtp_.sent.empty());

  SetSmtpSessionFactory([] { return std::unique_ptr<SmtpSession>(); });
  EXPECT_EQ(SendQueuedMessages(kSendDueNow), kSendStopped);
  ASSERT_FALSE(host_.DialogTexts().empty());
  EXPECT_EQ(host_.DialogTexts().back(), "Sending is not available: this build has no SMTP session.");
  // Neither attempt may cost the message its place in the queue.
  EXPECT_EQ(GetOutToc()->GetSummary(0)->m_State, kStatusQueued);
}

// A due time on the message outranks the ImmediateSend setting, which decides only while m_Seconds
// is 0.
TEST_F(QueueTest, ChangeQueueingOpensOnTheChoiceTheSettingsGive) {
  CSummary* sum = Compose("a@x", "Choice");
  SetIniString(setting::ImmediateSend, "0");
  EXPECT_EQ(InitialQueueing(*sum).choice, QueueingChoice::RightNow);
  SetIniString(setting::ImmediateSend, "1");
  EXPECT_EQ(InitialQueueing(*sum).choice, QueueingChoice::NextTime);
  sum->m_Seconds = Now() + kHour;
  QueueingDialogState timed = InitialQueueing(*sum);
  EXPECT_EQ(timed.choice, QueueingChoice::OnOrAfter);
  // The dialog holds time and date in separate fields. Joined with the time first, they must read
  // like the formatted date and time of the same moment.
  EXPECT_EQ(timed.timeText + " " + timed.dateText, FormatDateTime(Now() + kHour, true));
}

// One message goes through several choices, and each step starts from the state that the step
// before left.
TEST_F(QueueTest, ChangeQueueingStoresTheTimeOrRefusesThePast) {
  CSummary* sum = Compose("a@x", "Later");
  QueueFields past = QueueFieldsFor(Now() - 2 * kHour);
  EXPECT_FALSE(ApplyQueueing(*sum, QueueingChoice::OnOrAfter, past.date, past.time));
  ASSERT_EQ(host_.DialogTexts().size(), 1u);
  EXPECT_EQ(host_.DialogTexts()[0],
            "I know you had to send this message yesterday, but I just can't do it until my time machine gets "
            "back from the shop.");
  // The refused choice has changed nothing: the message is not queued.
  EXPECT_EQ(sum->m_State, kStatusSendable);

  QueueFields later = QueueFieldsFor(Now() + 5 * kHour);
  EXPECT_TRUE(ApplyQueueing(*sum, QueueingChoice::OnOrAfter, later.date, later.time));
  EXPECT_EQ(sum->m_State, kStatusQueued);
  // The fields show minutes: the stored time is that minute.
  EXPECT_EQ(sum->m_Seconds / 60, (Now() + 5 * kHour) / 60);
  EXPECT_EQ(sum->DateText(), FormatDateTime(sum->m_Seconds, true));
  // Five hours is within the twelve-hour limit. ApplyQueueing updates the queue state itself, so
  // no UpdateQueueState call is needed.
  EXPECT_EQ(QueueState(), QueueDueSoon);

  EXPECT_TRUE(ApplyQueueing(*sum, QueueingChoice::DontSend, "", ""));
  EXPECT_EQ(sum->m_State, kStatusSendable);
  // The stored time is dropped too. If it stayed, InitialQueueing would open on OnOrAfter the next
  // time.
  EXPECT_EQ(sum->m_Seconds, 0);
  EXPECT_EQ(QueueState(), 0);

  EXPECT_TRUE(ApplyQueueing(*sum, QueueingChoice::RightNow, "", ""));
  EXPECT_EQ(smtp_.sent, std::vector<std::string>{"Later"});
  // The send has already happened inside ApplyQueueing, so no request for one may be left over.
  EXPECT_FALSE(SendNowFlag());
}

// Without a recipient the message stays unsendable whatever is chosen. ApplyQueueing still returns
// true, so its result does not tell whether the message was queued.
TEST_F(QueueTest, UnsendableMessageIsNotQueuedByTheDialog) {
  CSummary* sum = Compose("", "Nobody");
  EXPECT_TRUE(ApplyQueueing(*sum, QueueingChoice::NextTime, "", ""));
  EXPECT_EQ(sum->m_State, kStatusUnsendable);
  EXPECT_TRUE(ApplyQueueing(*sum, QueueingChoice::DontSend, "", ""));
  EXPECT_EQ(sum->m_State, kStatusUnsendable);
}

TEST_F(QueueTest, UserDateTimeFollowsTheRegionalFormats) {
  struct Row {
    const char* name;
    RegionalSettings regional;
    const char* date;
    const char* time;
    int year, month, day, hour, minute;
  };
  // The default settings serve as the month-first, twelve-hour format in the rows below.
  RegionalSettings twelve;
  RegionalSettings twentyFour;
  twentyFour.twentyFourHour = true;
  RegionalSettings european = twentyFour;
  european.shortDate = "dd.MM.yyyy";
  // On the twelve-hour clock 12:30 AM is hour 0, 12:30 PM stays 12 and 01:15 pm becomes 13. Of the
  // two-digit years, 96 is read as 1996 and 05 as 2005.
  const std::vector<Row> rows = {
      {"afternoon", twelve, "3/5/96", "12:30 PM", 1996, 3, 5, 12, 30},
      {"just after midnight", twelve, "3/5/96", "12:30 AM", 1996, 3, 5, 0, 30},
      {"designator in any case", twelve, "3/5/96", "01:15 pm", 1996, 3, 5, 13, 15},
      {"24-hour clock", twentyFour, "3/5/96", "12:30", 1996, 3, 5, 12, 30},
      {"day first, four-digit year", european, "05.03.1996", "17:04", 1996, 3, 5, 17, 4},
      {"two-digit year after 2000", twelve, "1/2/05", "09:00 AM", 2005, 1, 2, 9, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int32_t expected = 0;
    // The expected value is computed from local time as well, so the test does not depend on the
    // machine's time zone.
    ASSERT_TRUE(SecondsOfLocalTime(row.year, row.month, row.day, row.hour, row.minute, 0, expected));
    EXPECT_EQ(ReadUserDateTime(row.date, row.time, row.regional), expected);
  }
}

TEST_F(QueueTest, UnreadableDateFieldsAreRefused) {
  // Covers empty fields, text without numbers, a number too large for 64 bits, a month, day and
  // time out of range, negative numbers and very long input.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", ""}, {"abc", "xyz"}, {"99999999999999999999/5/96", "12:00 PM"}, {"13/45/96", "99:99"},
      {"-3/-5/-96", "-1:-1 PM"}, {std::string(5000, '9'), std::string(5000, ':')},
  };
  for (const auto& [date, time] : rows) {
    SCOPED_TRACE(date.substr(0, 20) + " " + time.substr(0, 20));
    // Records of the row before are dropped, so the count below shows exactly one dialog for each
    // refusal.
    host_.ClearRecords();
    auto parsed = ParseUserDateTime(date, time, Now() + 10 * kWeek);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(host_.Dialogs().size(), 1u);
  }
}

TEST_F(QueueTest, SendQueueButtonQueuesAndSendsWhenImmediate) {
  SetIniString(setting::ImmediateSend, "0");
  EXPECT_EQ(SendQueueCaption(), "Queue");
  CSummary* first = Compose("a@x", "First");
  EXPECT_EQ(PressSendQueue(*GetCompMessageDoc(*first), false), SendQueueResult::Queued);
  EXPECT_TRUE(smtp_.sent.empty());

  SetIniString(setting::ImmediateSend, "1");
  EXPECT_EQ(SendQueueCaption(), "Send");
  CSummary* second = Compose("b@x", "Second");
  // With true the button only asks for the queueing dialog. The message is not queued yet, so the
  // second press below can still do it.
  EXPECT_EQ(PressSendQueue(*GetCompMessageDoc(*second), true), SendQueueResult::OpenChangeQueueing);
  EXPECT_EQ(PressSendQueue(*GetCompMessageDoc(*second), false), SendQueueResult::Queued);
  // An immediate send takes the whole due queue: "First", queued while the setting was off, goes
  // out too.
  EXPECT_EQ(smtp_.sent, (std::vector<std::string>{"First", "Second"}));
  // Offline outranks ImmediateSend, which is still "1" here.
  SetIniString(setting::Offline, "1");
  EXPECT_EQ(SendQueueCaption(), "Queue");
}

TEST_F(QueueTest, MessageChangedInItsWindowAsksWhatToSend) {
  struct Row {
    const char* name;
    int button;
    std::vector<std::string> sent;
    int16_t status;
  };
  const std::vector<Row> rows = {
      {"send changed", 1000, {"Edited"}, kStatusSent},
      {"send original", 1001, {"Original"}, kStatusSent},
      {"don't send", 1002, {}, kStatusQueued},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    WriteMailbox("Out", "");
    smtp_.sent.clear();
    CSummary* sum = Queued("Original");
    CCompMessageDoc* doc = GetCompMessageDoc(*sum);
    test::FakeWindow window;
    // The window starts as an exact copy of the document, so the subject changed below is the only
    // difference between the two versions.
    for (int i = 0; i < kNumHeaders; ++i) window.headers[static_cast<size_t>(i)] = doc->GetHeader(static_cast<HeaderField>(i));
    window.body = doc->GetBody();
    window.toolbar = ToolbarFromSummary(*sum);
    doc->AttachWindow(&window);
    window.headers[static_cast<size_t>(HeaderField::Subject)] = "Edited";
    doc->SetModified(true);
    // The answer must be in place before the run starts, because the question is asked while
    // sending.
    host_.AnswerCaption("Send Changed Message", {row.button});
    UpdateQueueState();
    SendQueuedMessages(kSendDueNow);
    EXPECT_EQ(smtp_.sent, row.sent);
    EXPECT_EQ(sum->m_State, row.status);
    // The window dies at the end of this pass, so a document that is still open must let go of it.
    // The document is looked up again because sending may have closed it, which would leave doc
    // dangling.
    if (CCompMessageDoc* open = FindCompMessageDoc(*sum)) open->AttachWindow(nullptr);
  }
}

TEST_F(QueueTest, DropMessageBecomesAQueuedComposition) {
  // The recipient arrives with a trailing CR, which must not end up in the To field.
  EXPECT_TRUE(QueueDropMessage("someone@there.example\r", "Hi", "Body line\r\n"));
  CTocDoc* out = GetOutToc();
  ASSERT_EQ(out->NumSums(), 1);
  CSummary* sum = out->GetSummary(0);
  EXPECT_EQ(sum->m_State, kStatusQueued);
  CCompMessageDoc* doc = GetCompMessageDoc(*sum);
  EXPECT_EQ(doc->GetHeader(HeaderField::To), "someone@there.example");
  EXPECT_EQ(doc->GetBody(), "Body line\r\n");
  EXPECT_EQ(QueueState(), QueueDueNow);

  // Without a recipient the call fails and leaves nothing behind in Out.
  EXPECT_FALSE(QueueDropMessage("", "No one", "x"));
  EXPECT_EQ(out->NumSums(), 1);
}

}  // namespace
}  // namespace tessel
