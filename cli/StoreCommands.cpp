// SPDX-License-Identifier: MIT
#include "StoreCommands.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ostream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CommandTable.h"
#include "app/Dialogs.h"
#include "app/Directories.h"
#include "mime/DisplayText.h"
#include "store/MailboxMap.h"
#include "store/MailboxName.h"
#include "store/ShownText.h"
#include "store/StoreStrings.h"
#include "store/TocDoc.h"
#include "store/Transfer.h"

namespace tessel::cli {
namespace {

constexpr int kBytesPerK = 1024;

// Mail text as a terminal is given it: a control character that a sender put in (an escape sequence, a C1
// control such as CSI, which a Latin-1 byte becomes) would steer the terminal, so each shows as U+FFFD. Line
// ends stay, and tabs unless they would split a list line's columns. The text is UTF-8.
std::string TerminalText(std::string_view text, bool keepTabs) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  constexpr unsigned char kDelete = 0x7F, kC1Lead = 0xC2, kC1Last = 0x9F;
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool c1 = byte == kC1Lead && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= kC1Last &&
                    static_cast<unsigned char>(text[at + 1]) >= 0x80;
    const bool control = (byte < ' ' && byte != '\r' && byte != '\n' && !(keepTabs && byte == '\t')) || byte == kDelete;
    if (c1 || control) {
      out += kReplacement;
      at += c1 ? 1 : 0;
    } else {
      out.push_back(text[at]);
    }
  }
  return out;
}

// The mailbox window's status marks.
std::string_view StatusMark(int16_t status) {
  static constexpr std::string_view kMarks[] = {"*", " ", "R", "F", "D", " ", "*", "Q", "S", "-"};
  return status >= 0 && status <= kStatusTransferred ? kMarks[status] : "?";
}

std::string_view KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::In:
      return "in";
    case EntryKind::Out:
      return "out";
    case EntryKind::Trash:
      return "trash";
    case EntryKind::Folder:
      return "folder";
    default:
      return "mailbox";
  }
}

// The first line of each message offset, so that many keys are found without a walk of the list for each.
using OffsetLines = std::unordered_map<int32_t, int>;

std::optional<int> FindMessageIn(const CTocDoc& toc, std::string_view word, const OffsetLines* lines);

// Message indexes (or keys) of a mailbox; false (after a message) when one names no message.
bool ParseIndexes(const std::vector<std::string>& words, const CTocDoc& toc, std::vector<int>& indexes) {
  std::optional<OffsetLines> lines;
  for (const auto& word : words) {
    if (words.size() > 1 && !lines && !WholeNumber(word)) {
      lines.emplace();
      for (int i = toc.NumSums(); i-- > 0;) (*lines)[toc.GetSummary(i)->m_Offset] = i;
    }
    const std::optional<int> value = FindMessageIn(toc, word, lines ? &*lines : nullptr);
    if (!value) return false;
    indexes.push_back(*value);
  }
  return true;
}

// FNV-1a, 32 bits: enough to tell whether the message under a key is still the one that was listed.
void Mix(uint32_t& hash, std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 16777619u;
  }
  hash ^= 0xFF;
  hash *= 16777619u;
}

// The selection of a mailbox window, for commands that name their messages by index.
class IndexSelection : public TocObserver {
 public:
  IndexSelection(CTocDoc& toc, const std::vector<int>& indexes) : toc_(toc), selected_(static_cast<std::size_t>(toc.NumSums()), false) {
    for (int i : indexes) selected_[static_cast<std::size_t>(i)] = true;
    toc_.AddObserver(this);
  }
  ~IndexSelection() override { toc_.RemoveObserver(this); }
  void SummaryAdded(int index, bool) override { selected_.insert(selected_.begin() + index, false); }
  void SummaryRemoved(int index) override { selected_.erase(selected_.begin() + index); }
  void SummariesRemoved(const std::vector<int>& indexes) override {
    std::size_t kept = 0, next = 0;
    for (std::size_t i = 0; i < selected_.size(); ++i) {
      if (next < indexes.size() && static_cast<std::size_t>(indexes[next]) == i) {
        ++next;
        continue;
      }
      selected_[kept++] = selected_[i];
    }
    selected_.resize(kept);
  }
  bool IsSelected(int index) const override { return selected_[static_cast<std::size_t>(index)]; }

