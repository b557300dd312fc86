// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "StoreCommands.h"
#include "app/Dialogs.h"
#include "app/Directories.h"
#include "app/Host.h"
#include "mime/Charset.h"
#include "send/CompMessageDoc.h"
#include "send/ComposeHooks.h"
#include "send/Queue.h"
#include "send/Reply.h"
#include "send/QueueDate.h"
#include "send/SendStrings.h"
#include "settings/AsciiText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/MailboxMap.h"
#include "store/MailboxName.h"
#include "store/StoreStrings.h"
#include "store/TocDoc.h"

namespace tessel::cli {
namespace {

/// Everything a composing command does starts from the mailbox tree and ends with the tables written back.
struct ComposeSession {
  ComposeSession() {
    InstallComposeHooks();
    RefreshTree(MailDirectory());
  }
  ~ComposeSession() {
    CloseAllCompMessageDocs();
    CloseAllTocs();
  }
};

int Usage(CliContext& context, int usageId) { return UsageError(context, LoadString(usageId)); }

/// Where a body comes from: a file named with --body-file, or else standard input.
struct BodySource {
  std::optional<std::string> file;
};

/// The body text with CR LF line ends, as a body holds them; nullopt (after saying why) when the file named with
/// --body-file cannot be read.
std::optional<std::string> ReadBody(CliContext& context, const BodySource& source) {
  if (source.file) {
    std::ifstream file(*source.file, std::ios::binary);
    if (!file) {
      *context.err << "tessel-cli: --body-file " << *source.file << ": " << std::strerror(errno) << '\n';
      return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return WithCrLf(text.str());
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  return WithCrLf(input);
}

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

/// An attachment must be a file that can be read now: found missing only at sending, it would hold up the queue.
bool CheckAttachment(CliContext& context, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    *context.err << "tessel-cli: compose: --attach " << path << ": " << std::strerror(errno) << '\n';
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *context.err << "tessel-cli: compose: --attach " << path << ": not a file\n";
    return false;
  }
  if (::access(path.c_str(), R_OK) != 0) {
    *context.err << "tessel-cli: compose: --attach " << path << ": " << std::strerror(errno) << '\n';
    return false;
  }
  return true;
}

/// The header lines offered in the editor, in this order, and the composition texts they fill.
struct EditorHeader {
  const char* label;
  std::optional<std::string> CompositionTexts::*text;
};
constexpr EditorHeader kEditorHeaders[] = {{"To:", &CompositionTexts::to},
                                           {"Cc:", &CompositionTexts::cc},
                                           {"Bcc:", &CompositionTexts::bcc},
                                           {"Subject:", &CompositionTexts::subject}};

/// The text the editor opens: the header lines, an empty line, the body (plain line feeds, as editors expect).
std::string EditorText(const CompositionTexts& texts) {
  std::string text;
  for (const EditorHeader& header : kEditorHeaders)
    text += std::string(header.label) + " " + (texts.*header.text).value_or("") + "\n";
  return text + "\n";
}

/// Reads the edited text back: header lines up to the first empty line (labels in any letter case; other lines
/// there are kept out of the message), then the body.
void ReadEditorText(std::string_view text, CompositionTexts& texts) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.empty()) break;
    for (const EditorHeader& header : kEditorHeaders) {
      const std::string_view label = header.label;
      if (line.size() < label.size() || !EqualNoCase(line.substr(0, label.size()), label)) continue;
      std::string_view value = line.substr(label.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      texts.*header.text = std::string(value);
    }
  }
  texts.body = WithCrLf(start < text.size() ? text.substr(start) : std::string_view());
}

/// Opens $VISUAL (else $EDITOR, else vi) on a private temporary file holding the headers and the body, and reads
/// it back; the file is removed in any case. False (after saying why) when the editor failed: nothing is composed.
bool EditComposition(CliContext& context, CompositionTexts& texts) {
  std::string pattern = TempDirectory() + "tessel-compose-XXXXXX";
  const int fd = ::mkstemp(pattern.data());  // made 0600
  if (fd < 0) {
    *context.err << "tessel-cli: compose: no temporary file in " << TempDirectory() << ": " << std::strerror(errno)
                 << '\n';
    return false;
  }
  const std::string path = pattern;
  const std::string initial = EditorText(texts);
  bool ok = ::write(fd, initial.data(), initial.size()) == static_cast<ssize_t>(initial.size());
  ::close(fd);
  const char* visual = std::getenv("VISUAL");
  const char* editor = visual && *visual ? visual : std::getenv("EDITOR");
  const std::string command = editor && *editor ? editor : "vi";
  int status = -1;
  if (ok) {
    // Through the shell, so that an editor given with its options ("emacs -nw") works as in other mail programs.
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl("/bin/sh", "sh", "-c", (command + " \"$1\"").c_str(), "sh", path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (child > 0) {
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ok = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) *context.err << "tessel-cli: compose: the editor (" << command << ") failed; nothing was composed\n";
  }
  if (ok) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    ReadEditorText(text.str(), texts);
  }
  ::unlink(path.c_str());
  return ok;
}

/// The user's own text put where the composition window puts the cursor: at the top of the body, above the quote
/// (or the passed-on text), with an empty line between.
std::string WithUserText(std::string_view userText, std::string_view built) {
  if (userText.empty()) return std::string(built);
  std::string body(userText);
  if (!body.ends_with("\r\n")) body += "\r\n";
  return body + "\r\n" + std::string(built);
}

/// Prints the new message's summary as `list` does.
int Report(CliContext& context, CSummary* summary) {
  CTocDoc* out = summary ? summary->m_TheToc : nullptr;
  if (!out) return kExitFailure;
  int index = out->IndexOf(summary);
  if (context.json) {
    JsonWriter json(*context.out);
    WriteSummaryJson(json, *summary, index);
    json.Finish();
  } else {
    PrintSummaryLine(*context.out, *summary, index);
  }
  return kExitOk;
}

/// Where a message is after a send run: still in Out, or, sent without KeepCopies, moved to the end of the Trash
/// (the summary it had in Out is gone then).
CSummary* AfterSending(const CSummary* summary) {
  CTocDoc* out = GetOutToc();
  if (out && out->IndexOf(summary) >= 0) return const_cast<CSummary*>(summary);
  CTocDoc* trash = GetTrashToc();
  return trash && !trash->Summaries().empty() ? trash->Summaries().back().get() : nullptr;
}

/// Saves a new message into Out and, when asked, queues it (and sends what is due).
int Store(CliContext& context, CCompMessageDoc* doc, bool queue, bool send) {
  if (!doc || !doc->m_Sum) return kExitFailure;
  CSummary* summary = doc->m_Sum;
  if (summary->m_State != kStatusQueued) {
    doc->SetModified(true);
    if (!SaveToOut(*doc)) return kExitFailure;
    if ((queue || send) && !QueueMessage(*doc)) return kExitFailure;
  }
  if (!send) return Report(context, summary);
  UpdateQueueState();
  SendQueuedMessages(kSendDueNow);
  summary = AfterSending(summary);
  const int reported = Report(context, summary);
  // A message left queued or refused was not sent; the reason is already on standard error.
  return reported == kExitOk && summary->m_State != kStatusSent ? kExitFailure : reported;
}

int RunCompose(CliContext& context) {
  CompositionTexts texts;
  std::vector<std::string> attachments;
  std::optional<int> priority;
  BodySource source;
  bool queue = false, send = false;
  std::string charset;
  const auto& args = context.args;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool hasValue = i + 1 < args.size();
    if (arg == "--queue") queue = true;
    else if (arg == "--send") send = true;
    else if (!hasValue) return Usage(context, sendstr::kCliComposeUsage);
    else if (arg == "--to") texts.to = args[++i];
    else if (arg == "--cc") texts.cc = args[++i];
    else if (arg == "--bcc") texts.bcc = args[++i];
    else if (arg == "--subject") texts.subject = args[++i];
    else if (arg == "--attach") attachments.push_back(args[++i]);
    else if (arg == "--priority") priority = WholeNumber(args[++i]);
    else if (arg == "--body-file") source.file = args[++i];
    else if (arg == "--charset") charset = args[++i];
    else return Usage(context, sendstr::kCliComposeUsage);
    if (arg == "--priority" && (!priority || *priority < kPriorityHighest || *priority > kPriorityLowest))
      return Usage(context, sendstr::kCliComposeUsage);
  }
  if (queue && send) return Usage(context, sendstr::kCliComposeUsage);
  for (std::string& path : attachments) {
    if (!CheckAttachment(context, path)) return kExitUsage;
    // The Attachments field holds full paths: the message is sent later, from wherever the sender runs then.
    std::error_code ignored;
    path = std::filesystem::absolute(path, ignored).lexically_normal().string();
  }
  if (source.file || !InputIsTerminal()) {
    std::optional<std::string> body = ReadBody(context, source);
    if (!body) return kExitUsage;
    texts.body = std::move(*body);
    // The body arrives in UTF-8 unless --charset names another charset; the arguments are in UTF-8.
    if (!charset.empty()) {
      std::optional<std::string> utf8 = ConvertCharset(*texts.body, charset, "UTF-8");
      if (!utf8) {
        ErrorDialog(sendstr::kCliBadInputCharset, charset);
        return kExitUsage;
      }
      texts.body = std::move(*utf8);
    }
  } else if (!EditComposition(context, texts)) {
    return kExitCancelled;
  }
  for (std::optional<std::string>* text : {&texts.to, &texts.cc, &texts.bcc, &texts.subject, &texts.body})
    if (*text) **text = TextForComposition(**text);

