// SPDX-License-Identifier: MIT
#include "RoomWiring.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/MailApp.h"
#include "file/Log.h"
#include "find/FindWindow.h"
#include "frame/ChildWindow.h"
#include "frame/CoreText.h"
#include "frame/DynamicMenus.h"
#include "frame/EditField.h"
#include "frame/MainFrame.h"
#include "frame/WindowRegistry.h"
#include "mailbox/TocView.h"
#include "mailboxes/MailboxesWindow.h"
#include "message/CompMessageView.h"
#include "message/ReadMessageView.h"
#include "send/CompMessageDoc.h"
#include "send/Reply.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/MailboxOps.h"
#include "store/ShownText.h"
#include "store/Summary.h"
#include "store/TocDoc.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/text/TextFileView.h"
#include "ui/tools/NicknamesWindow.h"
#include "ui/tools/PhWindow.h"
#include "ui/tools/Printing.h"
#include "ui/tools/ToolCommands.h"
#include "ui/tools/TraceWindow.h"

namespace tessel::ui {
namespace {

// Ties the mailbox, message, composition, Find, nickname and tool windows to the main frame's
// commands. WireRooms makes a Wiring object for the frame, whose constructor registers command
// handlers, window restorers and hooks and whose destructor takes them back. The free functions do
// the work and ask for the active child at the time of the call, so a command acts on the window
// then in front. A search takes the longest path: FindStart gives the place where it begins, and
// ShowMatch turns the stored offset of a match into a selection in the window that shows it.
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;
constexpr int kMaxFindSelection = 128;  ///< longer selections are copied but not searched for
constexpr int kMatchSlack = 64;         ///< how far before its computed place a match is looked for

// The frame's active child and its subwindow.
QMdiSubWindow* ActiveFrame(CMainFrame& frame) {
  // QMdiArea makes the subwindow the parent of the widget it shows, so the parent is the frame.
  // The cast gives null for a widget that is not held in a subwindow.
  QWidget* widget = frame.ActiveChildWidget();
  return widget ? qobject_cast<QMdiSubWindow*>(widget->parentWidget()) : nullptr;
}

// A restored window takes the show state the open-window list gave it.
void ApplyShowState(QMdiSubWindow* sub, int showState) {
  // Null is accepted because callers pass on the result of a lookup that may find no window. A
  // state other than the two below leaves the window as it was opened.
  if (!sub) return;
  if (showState == kShowMinimized) {
    sub->showMinimized();
  } else if (showState == kShowMaximized) {
    sub->showMaximized();
  }
}

// Takes null too, so the Instance() of a window that may not be open can be passed straight in.
QMdiSubWindow* FrameOf(QWidget* widget) {
  return widget ? qobject_cast<QMdiSubWindow*>(widget->parentWidget()) : nullptr;
}

// The stored text of a message (after its separator line); empty when it cannot be read.
std::string StoredText(CSummary& summary) {
  std::string text;
  // A failed read may leave part of the text behind, so it is cleared and callers see either the
  // whole text or nothing.
  if (!summary.m_TheToc || !summary.m_TheToc->ReadMessageText(summary, text)) text.clear();
  return text;
}

// Selects `needle` in the editor at `estimate`, or at the first place it occurs from a little before.
void SelectNear(QPlainTextEdit& edit, const QString& needle, int estimate, bool matchCase) {
  // An estimate can be off where the window shows the text differently from the store, so three
  // places are tried: the estimate itself, the text from 64 characters before it, then the whole
  // text. With an estimate of 100 and the needle at 90, the comparison at 100 fails and the search
  // from 36 finds 90, unless the needle also occurs between 36 and 90, in which case that earlier
  // place is selected.
  if (needle.isEmpty()) return;
  const QString all = edit.toPlainText();
  const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  qsizetype at = estimate;
  if (at < 0 || at + needle.size() > all.size() || all.mid(at, needle.size()).compare(needle, cs) != 0) {
    // The start is held at 0 because indexOf counts a negative start from the end of the text.
    at = all.indexOf(needle, std::max<qsizetype>(0, estimate - kMatchSlack), cs);
    if (at < 0) at = all.indexOf(needle, 0, cs);
  }
  if (at < 0) return;
  QTextCursor cursor = edit.textCursor();
  // The first call drops the old selection and sets the anchor at the start of the match; the
  // second moves the cursor to its end and keeps the anchor.
  cursor.setPosition(static_cast<int>(at));
  cursor.setPosition(static_cast<int>(at + needle.size()), QTextCursor::KeepAnchor);
  edit.setTextCursor(cursor);
  edit.ensureCursorVisible();
}

// Characters the editor shows for a stored prefix: the lines a window hides go, and so do the CRs. Text kept in
// UTF-8 counts its characters as the editor does.
int ShownLength(std::string_view prefix, bool hideTaboo) {
  // The result is a position in the editor, which has LF where the store has CR LF. A prefix "Hi",
  // CR LF, "you" has 7 characters and gives 6. The hiding has to come before the counting, or CRs
  // of hidden lines would be subtracted as well.
  std::string shown = hideTaboo ? tessel::ShownMessageText(prefix, false) : std::string(prefix);
  const auto crs = std::count(shown.begin(), shown.end(), '\r');
  return static_cast<int>(ShownHeaderField(shown).size() - crs);
}

// Opens the window of a match and selects it there. The match's offset counts in the stored text after the
// separator line, so a window that hides header lines is shifted by what it hides before the match.
void ShowMatch(CMainFrame& frame, const FindMatch& match, bool matchCase) {
  CTocDoc* toc = OpenToc(match.mailboxPath, {}, false, true);
  // The mailbox may have changed since the search, so the index is checked again, and only after
  // the table of contents is loaded, when NumSums can be relied on.
  if (!toc || (!toc->Loaded() && !toc->ReadToc()) || match.index < 0 || match.index >= toc->NumSums()) return;
  CSummary* summary = toc->GetSummary(match.index);
  // These fields are columns of the mailbox list and not message text, so the match is shown by
  // selecting the message's line there.
  if (match.field == FindField::SummaryWho || match.field == FindField::SummaryDate ||
      match.field == FindField::SummarySubject) {
    if (CTocView* view = frame.OpenMailboxWindow(toc)) view->SelectLine(match.index);
    return;
  }
  // A message opens either as a composition or as a read window. The kind of window found decides
  // below how the stored offset is converted.
  if (!frame.OpenMessageWindow(summary)) return;
  QWidget* window = frame.MessageWindowOf(summary);
  if (auto* comp = qobject_cast<CCompMessageView*>(window)) {
    // A composition's offsets count the bytes of its kept text (Latin-1 when every character fits, else UTF-8).
    const auto offset = static_cast<size_t>(match.offset);
    const auto end = static_cast<size_t>(match.offset + match.length);
    if (match.field == FindField::Body) {
      CCompMessageDoc* doc = FindCompMessageDoc(*summary);
      const std::string body = doc ? doc->GetBody() : std::string();
      // The body may have been edited since the search. A range past its end is dropped, which
      // also keeps substr within bounds; without a document the body is empty and a match of any
      // length ends here.
      if (end > body.size()) return;
      const std::string_view kept(body);
      const QString all = comp->Body()->toPlainText();
      // The kept body ends its lines in CR LF where the editor has LF.
      const std::string_view before = kept.substr(0, offset);
      // The estimate is the number of characters shown before the match, less the CRs the editor
      // lacks. For a kept body "ab", CR LF, "cd" and a match at offset 4, that is 4 less 1, and
      // "cd" does start at 3 in the editor.
      const auto estimate = ShownAsTyped(before, all).size() - std::count(before.begin(), before.end(), '\r');
      SelectNear(*comp->Body(), ShownAsTyped(kept.substr(offset, end - offset), all), static_cast<int>(estimate),
                 matchCase);
      return;
    }
    if (match.field != FindField::Text) {
      // The subtraction needs FindField to list the header fields from To onwards in the same
      // order as HeaderField. A field outside that run fails the range test and selects nothing.
      const int header = static_cast<int>(match.field) - static_cast<int>(FindField::To);
      if (header >= 0 && header < kNumHeaders)
        if (QLineEdit* field = comp->Field(static_cast<HeaderField>(header))) {
          // Byte offsets become character positions in the field's text first. setSelection takes
          // a start and a length, so positions 5 and 9 select 4 characters from 5.
          const QString text = field->text();
          const qsizetype from = TypedPosition(text, offset);
          field->setSelection(static_cast<int>(from), static_cast<int>(TypedPosition(text, end, true) - from));
        }
      return;
    }
    const std::string text = StoredText(*summary);
    // An offset from an older state of the message may lie past the end of the text now stored,
    // and the substr calls below need it inside.
    if (match.offset + match.length > static_cast<int64_t>(text.size())) return;
    const size_t bodyStart = BodyStart(text);
    // The editor holds the body alone, while the offset counts from the start of the headers. With
    // the body at 200, a match at 250 is 50 into the body. A match in the headers gives a negative
    // number, so the type is signed, and the estimate then falls back to 0.
    const int64_t inBody = match.offset - static_cast<int64_t>(bodyStart);
    const QString needle = ShownHeaderField(std::string_view(text).substr(static_cast<size_t>(match.offset),
                                                                          static_cast<size_t>(match.length)));
    const int estimate = inBody >= 0 ? ShownLength(std::string_view(text).substr(bodyStart, static_cast<size_t>(inBody)), false) : 0;
    SelectNear(*comp->Body(), needle, estimate, matchCase);
    return;
  }
  if (auto* read = qobject_cast<CReadMessageView*>(window)) {
    const std::string text = StoredText(*summary);
    if (match.offset + match.length > static_cast<int64_t>(text.size())) return;
    const std::string_view stored(text);
    const std::string_view found = stored.substr(static_cast<size_t>(match.offset), static_cast<size_t>(match.length));
    // The match is in UTF-8 or in Latin-1, the spelling the message keeps; in the header it may cover encoded
    // words, which the window shows decoded on the unfolded line.
    QString needle;
    // BodyStart separates the two spellings: an offset before it is in the header, where folded
    // lines and encoded words have to be undone before the needle can equal what the window shows.
    if (static_cast<size_t>(match.offset) < BodyStart(stored)) {
      std::string unfolded(found);
      // The search resumes at the place of the erased pair, so a CR LF that moves up to that place
      // is found too. The blank that begins a folded line stays: "a", CR LF, " b" becomes "a b".
      for (size_t at = unfolded.find("\r\n"); at != std::string::npos; at = unfolded.find("\r\n", at))
        unfolded.erase(at, 2);
      needle = ShownHeaderText(unfolded);
    } else {
      needle = ShownHeaderField(found);
    }
    // With the headers button off, the window leaves out some header lines, and ShownLength leaves
    // the same ones out of the prefix. Encoded words before the match are counted undecoded, and
    // SelectNear's wider searches make up for that difference.
    const bool hidden = !read->HeadersButton()->isChecked();
    SelectNear(*read->Text(), needle, ShownLength(stored.substr(0, static_cast<size_t>(match.offset)), hidden),
               matchCase);
  }
}

// The place a new search starts: the front mailbox or message window and its message.
std::optional<FindPlace> FindStart(const QMdiArea& area) {
  // Stacking order runs from the back window to the front one, so the list is walked in reverse to
  // meet the front window first.
  const QList<QMdiSubWindow*> windows = area.subWindowList(QMdiArea::StackingOrder);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    QWidget* widget = (*it)->widget();
    if (auto* view = qobject_cast<CTocView*>(widget)) {
      FindPlace place;
      place.mailboxPath = view->Toc().MBFilename();
      std::vector<CSummary*> selected = view->SelectedSummaries();
      // With nothing selected, or a message the mailbox no longer lists, the search starts at its
      // first message.
      place.index = selected.empty() ? 0 : std::max(view->Toc().IndexOf(selected.front()), 0);
      return place;
    }
    auto* child = dynamic_cast<ChildWindow*>(widget);
    // A window that is neither a mailbox nor shows a message is passed over, so the search still
    // starts from the mailbox or message behind it.
    CSummary* summary = child ? child->WindowSummary() : nullptr;
    if (summary && summary->m_TheToc) {
      FindPlace place;
      place.mailboxPath = summary->m_TheToc->MBFilename();
      place.index = std::max(summary->m_TheToc->IndexOf(summary), 0);
      return place;
    }
  }
  return std::nullopt;
}

// The address fields Make Nickname reads from a message.
MessageAddresses AddressesOf(CSummary& summary) {
  MessageAddresses addresses;
  // This relies on the order of the states: those from kFirstOutgoingStatus upwards belong to
  // outgoing messages.
  addresses.outgoing = summary.m_State >= kFirstOutgoingStatus;
  const std::string text = StoredText(summary);
  // A missing header gives an empty string. A message whose text cannot be read gives four of
  // them, and still counts as a message for the caller.
  addresses.from = GetHeaderValue("From:", text).value_or("");
  addresses.to = GetHeaderValue("To:", text).value_or("");
  addresses.cc = GetHeaderValue("Cc:", text).value_or("");
  addresses.bcc = GetHeaderValue("Bcc:", text).value_or("");
  return addresses;
}

// The messages of the active window that Make Nickname and Print act on.
std::vector<CSummary*> ActiveMessages(CMainFrame& frame) {
  QWidget* widget = frame.ActiveChildWidget();
  // A mailbox window gives its selection, which may be empty; a message window gives its one
  // message. The command and its enabling test both call this function, so they agree on what
  // there is to act on.
  if (auto* view = qobject_cast<CTocView*>(widget)) return view->SelectedSummaries();
  auto* child = dynamic_cast<ChildWindow*>(widget);
  if (CSummary* summary = child ? child->WindowSummary() : nullptr) return {summary};
  return {};
}

// A composition's text as it is printed: its header fields, an empty line, its body.
QString CompositionText(CCompMessageView& comp) {
  QString text;
  for (int i = 0; i < kNumHeaders; ++i) {
    const auto field = static_cast<HeaderField>(i);
    // The line feed ending the last header line and the one added after the loop together make the
    // empty line before the body.
    text += Shown(HeaderLabel(field)) + ' ' + comp.Field(field)->text() + '\n';
  }
  return text + '\n' + comp.Body()->toPlainText();
}

// Print and CanPrint share this test. A new tool window added here is both enabled and printed.
bool IsPrintableTool(QWidget* widget) {
  return qobject_cast<CTextFileView*>(widget) || qobject_cast<CLookupView*>(widget) ||
         qobject_cast<CTraceWindow*>(widget);
}

// The branches go by the kind of the active window, and CanPrint has to accept the same kinds, or
// the command would be enabled and do nothing.
void Print(CMainFrame& frame) {
  QWidget* widget = frame.ActiveChildWidget();
  if (auto* view = qobject_cast<CTocView*>(widget)) {
    std::vector<CSummary*> selected = view->SelectedSummaries();
    const bool hideTaboo = !ShowAllHeadersSetting();
    PrintMessagesWithDialog(&frame, ShownMailboxName(view->Toc().GetTitle()), static_cast<int>(selected.size()),
                            [selected, hideTaboo](int n) {
                              CSummary& summary = *selected[static_cast<size_t>(n)];
                              std::string text = StoredText(summary);
                              if (hideTaboo) text = tessel::ShownMessageText(text, false);
                              // Stored lines end in CR LF, and the printed text needs the LF
                              // alone.
                              text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
                              return PrintDocument{ShownTitle(summary), Shown(text)};
                            });
  } else if (auto* read = qobject_cast<CReadMessageView*>(widget)) {
    PrintWithDialog(&frame, ShownTitle(*read->WindowSummary()), read->Text()->toPlainText());
  } else if (auto* comp = qobject_cast<CCompMessageView*>(widget)) {
    // A composition may have no summary, and then the window's own title names the print job.
    PrintWithDialog(&frame, comp->WindowSummary() ? ShownTitle(*comp->WindowSummary()) : comp->windowTitle(),
                    CompositionText(*comp));
  } else if (QMdiSubWindow* sub = ActiveFrame(frame); sub && IsPrintableTool(widget)) {
    PrintToolWindow(*sub);
  }
}

bool CanPrint(CMainFrame& frame) {
  QWidget* widget = frame.ActiveChildWidget();
  // A mailbox window with no message selected has nothing to print, so the command is off there.
  if (auto* view = qobject_cast<CTocView*>(widget)) return !view->SelectedSummaries().empty();
  return qobject_cast<CReadMessageView*>(widget) || qobject_cast<CCompMessageView*>(widget) ||
         IsPrintableTool(widget);
}

void MakeNickname(CMainFrame& frame, bool shift) {
  QMdiArea* area = frame.ClientArea();
  // The nicknames window handles the command itself; in other windows the addresses come from
  // messages.
  if (auto* nicknames = qobject_cast<CNicknamesView*>(frame.ActiveChildWidget())) {
    nicknames->MakeNickname();
    return;
  }
  std::vector<MessageAddresses> messages;
  for (CSummary* summary : ActiveMessages(frame)) messages.push_back(AddressesOf(*summary));
  if (messages.empty()) return;
  // Shift reverses the setting for this one call. With ReplyToAll at 1 and Shift held, true !=
  // true gives false; with it at 0 and Shift held, the result is true.
  const bool replyToAll = (GetIniShort(setting::ReplyToAll) != 0) != shift;
  MakeNicknameOf(&frame, CollectNicknameAddresses(messages, replyToAll), area);
}

bool CanMakeNickname(CMainFrame& frame) {
  // In the nicknames window the command needs a selected entry, elsewhere at least one message.
  if (auto* nicknames = qobject_cast<CNicknamesView*>(frame.ActiveChildWidget()))
    return !nicknames->List()->selectedItems().isEmpty();
  return !ActiveMessages(frame).empty();
}

// Enter Selection: a selection of at most 128 characters goes to the clipboard and, when it is one line,
// becomes the Find window's search text.
void EnterSelection(CMainFrame& frame, CMailApp& app) {
  const QString selected = EditField::Focused().SelectedText();
  if (selected.isEmpty() || selected.size() > kMaxFindSelection) return;
  QApplication::clipboard()->setText(selected);
  // Qt text cursors return a line break within a selection as the paragraph separator, so testing
  // for CR and LF alone would let several lines through.
  if (selected.contains('\n') || selected.contains('\r') || selected.contains(QChar::ParagraphSeparator)) return;
  if (FindWindow* find = FindWindow::OpenOrActivate(app, *frame.ClientArea())) find->EnterSelection(selected);
}

// Closes the windows of a mailbox about to be deleted; false when one of them stays (a kept composition).
bool CloseMailboxWindows(CMainFrame& frame, CTocDoc& toc) {
  bool closed = true;
  // The list is a copy, so subwindows can be deleted during the loop. A window that refuses to
  // close does not end it: the others are still closed, and the caller learns of the refusal from
  // the result.
  for (QMdiSubWindow* sub : frame.ClientArea()->subWindowList()) {
    QWidget* widget = sub->widget();
    bool belongs = false;
    if (auto* view = qobject_cast<CTocView*>(widget)) belongs = &view->Toc() == &toc;
    // A message or composition window belongs to the mailbox that holds its summary. A child
    // window without a summary keeps the answer of the test above.
    if (auto* child = dynamic_cast<ChildWindow*>(widget); child && child->WindowSummary())
      belongs = child->WindowSummary()->m_TheToc == &toc;
    if (!belongs) continue;
    if (sub->close()) {
      delete sub;  // at once: the document it shows goes next
    } else {
      closed = false;
    }
  }
  return closed;
}

// Owns the wiring for as long as the frame lives.
class Wiring final : public QObject {
 public:
  // The frame is the QObject parent and deletes this object from its base class destructor, when
  // the CMainFrame part is already gone; that is why the destructor below does not use frame_. The
  // handlers may capture area by reference after the constructor returns, since it refers to the
  // client area itself and not to a local object.
  Wiring(CMainFrame& frame, CMailApp& app) : QObject(&frame), frame_(frame), app_(app) {
    QMdiArea& area = *frame.ClientArea();
    WindowRegistry& registry = WindowRegistry::Instance();
    registry.SetCommand(cmd::Settings, [this](bool) {
      SettingsDialogOptions options;
      // The dialog reports a changed setting by number, and the frame applies it while the dialog
      // is still the caller.
      options.changed = [this](int setting) { frame_.SettingChanged(setting); };
      ShowSettingsDialog(&frame_, options);
    });
    registry.SetCommand(cmd::Nicknames, [&area](bool) { CNicknamesView::OpenOrActivate(area); });
    registry.SetCommand(cmd::Ph, [&area](bool) { CLookupView::OpenOrActivate(area); });
    registry.SetCommand(cmd::Signature, [&area](bool) { CTextFileView::OpenSignature(area, 1); });
    registry.SetCommand(cmd::Mailboxes, [this](bool) { OpenMailboxes(); });
    registry.SetCommand(cmd::Find, [this](bool) { OpenFind(); });
    // The step commands use the Find window without testing for null, so they rely on this test
    // having passed first: a window exists and its search can go on.
    auto finding = [] { return FindWindow::Instance() != nullptr && FindWindow::Instance()->CanContinue(); };
    // Searching again needs an earlier match, which a last match with a mailbox path shows.
    registry.SetCommand(cmd::FindAgain, [](bool) { FindWindow::Instance()->FindAgain(); }, [] {
      return FindWindow::Instance() != nullptr && !FindWindow::Instance()->Document().LastMatch().mailboxPath.empty();
    });
    registry.SetCommand(cmd::FindNext, [](bool) { FindWindow::Instance()->Next(); }, finding);
    registry.SetCommand(cmd::FindNextMessage, [](bool) { FindWindow::Instance()->NextMessage(); }, finding);
    registry.SetCommand(cmd::FindNextMailbox, [](bool) { FindWindow::Instance()->NextMailbox(); }, finding);
    // Entering a selection may have created the Find window, which then still has to be connected.
    // If the selection was refused and no such window is open, OpenedFind returns at once.
    registry.SetCommand(cmd::EnterSelection, [this](bool) {
      EnterSelection(frame_, app_);
      OpenedFind();
    });
    registry.SetCommand(cmd::Print, [this](bool) { Print(frame_); }, [this] { return CanPrint(frame_); });
    registry.SetCommand(cmd::PrintSetup, [this](bool) { PrintSetup(&frame_); });
    registry.SetCommand(cmd::MakeNickname, [this](bool shift) { MakeNickname(frame_, shift); },
                        [this] { return CanMakeNickname(frame_); });

    // A restorer opens the window in the normal way first, then applies the saved show state to
    // its subwindow.
    registry.SetRestorer(static_cast<int>(WindowKind::Find), [this](const QStringList&, int state) {
      OpenFind();
      ApplyShowState(FrameOf(FindWindow::Instance()), state);
    });
    registry.SetRestorer(static_cast<int>(WindowKind::Mailboxes), [this](const QStringList&, int state) {
      OpenMailboxes();
      ApplyShowState(FrameOf(MailboxesWindow::Instance()), state);
    });
    // The first saved field is the number of the signature. If the list is empty, value(0) gives
    // an empty string and the number becomes 0.
    registry.SetRestorer(static_cast<int>(WindowKind::Signature), [&area](const QStringList& fields, int state) {
      ApplyShowState(RestoreToolWindow(area, WindowKind::Signature, fields.value(0).toInt()), state);
    });
    // The kind is captured by value because each restorer outlives its turn of the loop.
    for (WindowKind kind : {WindowKind::Nicknames, WindowKind::Ph})
      registry.SetRestorer(static_cast<int>(kind), [&area, kind](const QStringList&, int state) {
        ApplyShowState(RestoreToolWindow(area, kind), state);
      });
    registry.SetNewMailboxDialog([this](const std::string& folder, bool transferForm) {
      return MailboxesWindow::NewMailboxDialog(&frame_, folder, transferForm);
    });
    registry.SetRecipientRemoved([&area](const std::string& name) { NoteRecipientRemoved(name, &area); });

    // The number returned is kept because the destructor needs it to remove this listener.
    treeListener_ = AddMailboxTreeListener([this] { frame_.Runtime().Rebuild(false); });
    SetCloseMailboxWindowsHook([this](CTocDoc& toc) { return CloseMailboxWindows(frame_, toc); });
    CTraceWindow::InstallTraceHooks(area);
    NicknamesWindowHooks& hooks = NicknamesHooks();
    // The window nearest the front that is not a nicknames window decides. If that is a mailbox,
    // the result is null even when a composition lies further back, so names are not added to a
    // composition the user was not just working in.
    hooks.compositionBehind = [&area]() -> CCompMessageDoc* {
      const QList<QMdiSubWindow*> order = area.subWindowList(QMdiArea::StackingOrder);
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (qobject_cast<CNicknamesView*>((*it)->widget())) continue;
        auto* comp = qobject_cast<CCompMessageView*>((*it)->widget());
        return comp ? comp->Document() : nullptr;
      }
      return nullptr;
    };
    hooks.showComposition = [&area](CCompMessageDoc& doc) {
      for (QMdiSubWindow* sub : area.subWindowList())
        if (auto* comp = qobject_cast<CCompMessageView*>(sub->widget()); comp && comp->Document() == &doc) {
          // A minimized composition is restored before it is activated, or the user would not see
          // its text.
          if (sub->isMinimized()) sub->showNormal();
          area.setActiveSubWindow(sub);
        }
    };
    // The recipient list appears in the menus and in the mailboxes window, so both are brought up
    // to date; the window is refreshed only if it is open.
    hooks.recipientListChanged = [this] {
      frame_.Runtime().Rebuild(false);
      if (MailboxesWindow* mailboxes = MailboxesWindow::Instance()) mailboxes->Refresh();
    };
  }