 private:
  CTocDoc& toc_;
  std::vector<bool> selected_;
};

void WriteNode(JsonWriter& json, const MailboxNode& node) {
  const std::string& dir = MailDirectory();
  std::string path = node.path.starts_with(dir) ? node.path.substr(dir.size()) : node.path;
  if (node.kind == EntryKind::Folder && !path.empty() && path.back() == '/') path.pop_back();
  json.BeginObject();
  json.Member("name", MailboxNameUtf8(node.name)).Member("path", path).Member("kind", KindName(node.kind));
  json.Member("unread", static_cast<int>(node.unread));
  if (node.kind == EntryKind::Folder) {
    json.Key("children").BeginArray();
    for (const auto& child : node.children) WriteNode(json, child);
    json.EndArray();
  }
  json.EndObject();
}

void PrintNode(std::ostream& out, const MailboxNode& node, const std::string& prefix) {
  for (const auto& child : node.children) {
    // Names of older mail directories are Latin-1; the terminal reads UTF-8.
    const std::string name = MailboxNameUtf8(child.name);
    out << prefix << name << (child.unread == UnreadState::Recent ? " *" : "") << '\n';
    if (child.kind == EntryKind::Folder) PrintNode(out, child, prefix + name + "/");
  }
}

int Mailboxes(CliContext& context) {
  if (!context.args.empty()) return UsageError(context, "mailboxes");
  StoreSession session;
  WriteMailboxTree(context);
  return kExitOk;
}

int List(CliContext& context) {
  if (context.args.size() != 1) return UsageError(context, "list MAILBOX");
  StoreSession session;
  CTocDoc* toc = OpenNamed(context.args[0]);
  if (!toc) return kExitFailure;
  if (!context.json) {
    // Headings help a reader at a terminal; a script reading the lines through a pipe gets the lines alone.
    if (::isatty(STDOUT_FILENO) == 1) PrintSummaryHeadings(*context.out);
    for (int i = 0; i < toc->NumSums(); ++i) PrintSummaryLine(*context.out, *toc->GetSummary(i), i);
    return kExitOk;
  }
  JsonWriter json(*context.out);
  json.BeginArray();
  for (int i = 0; i < toc->NumSums(); ++i) WriteSummaryJson(json, *toc->GetSummary(i), i);
  json.EndArray().Finish();
  return kExitOk;
}

// One message of a mailbox no command has open, read from its own record: a large mailbox's every summary is
// not made for it. The mailbox is then open for its header only (nullptr and no `peeked` when the message is
// to be found in the whole list: a key or index that names nothing, a table that needs a full read).
CTocDoc* PeekMessage(const std::string& name, const std::string& word,
                     std::optional<std::pair<int, std::unique_ptr<CSummary>>>& peeked) {
  const MailboxNode* node = FindMailboxByName(name);
  if (!node || OpenToc(node->path, {}, false, true)) return nullptr;
  std::optional<int> index = WholeNumber(word);
  std::optional<int32_t> offset;
  if (!index) {
    const std::size_t dash = word.find('-');
    offset = dash == std::string::npos ? std::nullopt : WholeNumber(std::string_view(word).substr(0, dash));
    if (!offset) return nullptr;
  }
  CTocDoc* toc = OpenToc(node->path, node->name, true);
  if (!toc) return nullptr;
  peeked = toc->PeekSummary(index.value_or(-1), offset);
  // A key names one message as it was listed; whatever lies there now is for the whole list to refuse.
  if (peeked && offset && MessageKey(*peeked->second) != word) peeked.reset();
  return peeked ? toc : nullptr;
}