  ComposeSession session;
  CCompMessageDoc* doc = NewComposition(texts, false);
  if (!doc) return kExitFailure;
  for (const std::string& path : attachments) AttachFile(*doc, path);
  if (priority) doc->m_Sum->SetPriority(static_cast<int16_t>(*priority));
  return Store(context, doc, queue, send);
}

int RunAnswer(CliContext& context, int command, int usageId) {
  const auto& args = context.args;
  if (args.size() < 2) return Usage(context, usageId);
  std::string extra;
  BodySource source;
  bool all = false, queue = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--all") all = true;
    else if (args[i] == "--queue") queue = true;
    else if (args[i] == "--to" && i + 1 < args.size()) extra = args[++i];
    else if (args[i] == "--body-file" && i + 1 < args.size() && command != kSendAgainCommand) source.file = args[++i];
    else return Usage(context, usageId);
  }
  // The user's words for an answer: from the file, or from standard input unless that is a terminal (nothing to
  // read there without a prompt; the answer is then the quote alone, as the window opens it).
  std::string userText;
  if (command != kSendAgainCommand && (source.file || !InputIsTerminal())) {
    std::optional<std::string> body = ReadBody(context, source);
    if (!body) return kExitUsage;
    userText = std::move(*body);
  }

  ComposeSession session;
  CTocDoc* toc = OpenNamed(args[0]);
  if (!toc) return kExitFailure;
  const std::optional<int> index = FindMessage(*toc, args[1]);
  if (!index) return kExitFailure;
  CSummary& original = *toc->GetSummary(*index);
  if (command == kSendAgainCommand) return Store(context, SendAgain(original, false), queue, false);
  CSummary* made = CreateAnswer(command, extra, original, all);
  if (!made) return kExitFailure;
  CCompMessageDoc* doc = GetCompMessageDoc(*made);
  if (doc && !userText.empty()) {
    // The answer keeps its text in Latin-1 when every character fits, else in UTF-8; the user's words come in
    // UTF-8 (or --charset's), so both meet in UTF-8 and the whole is kept as a typed text is.
    std::string built = doc->GetBody();
    if (!IsValidUtf8(built)) built = Latin1ToUtf8(built);
    doc->SetBody(TextForComposition(WithUserText(userText, built)));
    // A turbo redirect is queued already; its stored copy must carry the words too.
    if (made->m_State == kStatusQueued) {
      doc->SetModified(true);
      if (!SaveToOut(*doc)) return kExitFailure;
    }
  }
  return Store(context, doc, queue, false);
}

