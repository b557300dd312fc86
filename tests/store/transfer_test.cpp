// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/Directories.h"
#include "app/MailDirLock.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/StoreFixture.h"
#include "store/StoreStrings.h"

namespace tessel::test {
namespace {

// A mailbox window that only knows which lines are selected.
class SelectionView : public TocObserver {
 public:
  // Keeps `selected` parallel to the mailbox's lines: an insert or erase at `index` shifts later
  // flags along with their messages. A new line starts unselected, and `index` may equal the size,
  // which appends.
  void SummaryAdded(int index, bool) override { selected.insert(selected.begin() + index, false); }
  void SummaryRemoved(int index) override { selected.erase(selected.begin() + index); }
  bool IsSelected(int index) const override { return selected[static_cast<std::size_t>(index)]; }
  // Clears every flag at the current size before setting the one, so `index` must already count
  // lines removed earlier.
  void SelectOnly(int index) override {
    selected.assign(selected.size(), false);
    selected[static_cast<std::size_t>(index)] = true;
  }
  std::vector<bool> selected;
};

// Drives transfers and compactions on real mailbox files. `parts_` holds the raw text of the
// messages as written, and is what the mailboxes are compared with. `in_` and `trash_` are fetched
// from the store, so they are fetched again whenever the mailboxes have been closed.
class TransferTest : public StoreFixture {
 protected:
  // In holds `count` messages; Out and Trash are empty.
  void Setup(int count) {
    parts_ = Messages(count);
    WriteFile("In.mbx", Join(parts_));
    RefreshTree(Dir());
    in_ = GetInToc();
    trash_ = GetTrashToc();
    ASSERT_NE(in_, nullptr);
    ASSERT_NE(trash_, nullptr);
    // Drops whatever opening the mailboxes recorded, so a test counts only the dialogs and windows
    // it causes itself.
    host_.ClearRecords();
  }
  // Registers the view and sizes its flags to the lines `toc` has now. `lines` are current line
  // numbers in `toc`, which differ from the indexes into `parts_` once a message has left. A
  // transfer called with a null summary takes the lines flagged here.
  void Select(CTocDoc* toc, SelectionView& view, const std::vector<int>& lines) {
    toc->AddObserver(&view);
    view.selected.assign(static_cast<std::size_t>(toc->NumSums()), false);
    for (int i : lines) view.selected[static_cast<std::size_t>(i)] = true;
  }
  // Picks texts by their original message number, so expectations stay readable after lines have
  // shifted: Parts({0, 2, 3}) is what remains of four messages once message 1 is gone.
  std::vector<std::string> Parts(const std::vector<int>& which) const {
    std::vector<std::string> out;
    for (int i : which) out.push_back(parts_[static_cast<std::size_t>(i)]);
    return out;
  }
  // Closes every mailbox and opens In and Trash again from their files.
  void Reopen() {
    CloseAllTocs();
    host_.ClearRecords();
    in_ = GetInToc();
    trash_ = GetTrashToc();
    ASSERT_NE(in_, nullptr);
    ASSERT_NE(trash_, nullptr);
    // The streamed text is evaluated only when the check fails, that is, when there is at least
    // one dialog, so index 0 exists whenever it is read.
    EXPECT_TRUE(host_.Dialogs().empty()) << host_.DialogTexts()[0];
  }