constexpr std::string_view kShowUsage = "show MAILBOX INDEX [--all-headers] [--raw] [--whole] [--peek]";

int Show(CliContext& context) {
  std::vector<std::string> args;
  bool allHeaders = false, peek = false, raw = false, whole = false;
  for (const auto& a : context.args) {
    if (a == "--all-headers")
      allHeaders = true;
    else if (a == "--peek")
      peek = true;
    else if (a == "--raw")
      raw = true;
    else if (a == "--whole")
      whole = true;
    else
      args.push_back(a);
  }
  if (args.size() != 2) return UsageError(context, kShowUsage);
  StoreSession session;
  std::optional<std::pair<int, std::unique_ptr<CSummary>>> peeked;
  CTocDoc* toc = PeekMessage(args[0], args[1], peeked);
  std::vector<int> index;
  if (!peeked) {
    toc = OpenNamed(args[0]);
    if (!toc || !ParseIndexes({args[1]}, *toc, index)) return kExitFailure;
  }
  CSummary& summary = peeked ? *peeked->second : *toc->GetSummary(index[0]);
  std::string text;
  if (!toc->ReadMessageText(summary, text)) return kExitFailure;
  // Opening an unread message in its window makes it read.
  if (!peek && summary.m_State == kStatusUnread) {
    summary.SetStatus(kStatusRead);
    if (peeked && !toc->WritePeeked(peeked->first, summary)) return kExitFailure;
  }
  // The window's text is UTF-8 whatever the message's charsets; --raw gives the stored bytes. A received
  // message shows without its taboo headers; a composition shows all of its stored text.
  if (!raw)
    text = DisplayMessageText(text, whole ? DisplayMode::Whole : DisplayMode::Readable,
                              summary.IsComp() || allHeaders || ShowAllHeadersSetting());
  if (context.json) {
    JsonWriter(*context.out).BeginObject().Member("text", text).EndObject().Finish();
  } else {
    *context.out << (raw ? text : TerminalText(text, true));
  }
  return kExitOk;
}

int MoveMessages(CliContext& context, CTocDoc* source, CTocDoc* target, const std::vector<std::string>& indexWords,
                 bool copy, std::string_view key) {
  std::vector<int> indexes;
  if (!ParseIndexes(indexWords, *source, indexes)) return kExitFailure;
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  int moved = 0;
  {
    IndexSelection selection(*source, indexes);
    moved = TransferMessages(target, nullptr, true, copy, true, source);
  }
  if (context.json) {
    JsonWriter(*context.out).BeginObject().Member(key, moved).EndObject().Finish();
  } else {
    *context.out << moved << '\n';
  }
  return moved == static_cast<int>(indexes.size()) ? kExitOk : kExitFailure;
}

int Transfer(CliContext& context) {
  std::vector<std::string> args;
  bool copy = false;
  for (const auto& a : context.args) {
    if (a == "--copy")
      copy = true;
    else
      args.push_back(a);
  }
  if (args.size() < 3) return UsageError(context, "transfer SRC INDEX... DEST [--copy]");
  StoreSession session;
  CTocDoc* source = OpenNamed(args.front());
  if (!source) return kExitFailure;
  CTocDoc* target = OpenNamed(args.back());
  if (!target) return kExitFailure;
  return MoveMessages(context, source, target, {args.begin() + 1, args.end() - 1}, copy, "moved");
}

int Delete(CliContext& context) {
  if (context.args.size() < 2) return UsageError(context, "delete MAILBOX INDEX...");
  StoreSession session;
  CTocDoc* source = OpenNamed(context.args.front());
  if (!source) return kExitFailure;
  CTocDoc* trash = GetTrashToc();
  if (!trash) return kExitFailure;
  return MoveMessages(context, source, trash, {context.args.begin() + 1, context.args.end()}, false, "deleted");
}