/// When --at TIME holds a date after its last blank (the Change Queueing dialog shows "TIME DATE"), the two parts;
/// else the whole is the time, on today's date.
QueueFields SplitQueueTime(std::string_view at) {
  QueueFields fields;
  const std::size_t blank = at.find_last_of(' ');
  if (blank != std::string_view::npos && at.substr(blank + 1).find_first_of("/.-") != std::string_view::npos) {
    fields.time = std::string(at.substr(0, blank));
    fields.date = std::string(at.substr(blank + 1));
    return fields;
  }
  fields.time = std::string(at);
  fields.date = QueueFieldsFor(static_cast<int32_t>(CurrentHost().Now())).date;
  return fields;
}

/// The composition window's Send/Queue button on a message of Out, or with --at its Change Queueing dialog's "On
/// or after" choice. Both refuse a message without a recipient with the window's text; the dialog refuses a time
/// in the past with its own.
int RunQueue(CliContext& context) {
  const auto& args = context.args;
  std::optional<std::string> at;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--at" && i + 1 < args.size()) at = args[++i];
    else if (args[i].starts_with("--")) return Usage(context, sendstr::kCliQueueUsage);
    else words.push_back(args[i]);
  }
  if (words.size() != 2 || (at && at->empty())) return Usage(context, sendstr::kCliQueueUsage);

  ComposeSession session;
  CTocDoc* toc = OpenNamed(words[0]);
  if (!toc) return kExitFailure;
  const std::optional<int> index = FindMessage(*toc, words[1]);
  if (!index) return kExitFailure;
  CSummary& summary = *toc->GetSummary(*index);
  if (!toc->IsOut() || !summary.IsComp() || summary.m_State > kStatusSent) {
    ErrorDialog(sendstr::kCliQueueNotOut, words[1], MailboxNameUtf8(toc->GetTitle()));
    return kExitFailure;
  }
  if (summary.m_State == kStatusSent) {
    ErrorDialog(sendstr::kCliQueueSent, summary.GetTitle());
    return kExitFailure;
  }
  CCompMessageDoc* doc = GetCompMessageDoc(summary);
  if (!doc) return kExitFailure;
  if (!at) {
    const bool sendsNow = GetIniShort(setting::ImmediateSend) != 0;
    if (PressSendQueue(*doc, false) == SendQueueResult::Refused) return kExitFailure;
    CSummary* after = sendsNow ? AfterSending(&summary) : &summary;
    const int reported = Report(context, after);
    // The button sends at once with ImmediateSend: a message it did not get out is a failure, said on stderr.
    return reported == kExitOk && sendsNow && after->m_State != kStatusSent ? kExitFailure : reported;
  }
  // The time is checked before anything changes, so that a refused time leaves the message as it was.
  const QueueFields fields = SplitQueueTime(*at);
  if (!ParseUserDateTime(fields.date, fields.time, EarliestQueueTime(summary, CurrentHost().Now())))
    return kExitFailure;
  // As in the window: the dialog queues the message through the Queue action, which needs a recipient.
  if (!QueueMessage(*doc)) return kExitFailure;
  if (!ApplyQueueing(summary, QueueingChoice::OnOrAfter, fields.date, fields.time)) return kExitFailure;
  return Report(context, &summary);
}

}  // namespace

void RegisterComposeCommands(CommandTable& table) {
  table.Add({"compose", std::string(LoadString(sendstr::kCliComposeUsage)), RunCompose});
  table.Add({"queue", std::string(LoadString(sendstr::kCliQueueUsage)), RunQueue});
  struct Answer {
    const char* name;
    int command;
    int usage;
  };
  for (const Answer& answer : {Answer{"reply", kReplyCommand, sendstr::kCliReplyUsage},
                               Answer{"forward", kForwardCommand, sendstr::kCliForwardUsage},
                               Answer{"redirect", kRedirectCommand, sendstr::kCliRedirectUsage},
                               Answer{"send-again", kSendAgainCommand, sendstr::kCliSendAgainUsage}}) {
    int command = answer.command, usage = answer.usage;
    table.Add({answer.name, std::string(LoadString(usage)),
               [command, usage](CliContext& context) { return RunAnswer(context, command, usage); }});
  }
}

}  // namespace tessel::cli