  // The registry and the hooks are shared by the whole program and hold lambdas that use this
  // object or the client area, so they are emptied before either can be called again. Clearing
  // them whole also means that one frame is wired at a time.
  ~Wiring() override {
    RemoveMailboxTreeListener(treeListener_);
    SetCloseMailboxWindowsHook({});
    SetTraceHooks({});
    NicknamesHooks() = {};
    WindowRegistry::Instance().Clear();
  }

 private:
  void OpenMailboxes() {
    MailboxesWindow* window = MailboxesWindow::OpenOrActivate(app_, *frame_.ClientArea());
    // A newly opened window can change which commands are available.
    if (window) frame_.UpdateCommands();
  }

  void OpenFind() {
    FindWindow::OpenOrActivate(app_, *frame_.ClientArea());
    OpenedFind();
  }

  // A Find window met for the first time learns where searches start and where matches are shown.
  void OpenedFind() {
    FindWindow* find = FindWindow::Instance();
    // Connecting the same window twice would show each match twice. The guarded pointer turns null
    // when the Find window is destroyed, so a later one is connected even if it gets the same
    // address.
    if (!find || find == wired_) return;
    wired_ = find;
    QMdiArea* area = frame_.ClientArea();
    find->SetStartPlace([area] { return FindStart(*area); });
    // The match case option is read when a match arrives, so a change made after the window was
    // connected counts. The raw pointer is valid there because the window itself sends the signal.
    connect(find, &FindWindow::MatchFound, this, [this, find](const FindMatch& match) {
      ShowMatch(frame_, match, find->Document().Options().matchCase);
    });
    connect(find, &FindWindow::StepsChanged, this, [this] { frame_.UpdateCommands(); });
    frame_.UpdateCommands();
  }

  CMainFrame& frame_;
  CMailApp& app_;
  QPointer<FindWindow> wired_;
  int treeListener_ = 0;
};

}  // namespace

// The result is not kept, since the frame owns the object as its QObject parent. Call this once
// for a frame, after its client area exists.
void WireRooms(CMainFrame& frame, CMailApp& app) { new Wiring(frame, app); }

}  // namespace tessel::ui