int Compact(CliContext& context) {
  if (context.args.size() > 1) return UsageError(context, "compact [MAILBOX]");
  StoreSession session;
  int compacted = 0;
  bool stopped = false, failed = false;
  if (context.args.empty()) {
    stopped = !CompactAllMailboxes(&compacted);
  } else {
    CTocDoc* toc = OpenNamed(context.args[0]);
    if (!toc) return kExitFailure;
    const bool due = toc->HasUnusedSpace();
    const int result = CompactMailbox(nullptr, toc);
    stopped = result == kCompactStopped;
    failed = result == kCompactFailed;
    if (result == kCompactDone && due) compacted = 1;
  }
  if (context.json) {
    JsonWriter(*context.out).BeginObject().Member("compacted", compacted).EndObject().Finish();
  } else {
    *context.out << compacted << '\n';
  }
  return stopped ? kExitCancelled : failed ? kExitFailure : kExitOk;
}

int EmptyTrashCommand(CliContext& context) {
  if (!context.args.empty()) return UsageError(context, "empty-trash");
  StoreSession session;
  if (!EmptyTrash()) return kExitFailure;
  if (context.json) JsonWriter(*context.out).BeginObject().EndObject().Finish();
  return kExitOk;
}

// The status a `mark` word names: read, unread, replied, forwarded, redirected, or a received status's number.
std::optional<int16_t> MarkStatus(std::string_view word) {
  static constexpr std::string_view kNames[] = {"unread", "read", "replied", "forwarded", "redirected"};
  for (int16_t status = kStatusUnread; status <= kStatusRedirected; ++status)
    if (word == kNames[status]) return status;
  const std::optional<int> number = WholeNumber(word);
  if (number && *number >= kStatusUnread && *number <= kStatusRedirected) return static_cast<int16_t>(*number);
  return std::nullopt;
}

constexpr std::string_view kMarkUsage = "mark read|unread|replied|forwarded|redirected|0-4 MAILBOX INDEX...";

int Mark(CliContext& context) {
  if (context.args.size() < 3) return UsageError(context, kMarkUsage);
  const std::optional<int16_t> status = MarkStatus(context.args[0]);
  if (!status) return UsageError(context, kMarkUsage);
  StoreSession session;
  CTocDoc* toc = OpenNamed(context.args[1]);
  std::vector<int> indexes;
  if (!toc || !ParseIndexes({context.args.begin() + 2, context.args.end()}, *toc, indexes)) return kExitFailure;
  // An outgoing message's status follows its queueing and sending; all are checked before any is changed.
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (toc->GetSummary(indexes[i])->IsComp()) {
      ErrorDialog(storestr::MarkOutgoing, context.args[2 + i], MailboxNameUtf8(toc->GetTitle()));
      return kExitFailure;
    }
  }
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  for (int index : indexes) toc->GetSummary(index)->SetStatus(*status);
  const int marked = static_cast<int>(indexes.size());
  if (context.json) {
    JsonWriter(*context.out).BeginObject().Member("marked", marked).EndObject().Finish();
  } else {
    *context.out << marked << '\n';
  }
  return kExitOk;
}

}  // namespace

StoreSession::StoreSession() { RefreshTree(MailDirectory()); }
StoreSession::~StoreSession() { CloseAllTocs(); }

CTocDoc* OpenNamed(const std::string& name) {
  if (!FindMailboxByName(name)) {
    ErrorDialog(storestr::NoSuchMailbox, name);
    return nullptr;
  }
  return OpenMailboxByName(name);
}

std::string MessageKey(const CSummary& s) {
  uint32_t hash = 2166136261u;
  Mix(hash, std::to_string(s.m_Length));
  Mix(hash, std::to_string(s.m_Hash));
  Mix(hash, std::to_string(s.m_Seconds));
  Mix(hash, s.Who());
  Mix(hash, s.Subject());
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  return std::to_string(s.m_Offset) + "-" + hex;
}

