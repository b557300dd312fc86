// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "send/CompMessageDoc.h"
#include "frame/ChildWindow.h"

class QListWidget;
class QListWidgetItem;
class QMdiArea;
class QMdiSubWindow;
class QPlainTextEdit;
class QPushButton;
class QLabel;

namespace tessel {
struct CNickname;
class NicknameFile;
}  // namespace tessel

namespace tessel::ui {

/// What the Nicknames window needs from the rest of the program; unset members do nothing.
struct NicknamesWindowHooks {
  /// The composition directly behind the Nicknames window, or null (To, Cc and Bcc then make a new one).
  std::function<CCompMessageDoc*()> compositionBehind;
  /// Brings a composition's window to the front.
  std::function<void(CCompMessageDoc&)> showComposition;
  /// The quick-recipient list changed: the recipient menus and the Mailboxes window follow.
  std::function<void()> recipientListChanged;
};

/// The hooks every Nicknames window and Make Nickname use.
NicknamesWindowHooks& NicknamesHooks();

/// The address fields of one message, for Make Nickname.
struct MessageAddresses {
  bool outgoing = false;
  std::string from, to, cc, bcc;
};

/// The addresses Make Nickname collects from messages, one per CR LF line: a received message gives its From
/// (and with replyToAll its To and Cc), an outgoing one its To, Cc and Bcc (and with replyToAll its From). Unless
/// `IncludeSelf` is set, the user's own addresses are left out.
std::string CollectNicknameAddresses(const std::vector<MessageAddresses>& messages, bool replyToAll);

/// The string number of the reason a nickname cannot take this name (0 when it can): blanks at an end or a comma,
/// or a name the file has already (without regard to case; for a rename also the nickname's own name).
int NicknameNameProblem(const NicknameFile& file, const std::string& name);

/// The address book's window: the list of nicknames with their recipient-list marks, the shown nickname's
/// addresses and notes, Rename, New, Remove, and To, Cc and Bcc for a composition.
class CNicknamesView final : public QWidget, public ChildWindow {
  Q_OBJECT

 public:
  explicit CNicknamesView(QWidget* parent = nullptr);
  ~CNicknamesView() override;

  /// Opens the window in the client area after loading the address book, or brings the open one to the front.
  static QMdiSubWindow* OpenOrActivate(QMdiArea& area);
  /// The open Nicknames window of a client area, or null.
  static CNicknamesView* Find(const QMdiArea& area);

  /// Make Nickname of the selected nicknames: a new nickname whose addresses are their names.
  void MakeNickname();

  WindowKind Kind() const override { return WindowKind::Nicknames; }
  /// Inserts a nickname made elsewhere at its sorted place and selects only it.
  void ShowNewNickname(const std::string& name);
  /// Saves the shown edits and writes every changed nickname file; false when one could not be written.
  bool Save();
  /// The names of the lines, in list order.
  std::vector<std::string> Names() const;

  QListWidget* List() const { return list_; }
  QPlainTextEdit* Addresses() const { return addresses_; }
  QPlainTextEdit* Notes() const { return notes_; }
  QPushButton* Button(int id) const;
  /// Width of the mark margin at the left of each line.
  int MarginWidth() const;

  /// Button numbers.
  static constexpr int kRename = 1003;
  static constexpr int kNew = 1004;
  static constexpr int kRemove = 1005;
  static constexpr int kTo = 1024;
  static constexpr int kCc = 1027;
  static constexpr int kBcc = 1028;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class LineDelegate;

  CNickname* NicknameOf(const QListWidgetItem* item) const;
  std::vector<CNickname*> Selected() const;
  QListWidgetItem* Insert(const std::string& name);
  void StoreShown();
  void ShowCaret();
  void UpdateButtons();
  void ToggleMarks();
  void TypeAhead(QChar key);
  void NewNickname();
  void RenameNickname();
  void RemoveNicknames();
  void AddToComposition(HeaderField field);
  void LayOut();

  QLabel* nicknameLabel_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* addressesLabel_ = nullptr;
  QPlainTextEdit* addresses_ = nullptr;
  QLabel* notesLabel_ = nullptr;
  QPlainTextEdit* notes_ = nullptr;
  std::vector<std::pair<int, QPushButton*>> buttons_;
  std::string shown_;  ///< name of the nickname in the fields; empty for none
};

/// A name was taken off the quick-recipient list by the Remove Recipient menu: a nickname of exactly that name
/// loses its mark, in the open Nicknames window of `area` too.
void NoteRecipientRemoved(const std::string& name, QMdiArea* area);

/// Make Nickname from a mailbox or message window: asks for the name and makes a nickname of `addresses` (CR LF
/// lines) in the main file; selects it in the open Nicknames window, or else saves the address book at once.
/// False when nothing was made.
bool MakeNicknameOf(QWidget* parent, const std::string& addresses, QMdiArea* area);

}  // namespace tessel::ui