  std::vector<std::string> parts_;
  CTocDoc* in_ = nullptr;
  CTocDoc* trash_ = nullptr;
};

TEST_F(TransferTest, DeleteMovesToTheTrash) {
  Setup(4);
  const int32_t length = in_->GetSummary(1)->m_Length;
  in_->GetSummary(1)->SetStatus(kStatusReplied);
  // A summary names the one message to move, and the fourth argument asks for a copy instead of a
  // move. The return value is the number of messages transferred.
  EXPECT_EQ(TransferMessages(trash_, in_->GetSummary(1), true, false, true, in_), 1);
  // A move out of In does not shrink In.mbx. The message's bytes stay in the file and are counted
  // as unused, so the total still equals all four messages.
  EXPECT_EQ(in_->UnusedSpace(), length);
  EXPECT_TRUE(in_->HasUnusedSpace());
  EXPECT_EQ(in_->TotalSpace(), static_cast<int32_t>(Join(parts_).size()));
  EXPECT_EQ(trash_->TotalSpace(), length);
  // Going through the files shows that the status, the subject and the count of unused bytes were
  // stored and not just held in memory.
  Reopen();
  EXPECT_EQ(Texts(*in_), Parts({0, 2, 3}));
  EXPECT_EQ(Texts(*trash_), Parts({1}));
  EXPECT_EQ(trash_->GetSummary(0)->m_State, kStatusReplied);
  EXPECT_EQ(trash_->GetSummary(0)->Subject(), "Subject 1");
  EXPECT_EQ(in_->UnusedSpace(), length);
}

TEST_F(TransferTest, SelectedMessagesMoveInOrder) {
  Setup(5);
  SelectionView view;
  Select(in_, view, {0, 2, 3});
  EXPECT_EQ(TransferMessages(trash_, nullptr, true, false, true, in_), 3);
  EXPECT_EQ(Texts(*trash_), Parts({0, 2, 3}));
  EXPECT_EQ(Texts(*in_), Parts({1, 4}));
  EXPECT_EQ(view.selected, (std::vector<bool>{false, true})) << "the line after the moved ones";
}

TEST_F(TransferTest, CopyLeavesTheSourceAlone) {
  Setup(3);
  const std::string tocBefore = ReadFile(File("In.toc"));
  const std::string mailboxBefore = ReadFile(File("In.mbx"));
  EXPECT_EQ(TransferMessages(trash_, in_->GetSummary(2), true, true, true, in_), 1);
  EXPECT_EQ(in_->NumSums(), 3);
  // A copy must not even mark the source as changed, or its table of contents would be rewritten
  // for nothing.
  EXPECT_FALSE(in_->IsModified());
  EXPECT_EQ(ReadFile(File("In.toc")), tocBefore);
  EXPECT_EQ(ReadFile(File("In.mbx")), mailboxBefore);
  Reopen();
  EXPECT_EQ(Texts(*trash_), Parts({2}));
  EXPECT_EQ(Texts(*in_), parts_);
}

TEST_F(TransferTest, DeletingInTheTrashKeepsTheBytesUntilCompaction) {
  Setup(3);
  SelectionView view;
  Select(in_, view, {0, 1, 2});
  ASSERT_EQ(TransferMessages(trash_, nullptr, true, false, true, in_), 3);
  const int32_t total = trash_->TotalSpace();
  const int32_t length = trash_->GetSummary(0)->m_Length;
  // Source and target are both the Trash, so the message is dropped from the list instead of being
  // appended again. Its bytes turn into unused space while the total and the file size stay the
  // same.
  EXPECT_EQ(TransferMessages(trash_, trash_->GetSummary(0), true, false, true, trash_), 1);
  EXPECT_EQ(trash_->NumSums(), 2);
  EXPECT_EQ(trash_->TotalSpace(), total);
  EXPECT_EQ(trash_->UnusedSpace(), length);
  EXPECT_EQ(static_cast<int32_t>(ReadFile(File("Trash.mbx")).size()), total);
  Reopen();
  EXPECT_EQ(Texts(*trash_), Parts({1, 2}));
}

TEST_F(TransferTest, DeletingInTheTrashSelectsAndOpensTheNextLine) {
  SetIniString(setting::EasyOpen, "1");
  Setup(3);
  SelectionView inView;
  Select(in_, inView, {0, 1, 2});
  ASSERT_EQ(TransferMessages(trash_, nullptr, true, false, true, in_), 3);
  // From here on only the Trash is watched. Clearing the records below makes the window count
  // cover the second transfer alone.
  in_->RemoveObserver(&inView);
  host_.ClearRecords();
  SelectionView view;
  Select(trash_, view, {1});
  EXPECT_EQ(TransferMessages(trash_, nullptr, true, false, true, trash_), 1);
  trash_->RemoveObserver(&view);
  EXPECT_EQ(Texts(*trash_), Parts({0, 2}));
  EXPECT_EQ(view.selected, (std::vector<bool>{false, true})) << "the line after the deleted one";
  ASSERT_EQ(host_.WindowRequests().size(), 1u);
  EXPECT_EQ(host_.WindowRequests()[0].mailboxPath, File("Trash.mbx"));
  EXPECT_EQ(host_.WindowRequests()[0].messageIndex, 1);
}

TEST_F(TransferTest, OutgoingMessagesLeavingOut) {
  // Written before Setup, whose tree refresh and opening of the mailboxes then find Out.mbx in
  // place.
  WriteFile("Out.mbx", Message("To: joe@x\r\nSubject: unsent\r\n") + Message("To: ann@x\r\nSubject: sent\r\n"));
  Setup(1);
  CTocDoc* out = GetOutToc();
  ASSERT_NE(out, nullptr);
  out->GetSummary(0)->SetStatus(kStatusQueued);
  out->GetSummary(1)->SetStatus(kStatusSent);
  int queueUpdates = 0;
  // Set after the SetStatus calls, so only the transfer can be counted. The hook refers to a local
  // variable, so it is taken out again right after the transfer.
  SetUpdateQueueStateHook([&] { ++queueUpdates; });
  SelectionView view;
  Select(out, view, {0, 1});
  EXPECT_EQ(TransferMessages(in_, nullptr, true, false, true, out), 2);
  SetUpdateQueueStateHook({});
  ASSERT_EQ(in_->NumSums(), 3);
  EXPECT_EQ(in_->GetSummary(1)->m_State, kStatusTransferred);
  EXPECT_EQ(in_->GetSummary(2)->m_State, kStatusSent);
  EXPECT_EQ(queueUpdates, 1);
}

TEST_F(TransferTest, IntoOutNeedsTheCompositionCode) {
  Setup(3);
  CTocDoc* out = GetOutToc();
  ASSERT_NE(out, nullptr);
  SelectionView view;
  Select(in_, view, {0, 1, 2});
  // Before the hook is set, nothing can be made in Out: the call returns 0 and all three messages
  // stay in In.
  EXPECT_EQ(TransferMessages(out, nullptr, true, false, true, in_), 0);
  EXPECT_EQ(in_->NumSums(), 3);
  ASSERT_EQ(host_.Dialogs().size(), 2u);
  EXPECT_EQ(host_.Dialogs()[0].request.dialogId, kTransferToOutDialog);

  host_.ClearRecords();
  int made = 0;
  // Stands in for the composition code: it builds a new summary for each source message and hands
  // its ownership to the target. The source lines are removed by the transfer, not by the hook.
  SetTransferToOutHook([&](CTocDoc& target, const CSummary& source) {
    ++made;
    auto s = std::make_unique<CSummary>();
    s->SetSubject(source.Subject());
    s->m_State = kStatusUnsendable;
    return target.AddSummary(std::move(s));
  });
  EXPECT_EQ(TransferMessages(out, nullptr, true, false, true, in_), 3);
  SetTransferToOutHook({});
  EXPECT_EQ(made, 3);
  ASSERT_EQ(host_.Dialogs().size(), 1u) << "asked once for all";
  EXPECT_EQ(host_.Dialogs()[0].request.text,
            "Some headers may be removed when transferring to the Out Mailbox.  Transfer anyway?");
  EXPECT_EQ(in_->NumSums(), 0);
}

TEST_F(TransferTest, EasyOpenOpensTheNextUnreadMessage) {
  struct Row {
    const char* name;
    const char* easyOpen;
    int single;                 // the message named, or -1 for the selected lines
    std::vector<int> selected;
    bool copy;
    bool nextRead;
    bool opens;
  };
  // A window opens only for a move of exactly one message, named or selected, with EasyOpen on and
  // the next message unread. Each later row breaks one of these conditions.
  const std::vector<Row> rows = {
      {"named message", "1", 0, {}, false, false, true},
      {"the one selected line", "1", -1, {0}, false, false, true},
      {"two selected lines", "1", -1, {0, 1}, false, false, false},
      {"next message already read", "1", 0, {}, false, true, false},
      {"EasyOpen off", "0", 0, {}, false, false, false},
      {"a copy", "1", 0, {}, true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    // Setup rewrites In.mbx but not these files. Left in place, they would carry the previous
    // row's table of contents and deleted messages into this one.
    for (const char* name : {"In.toc", "Trash.mbx", "Trash.toc"}) std::filesystem::remove(File(name));
    SetIniString(setting::EasyOpen, row.easyOpen);
    Setup(3);
    ASSERT_EQ(in_->NumSums(), 3);
    // Makes sure the message next in line starts unread; otherwise the rows that expect a window
    // would not test what they claim.
    ASSERT_EQ(in_->GetSummary(1)->m_State, kStatusUnread);
    if (row.nextRead) in_->GetSummary(1)->SetStatus(kStatusRead);
    SelectionView view;
    Select(in_, view, row.selected);
    CSummary* single = row.single >= 0 ? in_->GetSummary(row.single) : nullptr;
    TransferMessages(trash_, single, true, row.copy, true, in_);
    // The view lives for one pass of the loop, so it is unregistered before it is destroyed.
    in_->RemoveObserver(&view);
    if (!row.opens) {
      EXPECT_TRUE(host_.WindowRequests().empty());
      continue;
    }
    ASSERT_EQ(host_.WindowRequests().size(), 1u);
    EXPECT_EQ(host_.WindowRequests()[0].messageIndex, 0);
    EXPECT_EQ(host_.WindowRequests()[0].mailboxPath, File("In.mbx"));
  }
}

TEST_F(TransferTest, CompactionKeepsEveryRemainingMessage) {
  Setup(10);
  SelectionView view;
  Select(in_, view, {1, 3, 4, 7});
  ASSERT_EQ(TransferMessages(trash_, nullptr, true, false, true, in_), 4);
  // Changed between the transfer and the compaction, to show that compacting keeps a status set on
  // a message that stays.
  in_->GetSummary(0)->SetStatus(kStatusForwarded);
  EXPECT_EQ(CompactMailbox(nullptr, in_), kCompactDone);
  const std::vector<std::string> kept = Parts({0, 2, 5, 6, 8, 9});
  // The file must hold exactly the kept messages, in their old order with no gaps, so total and
  // used space agree again.
  EXPECT_EQ(ReadFile(File("In.mbx")), Join(kept));
  EXPECT_EQ(in_->TotalSpace(), static_cast<int32_t>(Join(kept).size()));
  EXPECT_EQ(in_->UnusedSpace(), 0);
  EXPECT_FALSE(in_->HasUnusedSpace());
  host_.ClearRecords();
  EXPECT_EQ(CompactMailbox(nullptr, in_), kCompactDone) << "nothing left to compact";
  EXPECT_TRUE(host_.ProgressViews().empty()) << "no progress for a mailbox without unused space";
  Reopen();
  EXPECT_EQ(Texts(*in_), kept);
  EXPECT_EQ(in_->GetSummary(0)->m_State, kStatusForwarded);
  EXPECT_EQ(Texts(*trash_), Parts({1, 3, 4, 7}));
  EXPECT_FALSE(std::filesystem::exists(File("In.tmp")));
}

// While another program holds the mail directory (its own open of the lock file, as another process has), a
// compaction is put off: the other program may be appending to the very file it would replace.
TEST_F(TransferTest, CompactionBesideAnotherWriterIsPutOff) {
  Setup(4);
  SelectionView view;
  Select(in_, view, {1});
  ASSERT_EQ(TransferMessages(trash_, nullptr, true, false, true, in_), 1);
  const std::string before = ReadFile(File("In.mbx"));
  {
    // An flock lock belongs to the open file description, not to the process. A separate open
    // therefore conflicts with the store's own lock even within this one program, and closing it
    // releases the lock.
    const int other = ::open(File(kMailDirLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    EXPECT_EQ(CompactMailbox(nullptr, in_), kCompactStopped);
    EXPECT_EQ(ReadFile(File("In.mbx")), before);
    EXPECT_TRUE(host_.DialogTexts().empty()) << "put off quietly";
    ::close(other);
  }
  // With the other lock gone the same call succeeds, so the earlier attempt left nothing behind
  // that blocks a later one.
  EXPECT_EQ(CompactMailbox(nullptr, in_), kCompactDone);
  EXPECT_EQ(ReadFile(File("In.mbx")), Join(Parts({0, 2, 3})));
}

TEST_F(TransferTest, StoppedCompactionLeavesTheMailboxAsItWas) {
  Setup(6);
  SelectionView view;
  Select(in_, view, {0, 2, 4});
  ASSERT_EQ(TransferMessages(trash_, nullptr, true, false, true, in_), 3);
  const std::string before = ReadFile(File("In.mbx"));
  // The offsets in memory must go on matching the file. If a stopped compaction kept new offsets
  // beside the old file, messages would be read from the wrong places.
  std::vector<int32_t> offsets;
  for (const auto& s : in_->Summaries()) offsets.push_back(s->m_Offset);
  // Makes the host report a stop after one pump, which interrupts the compaction while it is under
  // way.
  host_.StopAfterPumps(1);
  EXPECT_EQ(CompactMailbox(nullptr, in_), kCompactStopped);
  EXPECT_EQ(ReadFile(File("In.mbx")), before);
  std::vector<int32_t> after;
  for (const auto& s : in_->Summaries()) after.push_back(s->m_Offset);
  EXPECT_EQ(after, offsets);
  EXPECT_FALSE(std::filesystem::exists(File("In.tmp")));
  EXPECT_EQ(Texts(*in_), Parts({1, 3, 5}));
}

TEST_F(TransferTest, CompactAllGoesOnAfterAStop) {
  Setup(4);
  WriteFile("Other.mbx", Join(Messages(4)));
  // Setup has already built the tree, so it is reset and read again to take in Other.mbx, written
  // after that.
  ResetMailboxTree();
  RefreshTree(Dir());
  CTocDoc* other = OpenMailboxByName("Other");
  ASSERT_NE(other, nullptr);
  // Leaves two messages' worth of unused space in both mailboxes, so each has something to
  // compact.
  for (CTocDoc* toc : {in_, other}) {
    SelectionView view;
    Select(toc, view, {0, 1});
    ASSERT_EQ(TransferMessages(trash_, nullptr, true, false, true, toc), 2);
    toc->RemoveObserver(&view);
  }
  CloseAllTocs();
  host_.StopAfterPumps(1);  // stops the first mailbox compacted: In
  // False reports that one mailbox was stopped, although the rest were still processed.
  EXPECT_FALSE(CompactAllMailboxes());
  EXPECT_EQ(ReadFile(File("Other.mbx")), Join(Parts({2, 3}))) << "Other, after In, was compacted";
  Reopen();
  EXPECT_TRUE(in_->HasUnusedSpace());
  CTocDoc* again = OpenMailboxByName("Other");
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->HasUnusedSpace());
  EXPECT_EQ(again->TotalSpace(), again->UsedSpace());
}

TEST_F(TransferTest, EmptyTrashRemovesEverything) {
  Setup(20);
  SelectionView view;
  std::vector<int> all;
  for (int i = 0; i < 20; ++i) all.push_back(i);
  Select(in_, view, all);
  ASSERT_EQ(TransferMessages(trash_, nullptr, true, false, true, in_), 20);
  host_.ClearRecords();
  // Emptying goes further than deleting in the Trash: the lines go and the file itself is cut to
  // nothing. The bar counts messages, 20 of 20, and the progress display is taken down at the end.
  EXPECT_TRUE(EmptyTrash());
  EXPECT_EQ(trash_->NumSums(), 0);
  EXPECT_EQ(trash_->TotalSpace(), 0);
  EXPECT_FALSE(trash_->HasUnusedSpace());
  EXPECT_EQ(ReadFile(File("Trash.mbx")), "");
  ASSERT_FALSE(host_.ProgressViews().empty());
  const ProgressView& last = host_.ProgressViews().back();
  EXPECT_EQ(last.barTotal, 20);
  EXPECT_EQ(last.barDone, 20);
  EXPECT_FALSE(host_.ProgressShown());
  Reopen();
  EXPECT_EQ(trash_->NumSums(), 0);
}

TEST_F(TransferTest, CompactionDue) {
  SetIniString(setting::CompactMailboxPercent, "50");
  SetIniString(setting::CompactDiskPercent, "5");
  struct Row {
    const char* name;
    int32_t total, used;
    std::optional<uint64_t> free;
    bool due;
  };
  // Unused space is total minus used, and both limits must be exceeded, not just reached. Of
  // 100000 bytes, 60000 unused is 60 percent, above 50, but 50000 is not. Against 100000 bytes
  // free, 10000 unused is 10 percent, above 5, but 5000 is exactly 5. With no free space known,
  // only the first limit can apply. Nothing unused is never due.
  const std::vector<Row> rows = {
      {"60 of 100 KB unused", 100000, 40000, std::nullopt, true},
      {"half unused is not more than half", 100000, 50000, std::nullopt, false},
      {"10 KB unused on a disk with 100 KB free", 100000, 90000, 100000, true},
      {"5 KB unused on a disk with 100 KB free", 100000, 95000, 100000, false},
      {"little unused on a roomy disk", 100000, 90000, uint64_t{1} << 40, false},
      {"nothing unused on a full disk", 100000, 100000, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetFreeSpaceProbe([&] { return row.free; });
    CTocDoc toc(File("X.mbx"), "X");
    toc.SetSpace(row.total, row.used, row.total != row.used);
    EXPECT_EQ(CompactionDue(toc), row.due);
  }
}

TEST_F(TransferTest, ClosingTheWindowCompactsWhenDue) {
  // With this much free space the disk limit cannot be reached, so the share of unused bytes in
  // the mailbox alone makes compaction due.
  SetFreeSpaceProbe([] { return std::optional<uint64_t>(uint64_t{1} << 40); });
  WriteFile("Other.mbx", Join(Messages(10)));
  RefreshTree(Dir());
  CTocDoc* other = OpenMailboxByName("Other");
  trash_ = GetTrashToc();
  ASSERT_NE(other, nullptr);
  SelectionView view;
  Select(other, view, {0, 1, 2, 3, 4, 5, 6});
  ASSERT_EQ(TransferMessages(trash_, nullptr, true, false, true, other), 7);
  other->RemoveObserver(&view);
  ASSERT_TRUE(CompactionDue(*other));
  const StoredRect rect{1, 2, 300, 400};
  // Asking to close is what compacts the mailbox. The mailbox is released only by
  // MailboxWindowClosed below, so `other` can still be examined in between.
  EXPECT_TRUE(CanCloseMailboxWindow(*other, rect));
  EXPECT_EQ(other->UnusedSpace(), 0);
  EXPECT_TRUE(other->ReleaseOnClose());
  MailboxWindowClosed(*other);
  EXPECT_EQ(OpenToc(File("Other.mbx"), {}, false, true), nullptr) << "released";
  CTocDoc* again = OpenMailboxByName("Other");
  ASSERT_NE(again, nullptr);
  // The mailbox was released and opened afresh, so the rectangle must have come from what was
  // stored on closing.
  EXPECT_EQ(again->WindowRect(), rect);
  const std::vector<std::string> all = Messages(10);
  EXPECT_EQ(Texts(*again), std::vector<std::string>(all.begin() + 7, all.end()));
}

// A failure after any number of written bytes leaves either the old or the new state complete on disk.
TEST_F(TransferTest, FailingWritesNeverLeaveAHalfWrittenMailbox) {
  std::vector<FilePos> allowances;
  // Gives 35 runs, allowing 0, 350, 700 and so on up to 11900 bytes, so that the failure falls at
  // different points of the transfer, the compaction and the closing.
  for (FilePos allow = 0; allow < 12000; allow += 350) allowances.push_back(allow);
  for (FilePos allow : allowances) {
    SCOPED_TRACE(allow);
    Setup(8);
    SelectionView view;
    Select(in_, view, {1, 2, 5});
    // Set only after Setup, so that the starting files are whole. It stays on through
    // CloseAllTocs, so writes made on closing can fail as well, and is lifted before the files are
    // read again.
    BufferedFile::SetWriteFaultForTest(WriteFault{allow});
    const int moved = TransferMessages(trash_, nullptr, true, false, true, in_);
    // Compacts only if something was moved; -1 marks a run without a compaction, for which In.mbx
    // must be unchanged.
    const int compacted = moved > 0 ? CompactMailbox(nullptr, in_) : -1;
    CloseAllTocs();
    BufferedFile::SetWriteFaultForTest(std::nullopt);
    host_.AnswerDialog(kCorruptTocDialog, {kButtonCancel});
    host_.AnswerDialog(kDamagedTocDialog, {kButtonCancel});
    Reopen();
    // Each table of contents is whole: every message is listed in In or the Trash (in both when the failure
    // came between writing the target's table and the source's), nothing else is, and the mailbox file is the
    // old one or the compacted one.
    const auto inTexts = Texts(*in_);
    const auto trashTexts = Texts(*trash_);
    for (const auto& part : parts_) {
      const bool listed = std::count(inTexts.begin(), inTexts.end(), part) + std::count(trashTexts.begin(), trashTexts.end(), part) > 0;
      EXPECT_TRUE(listed) << "lost: " << part.substr(40, 30);
    }
    for (const auto& t : inTexts) EXPECT_NE(std::find(parts_.begin(), parts_.end(), t), parts_.end());
    const std::vector<std::string> moveable = Parts({1, 2, 5});
    for (const auto& t : trashTexts) EXPECT_NE(std::find(moveable.begin(), moveable.end(), t), moveable.end());
    // The Trash may not hold more messages than the transfer reported as moved.
    EXPECT_LE(trashTexts.size(), static_cast<std::size_t>(moved));
    EXPECT_EQ(ReadFile(File("In.mbx")), compacted == kCompactDone ? Join(inTexts) : Join(parts_));
    for (const char* leftover : {"In.tmp", "In.toc.new", "In.mbx.old", "Trash.toc.new"})
      EXPECT_FALSE(std::filesystem::exists(File(leftover))) << leftover;
    // The mailboxes are closed before their files are deleted, so the next allowance starts from
    // an empty directory with nothing still open.
    CloseAllTocs();
    Reset();
    for (const auto& e : std::filesystem::directory_iterator(Dir())) std::filesystem::remove_all(e.path());
  }
}

// A transfer of many messages whose target table cannot be written puts both mailboxes back as they were: every
// source line in its old place (runs and single lines among the kept ones, the first and the last line), the
// target holding only what it held before, in memory and on the disk.
TEST_F(TransferTest, FailedTransferOfManyLeavesBothMailboxesAsTheyWere) {
  Setup(3000);
  SelectionView view;
  // Gives the Trash a message and In a gap of unused bytes, so that both mailboxes have earlier
  // state to be put back. Removing the text from `parts_` keeps its indexes equal to In's lines.
  Select(in_, view, {3});
  ASSERT_EQ(TransferMessages(trash_, nullptr, true, false, true, in_), 1);
  parts_.erase(parts_.begin() + 3);
  std::vector<int> chosen;
  // In now has 2999 lines. Every third one is chosen, plus the run 1000 to 1399 and the last line,
  // 2998, which the rule of three would miss as 2998 % 3 is 1.
  for (int i = 0; i < in_->NumSums(); ++i)
    if (i % 3 == 0 || (i >= 1000 && i < 1400) || i == in_->NumSums() - 1) chosen.push_back(i);
  Select(in_, view, chosen);
  std::vector<int32_t> offsets;
  FilePos chosenBytes = 0;
  for (int i = 0; i < in_->NumSums(); ++i) offsets.push_back(in_->GetSummary(i)->m_Offset);
  for (int i : chosen) chosenBytes += in_->GetSummary(i)->m_Length;
  const int64_t inUsed = in_->UsedSpace(), trashTotal = trash_->TotalSpace();
  const std::string trashFile = ReadFile(File("Trash.mbx"));
  // Every message's bytes are written; the target's table of contents is not.
  BufferedFile::SetWriteFaultForTest(WriteFault{chosenBytes});
  EXPECT_EQ(TransferMessages(trash_, nullptr, true, false, true, in_), 0);
  BufferedFile::SetWriteFaultForTest(std::nullopt);
  ASSERT_EQ(in_->NumSums(), static_cast<int>(offsets.size()));
  for (int i = 0; i < in_->NumSums(); ++i) {
    // Each message starts at its own offset, so equal offsets line by line prove that the old
    // order is back. The owner pointer is checked too, since a moved summary may have been
    // pointing at the Trash.
    ASSERT_EQ(in_->GetSummary(i)->m_Offset, offsets[static_cast<std::size_t>(i)]) << i;
    ASSERT_EQ(in_->GetSummary(i)->m_TheToc, in_);
  }
  EXPECT_EQ(view.selected.size(), offsets.size()) << "the view was told of every line put back";
  EXPECT_EQ(in_->UsedSpace(), inUsed);
  EXPECT_EQ(trash_->NumSums(), 1);
  EXPECT_EQ(trash_->TotalSpace(), trashTotal);
  // The appended messages must be cut off the Trash file again, not just left out of its list.
  EXPECT_EQ(ReadFile(File("Trash.mbx")), trashFile);
  in_->RemoveObserver(&view);
  host_.ClearRecords();
  Reopen();
  EXPECT_EQ(Texts(*in_), parts_);
  EXPECT_EQ(Texts(*trash_).size(), 1u);
}

// A really full file system: a small tmpfs, filled up before the transfer and the compaction.
TEST_F(TransferTest, FullFileSystem) {
  const std::string mount = Dir() + "small/";
  std::filesystem::create_directories(mount);
  // Mounting needs root, so it is tried only then; in any other case the test is skipped, not
  // failed.
  if (::geteuid() != 0 || ::mount("tessel-test", mount.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
    GTEST_SKIP() << "mounting a small tmpfs is not allowed here";
  // Unmounts however the test ends, including an early return from a failed ASSERT. MNT_DETACH
  // lets this work even if files on the mount are still open.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount};
  SetDirectoriesForTest(mount, mount, mount);
  parts_ = Messages(12);
  {
    std::ofstream(mount + "In.mbx", std::ios::binary) << Join(parts_);
  }
  RefreshTree(mount);
  in_ = GetInToc();
  trash_ = GetTrashToc();
  ASSERT_NE(in_, nullptr);
  SelectionView view;
  Select(in_, view, {0, 4, 8});
  ASSERT_EQ(TransferMessages(trash_, nullptr, true, false, true, in_), 3);
  // Fill the file system to the last block.
  {
    std::ofstream filler(mount + "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // The stream buffers its output, so each flush is needed to bring out the error of a full
    // disk. The second filler then goes byte by byte to use up whatever a whole block did not fit
    // into.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  {
    std::ofstream filler(mount + "filler2", std::ios::binary);
    while (filler.put('f') && filler.flush()) {
    }
  }
  host_.ClearRecords();
  Select(in_, view, {0});
  const int moved = TransferMessages(trash_, nullptr, true, false, true, in_);
  const int compacted = CompactMailbox(nullptr, in_);
  EXPECT_NE(compacted, kCompactDone);
  EXPECT_FALSE(host_.Dialogs().empty()) << "the user is told";
  const std::string mailbox = [&] {
    std::ifstream f(mount + "In.mbx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  // Deleting never cuts In.mbx and the compaction could not finish, so all 12 messages must still
  // be in the file, moved or not.
  EXPECT_EQ(mailbox, Join(parts_));
  // Room is made before closing, so that tables of contents written at that point can be saved.
  std::filesystem::remove(mount + "filler");
  std::filesystem::remove(mount + "filler2");
  CloseAllTocs();
  host_.ClearRecords();
  in_ = GetInToc();
  trash_ = GetTrashToc();
  ASSERT_NE(in_, nullptr);
  EXPECT_TRUE(host_.Dialogs().empty());
  EXPECT_EQ(in_->NumSums() + trash_->NumSums(), 12);
  // Three messages went to the Trash while there was space; the fourth counts only if the transfer
  // on the full disk reported success.
  EXPECT_EQ(trash_->NumSums(), moved == 1 ? 4 : 3);
  // The mailboxes are closed and the directories set back before the guard unmounts the small file
  // system, so the store no longer refers to it.
  CloseAllTocs();
  ResetMailboxTree();
  SetDirectoriesForTest(Dir(), Dir(), Dir());
}

}  // namespace
}  // namespace tessel::test