std::optional<int> FindMessage(const CTocDoc& toc, std::string_view word) { return FindMessageIn(toc, word, nullptr); }

namespace {

std::optional<int> FindMessageIn(const CTocDoc& toc, std::string_view word, const OffsetLines* lines) {
  if (const std::optional<int> index = WholeNumber(word)) {
    if (*index >= 0 && *index < toc.NumSums()) return index;
    ErrorDialog(storestr::NoSuchMessage, MailboxNameUtf8(toc.GetTitle()), std::string(word));
    return std::nullopt;
  }
  const std::size_t dash = word.find('-');
  const std::optional<int> offset = dash == std::string_view::npos ? std::nullopt : WholeNumber(word.substr(0, dash));
  if (!offset) {
    ErrorDialog(storestr::NoSuchMessage, MailboxNameUtf8(toc.GetTitle()), std::string(word));
    return std::nullopt;
  }
  int line = -1;
  if (lines) {
    const auto found = lines->find(*offset);
    if (found != lines->end()) line = found->second;
  } else {
    for (int i = 0; i < toc.NumSums() && line < 0; ++i)
      if (toc.GetSummary(i)->m_Offset == *offset) line = i;
  }
  if (line >= 0 && MessageKey(*toc.GetSummary(line)) == word) return line;
  // A key names one message as it was listed; whatever lies there now is not that message.
  ErrorDialog(storestr::KeyChanged, std::string(word), MailboxNameUtf8(toc.GetTitle()));
  return std::nullopt;
}

}  // namespace

void PrintSummaryHeadings(std::ostream& out) { out << "#\tS\tP\tWho\tDate\tSize\tSubject\n"; }

void WriteMailboxTree(CliContext& context) {
  const MailboxNode& tree = MailboxTree();
  if (!context.json) {
    PrintNode(*context.out, tree, "");
    return;
  }
  JsonWriter json(*context.out);
  json.BeginArray();
  for (const auto& child : tree.children) WriteNode(json, child);
  json.EndArray().Finish();
}

void WriteSummaryJson(JsonWriter& json, const CSummary& s, int index) {
  json.BeginObject();
  json.Member("index", index)
      .Member("offset", s.m_Offset)
      .Member("length", s.m_Length)
      .Member("seconds", s.m_Seconds)
      .Member("status", s.m_State)
      .Member("flags", s.m_Flags)
      .Member("priority", s.m_Priority)
      .Member("label", s.m_Label)
      .Member("hash", s.m_Hash)
      .Member("date", s.DateText())
      .Member("who", s.Who())
      .Member("subject", s.Subject())
      .Member("key", MessageKey(s));
  json.EndObject();
}

void PrintSummaryLine(std::ostream& out, const CSummary& s, int index) {
  out << index << '\t' << StatusMark(s.m_State) << '\t' << s.m_Priority << '\t'
      << TerminalText(DisplayWho(s), false) << '\t' << TerminalText(DisplayHeaderText(s.DateText()), false) << '\t'
      << (std::max<int32_t>(s.m_Length, 0) + kBytesPerK - 1) / kBytesPerK << "K\t"
      << TerminalText(DisplaySubject(s), false) << '\n';
}

std::optional<int> WholeNumber(std::string_view word) {
  int value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

void RegisterStoreCommands(CommandTable& table) {
  table.Add({"mailboxes", "mailboxes", Mailboxes});
  table.Add({"list", "list MAILBOX", List});
  table.Add({"show", std::string(kShowUsage), Show});
  table.Add({"mark", std::string(kMarkUsage), Mark});
  table.Add({"transfer", "transfer SRC INDEX... DEST [--copy]", Transfer});
  table.Add({"delete", "delete MAILBOX INDEX...", Delete});
  table.Add({"compact", "compact [MAILBOX]", Compact});
  table.Add({"empty-trash", "empty-trash", EmptyTrashCommand});
}

}  // namespace tessel::cli
