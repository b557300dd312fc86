// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "send/DeleteMessages.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/MailboxMap.h"
#include "store/Summary.h"
#include "store/TocDoc.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Checks when deleting asks for confirmation and that a refusal moves nothing. The first test
// fills tables of contents in memory with bare summaries of chosen statuses and calls the decision
// function directly; the second runs a whole deletion on a real In mailbox with a scripted Cancel.
class DeleteTest : public test::MailDirFixture {
 protected:
  ~DeleteTest() override {
    CloseAllTocs();
    ResetMailboxTree();
  }
  std::vector<CSummary*> With(CTocDoc& toc, std::initializer_list<int16_t> statuses) {
    std::vector<CSummary*> summaries;
    for (int16_t status : statuses) {
      auto summary = std::make_unique<CSummary>();
      summary->m_State = status;
      // The table takes ownership, so the collected pointers are good only while toc lives.
      summaries.push_back(toc.AddSummary(std::move(summary)));
    }
    return summaries;
  }
};

TEST_F(DeleteTest, UnreadOrUnsentMessagesAskOutsideTheTrash) {
  struct Row {
    const char* name;
    const char* mailbox;
    // The lists' backing arrays live as long as the plain array rows; copied into a vector, they
    // would dangle.
    std::initializer_list<int16_t> statuses;
    bool easyDelete;
    bool asks;
  } rows[] = {
      {"read messages in In", "In", {kStatusRead, kStatusReplied}, false, false},
      {"one unread among read ones", "In", {kStatusRead, kStatusUnread}, false, true},
      {"a queued message in Out", "Out", {kStatusSent, kStatusQueued}, false, true},
      {"sent messages in Out", "Out", {kStatusSent}, false, false},
      {"the Trash never asks", "Trash", {kStatusUnread, kStatusSendable}, false, false},
      {"EasyDelete never asks", "In", {kStatusUnread}, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Written for both values, so EasyDelete from one row cannot carry over to the next.
    SetIniShort(setting::EasyDelete, row.easyDelete ? 1 : 0);
    CTocDoc toc(File(std::string(row.mailbox) + ".mbx"), row.mailbox);
    EXPECT_EQ(DeleteNeedsConfirmation(toc, With(toc, row.statuses)), row.asks);
  }
}

TEST_F(DeleteTest, RefusedConfirmationMovesNothing) {
  WriteFile("In.mbx", "From ???@??? Tue Mar 05 09:04:05 1996\r\nSubject: One\r\n\r\nBody\r\n");
  // The mailbox file was written after the fixture was set up, so the tree is read again before In
  // is looked up.
  RefreshTree(Dir());
  CTocDoc* in = GetInToc();
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->NumSums(), 1);
  host_.AnswerCaption("Delete Messages", {kButtonCancel});
  EXPECT_EQ(DeleteSelectedMessages(*in, {in->GetSummary(0)}), 0);
  EXPECT_EQ(in->NumSums(), 1);
  // One dialog proves that the 0 above came from the refusal and not from an empty selection.
  EXPECT_EQ(host_.Dialogs().size(), 1u);
}

}  // namespace
}  // namespace tessel
