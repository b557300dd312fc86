// SPDX-License-Identifier: MIT
#include "send/Reply.h"

#include <sys/stat.h>

#include <cstdlib>

#include "app/Dialogs.h"
#include "app/Host.h"
#include "mime/AttachmentFile.h"
#include "mime/Charset.h"
#include "mime/DisplayText.h"
#include "mime/MimeStrings.h"
#include "send/CompMessageDoc.h"
#include "send/MessageWriter.h"
#include "send/Queue.h"
#include "send/SendStrings.h"
#include "settings/AsciiText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Address.h"
#include "store/ShownText.h"
#include "store/TocDoc.h"
#include "store/Transfer.h"

namespace tessel {
namespace {

// Builds new outgoing messages out of existing ones: replies, forwards, redirects, second copies
// and messages moved into Out. CreateAnswer gets a source text made of header lines, an empty line
// and a body, hands it to one of three builders that fill a set of composition texts, and only
// then creates the message and updates the original's status and link. SendAgain and ConvertToOut
// fill the same kind of texts themselves. GetHeaderValue and BodyStart take a source text apart
// and agree that the first empty line ends the headers.
constexpr std::string_view kCrLf = "\r\n";

std::string Label(int id) { return CRString(id).str(); }
std::string Label(HeaderField field) { return std::string(HeaderLabel(field)); }

// Missing and empty headers both come back as an empty string, for callers that need no difference
// between them.
std::string HeaderOr(std::string_view label, std::string_view text) {
  return GetHeaderValue(label, text).value_or(std::string());
}

/// "%1" and "%2" of an attribution filled with the original's date text and who.
std::string Attribution(std::string_view format, std::string_view date, std::string_view who) {
  std::string out;
  // The format is read once and inserted text is not scanned again, so a "%1" inside the sender's
  // name stays as it is. Other uses of "%", such as "%3", are copied unchanged.
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '1' || format[i + 1] == '2')) {
      out += format[i + 1] == '1' ? date : who;
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

// `turbo` asks CreateAnswer to queue the message without opening a window. MakeRedirect is the
// builder that can set it, and CreateAnswer clears it again when the message was not queued.
struct Answer {
  CompositionTexts texts;
  bool turbo = false;
};

Answer MakeReply(std::string_view text, std::string_view extra, const CSummary& original, bool shift) {
  Answer answer;
  std::string subject = HeaderOr(Label(HeaderField::Subject), text);
  // A subject that already begins with the test prefix is kept, so prefixes do not pile up as a
  // conversation goes back and forth.
  if (!StartsWithNoCase(subject, CRString(sendstr::kReplyPrefixTest).str()))
    subject = Label(sendstr::kReplySubjectPrefix) + subject;
  // A recipient picked from the menu replaces the original's sender altogether; otherwise Reply-To
  // is preferred to From.
  std::string to(extra);
  if (to.empty()) {
    auto replyTo = GetHeaderValue(Label(sendstr::kReplyToLabel), text);
    to = replyTo ? *replyTo : HeaderOr(Label(HeaderField::From), text);
  }
  std::string cc;
  // Shift inverts the setting: with ReplyToAll on and Shift held, true != true is false and only
  // the sender is answered.
  const bool replyAll = (GetIniShort(setting::ReplyToAll) != 0) != shift;
  std::string originalTo(TrimWhiteSpace(HeaderOr(Label(HeaderField::To), text)));
  if (replyAll && !originalTo.empty()) {
    std::string originalCc = HeaderOr(Label(HeaderField::Cc), text);
    // The setting decides where the original's To addresses go: into Cc ahead of the original Cc,
    // or into To behind the sender, with Cc taken over as it was.
    if (GetIniShort(setting::ReplyToToCc) != 0) {
      cc = originalCc.empty() ? originalTo : originalTo + ", " + originalCc;
    } else {
      to = to + ", " + originalTo;
      cc = originalCc;
    }
    // This runs after the lists are merged, so it also covers the sender's address and an extra
    // recipient in `to`. A reply to the sender alone does not reach it.
    if (GetIniShort(setting::IncludeSelf) == 0) {
      to = RemoveOwnAddresses(to);
      cc = RemoveOwnAddresses(cc);
    }
  }
  std::string format = GetIniText(replyAll ? setting::ReplyAllAttribution : setting::ReplyAttribution);
  // The settings table carries no default for the reply-to-all attribution; the reply has one.
  if (replyAll && format.empty()) format = CRString(sendstr::kReplyAllAttribution).str();
  std::string attribution = Attribution(format, original.DateText(), DisplayHeaderText(original.Who()));
  std::string body;
  if (!attribution.empty()) body = attribution + std::string(kCrLf);
  // Only the body is quoted; the original's headers are represented by the attribution line above
  // it.
  body += QuoteText(text.substr(BodyStart(text)), false);
  answer.texts.to = to;
  answer.texts.cc = cc;
  answer.texts.subject = subject;
  answer.texts.body = body;
  return answer;
}

/// Whether `path` names a regular file in the attachment directory. Anyone can write an "Attachment
/// Converted: " line into a message's text, so only the files the reader saves are passed on (and no path with
/// a ";", which separates the Attachments field's paths).
bool IsSavedAttachment(const std::string& path, const std::string& directory) {
  // An empty `directory` means that the attachment directory could not be resolved, and then no
  // path is accepted.
  struct stat status {};
  if (directory.empty() || path.find(';') != std::string::npos || ::stat(path.c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode))
    return false;
  // Links and ".." are resolved before the comparison, so a path that merely begins with the
  // directory's name but leads elsewhere is refused. `directory` must be resolved in the same way
  // by the caller.
  char* const real = ::realpath(path.c_str(), nullptr);
  if (!real) return false;
  // The added slash keeps a sibling out: with directory "/m/att", the file "/m/att2/x" does not
  // match.
  const bool inside = std::string_view(real).starts_with(directory + '/');
  // realpath allocates its result when given a null buffer, so it has to be freed on this path
  // whatever the comparison gave.
  std::free(real);
  return inside;
}

/// A forward or a redirect passes a received message's attachments on: each "Attachment Converted: " line of
/// the text names a file the reader saved, which goes into the Attachments field (when it is still there), and
/// the line keeps only the file's name, since the directories of the user's disk are no recipient's business.
void PassAttachmentsOn(std::string& text, CompositionTexts& texts) {
  const std::string marker(LoadString(mime_string::AttachmentConverted));
  std::string directory;
  if (char* const real = ::realpath(AttachmentDirectory().c_str(), nullptr)) {
    directory = real;
    std::free(real);
  }
  std::string attachments;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    if (std::string_view(text).substr(at, lineEnd - at).starts_with(marker)) {
      const std::size_t pathStart = at + marker.size();
      std::size_t pathEnd = lineEnd;
      // Lines end in CR LF, and a CR left on the path would make the file lookup fail.
      if (pathEnd > pathStart && text[pathEnd - 1] == '\r') --pathEnd;
      const std::string path = text.substr(pathStart, pathEnd - pathStart);
      if (IsSavedAttachment(path, directory)) {
        if (!attachments.empty()) attachments += ' ';
        // Two accepted files give "/d/a.txt; /d/b.txt;", each path closed by its own semicolon.
        attachments += path + ';';
      }
      const std::size_t slash = path.rfind('/');
      // The directory part is cut even when the file was not accepted, so the path of a missing
      // file is not sent on either.
      if (slash != std::string::npos) {
        text.erase(pathStart, slash + 1);
        // `lineEnd` must shrink by the erased length or the scan would skip into later lines. For
        // "/home/a/x.txt" the last slash is at 7, so 8 characters go and "x.txt" remains.
        lineEnd -= slash + 1;
      }
    }
    at = lineEnd + 1;
  }
  if (!attachments.empty()) texts.attachments = attachments;
}

// Takes the text by value because it may gain a date line and lose attachment directories. Unlike
// a reply, a forward quotes the headers along with the body.
Answer MakeForward(std::string text, std::string_view extra, const CSummary& original) {
  Answer answer;
  answer.texts.subject = HeaderOr(Label(HeaderField::Subject), text);
  answer.texts.to = std::string(extra);
  // The date line goes in front of the first header, so it is quoted as part of the header block.
  // An original that is not sent, or has no time, gets none.
  if (original.m_State == kStatusSent && original.m_Seconds != 0) {
    std::string date = MakeDateHeader(original.m_Seconds);
    if (!date.empty()) text = date + std::string(kCrLf) + text;
  }
  if (!original.IsComp()) PassAttachmentsOn(text, answer.texts);
  answer.texts.body = QuoteText(text, true);
  return answer;
}

// The body is passed on without quoting, and the From text combines the original sender with the
// user's return address.
Answer MakeRedirect(std::string_view text, std::string_view extra, const CSummary& original, bool shift) {
  Answer answer;
  answer.texts.subject = HeaderOr(Label(HeaderField::Subject), text);
  answer.texts.to = std::string(extra);
  answer.texts.from = FormatString(sendstr::kByWayOfFormat, HeaderOr(Label(HeaderField::From), text),
                                   GetReturnAddress());
  std::string body(text.substr(BodyStart(text)));
  if (!original.IsComp()) PassAttachmentsOn(body, answer.texts);
  answer.texts.body = body;
  // Without a recipient there is nothing to queue, since QueueMessage would refuse the message.
  // Given one, Shift inverts the TurboRedirect setting.
  answer.turbo = !extra.empty() && (GetIniShort(setting::TurboRedirect) != 0) != shift;
  return answer;
}

void TrimTexts(CompositionTexts& texts) {
  // Texts that are unset stay unset; trimming does not turn them into empty ones.
  for (std::optional<std::string>* text :
       {&texts.to, &texts.from, &texts.subject, &texts.cc, &texts.bcc, &texts.attachments})
    if (*text) **text = std::string(TrimWhiteSpace(**text));
  if (texts.body) *texts.body = std::string(TrimWhiteSpace(*texts.body));
}

// Any command other than reply and forward counts as a redirect, matching the choice of builder in
// CreateAnswer.
int16_t AnswerStatus(int command) {
  if (command == kReplyCommand) return kStatusReplied;
  if (command == kForwardCommand) return kStatusForwarded;
  return kStatusRedirected;
}

/// The original's priority for its answer. X-Priority is among the headers the source text leaves out, so a
/// received message's value is read from its stored text; an outgoing message has it in its summary.
void CopyPriority(const CSummary& original, CSummary& answer) {
  if (original.IsComp()) {
    answer.SetPriority(original.m_Priority);
    return;
  }
  std::string text;
  // When the stored text cannot be read, the answer keeps the priority it was created with.
  if (!original.m_TheToc || !original.m_TheToc->ReadMessageText(original, text)) return;
  auto priority = GetHeaderValue(Label(sendstr::kXPriorityLabel), text);
  answer.SetPriorityFromHeader(priority ? priority->c_str() : nullptr);
}

void OpenCompositionWindow(const CSummary& summary) {
  CTocDoc* out = summary.m_TheToc;
  // The window is identified by mailbox file and index, not by pointer; a summary without a
  // mailbox gives an empty name and -1.
  CurrentHost().OpenWindow({WindowKind::Composition, out ? out->MBFilename() : std::string(),
                            out ? out->IndexOf(&summary) : -1});
}

/// The message a returned-mail notice holds: after the first marker line found in its body, else all of it.
std::string_view ReturnedMessage(std::string_view text) {
  // The result is a view into `text`, so the caller's string must outlive it.
  std::string_view body = text.substr(BodyStart(text));
  std::string markers = CRString(sendstr::kReturnedMarkers).str();
  size_t split = markers.find('\n');
  // The resource holds two markers separated by a newline. The first is searched through the whole
  // body before the second is tried, so it wins even if the second stands earlier.
  for (std::string marker : {markers.substr(0, split), markers.substr(split + 1)}) {
    size_t at = body.find(marker);
    if (at == std::string_view::npos) continue;
    size_t lineEnd = body.find('\n', at);
    // The returned message begins on the line after the marker. A marker on an unfinished last
    // line leaves nothing.
    return lineEnd == std::string_view::npos ? std::string_view() : body.substr(lineEnd + 1);
  }
  return text;
}

}  // namespace

// Works line by line, comparing the label as a plain prefix. The label should therefore include
// its colon, or it would also match longer field names.
std::optional<std::string> GetHeaderValue(std::string_view label, std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\r' || text[pos] == '\n') break;
    size_t end = text.find('\n', pos);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (StartsWithNoCase(text.substr(pos), label)) {
      size_t valueStart = pos + label.size();
      while (valueStart < text.size() && IsBlank(text[valueStart])) ++valueStart;
      size_t valueEnd = next;
      // A following line that begins with a blank belongs to the value. The line break is dropped
      // and a leading space stays, so "a", CR LF, " b" becomes "a b".
      while (valueEnd < text.size() && IsBlank(text[valueEnd])) {
        size_t more = text.find('\n', valueEnd);
        valueEnd = more == std::string_view::npos ? text.size() : more + 1;
      }
      std::string value;
      for (char c : text.substr(valueStart, valueEnd - valueStart))
        if (c != '\r' && c != '\n' && c != '\t') value.push_back(c);
      // The first matching line decides: if its value is empty, later lines with the same label
      // are not tried.
      if (value.empty()) return std::nullopt;
      return value;
    }
    pos = next;
  }
  return std::nullopt;
}

// For "A: b\r\n\r\nHi" the empty line starts at 6 and the result is 8. Without an empty line the
// whole text counts as headers, so a caller's substr from here is an empty body.
size_t BodyStart(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\r' || text[pos] == '\n') {
      size_t lf = text.find('\n', pos);
      return lf == std::string_view::npos ? text.size() : lf + 1;
    }
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return text.size();
}

std::string QuoteText(std::string_view text, bool forwarding) {
  std::string prefix = GetIniText(forwarding ? setting::QuotePrefix : setting::ReplyPrefix);
  std::string start = GetIniText(forwarding ? setting::QuoteStart : setting::ReplyStart);
  std::string end = GetIniText(forwarding ? setting::QuoteEnd : setting::ReplyEnd);
  // The settings are Latin-1; around a UTF-8 text they are written in UTF-8 too, so the result is one or the
  // other and reads back whole.
  if (IsUtf8Text(text))
    for (std::string* setting : {&prefix, &start, &end})
      if (!IsValidUtf8(*setting)) *setting = Latin1ToUtf8(*setting);
  std::string out;
  if (!start.empty()) out += start + std::string(kCrLf);
  size_t pos = 0;
  // The prefix is written before looking for the line's end, so "a\r\nb" with ">" gives
  // ">a\r\n>b". An empty text, or the empty piece after a final line break, still gets one prefix.
  for (;;) {
    out += prefix;
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      out += text.substr(pos);
      break;
    }
    out += text.substr(pos, lf + 1 - pos);
    pos = lf + 1;
  }
  if (!end.empty()) out += std::string(kCrLf) + end;
  return out;
}

std::optional<std::string> SourceText(CSummary& original) {
  if (original.IsComp()) {
    CCompMessageDoc* doc = GetCompMessageDoc(original);
    if (!doc) return std::nullopt;
    std::string text;
    // Writes the fields as header lines so that GetHeaderValue and BodyStart can read an outgoing
    // message just like a received one.
    for (int i = 0; i < kNumHeaders; ++i) {
      auto field = static_cast<HeaderField>(i);
      std::string value = doc->GetHeader(field);
      if (IsBlankText(value)) continue;
      text += std::string(HeaderLabel(field)) + " " + value + std::string(kCrLf);
    }
    // This empty line is what separates headers from body for BodyStart, even when no field was
    // written.
    text += kCrLf;
    text += doc->GetBody();
    return text;
  }
  if (!original.m_TheToc) return std::nullopt;
  std::string text;
  if (!original.m_TheToc->ReadMessageText(original, text)) return std::nullopt;
  return ShownMessageText(text, false);
}

/// The ids a reply carries so that it stays in the original's thread. Taken from the stored text, since the
/// source text may lack the original's identification fields.
ThreadIds ReplyThread(CSummary& original) {
  if (original.IsComp()) {
    const CCompMessageDoc* doc = GetCompMessageDoc(original);
    if (!doc) return {};
    return ThreadIds::ReplyTo(doc->m_Thread.messageId, doc->m_Thread.references, doc->m_Thread.inReplyTo);
  }
  std::string text;
  if (!original.m_TheToc || !original.m_TheToc->ReadMessageText(original, text)) return {};
  text.resize(BodyStart(text));
  return ThreadIds::ReplyTo(HeaderOr(Label(sendstr::kMessageIdLabel), text),
                            HeaderOr(Label(sendstr::kReferencesLabel), text),
                            HeaderOr(Label(sendstr::kInReplyToLabel), text));
}

/// The text an answer is made from: a received message as its window shows it (in UTF-8, of an alternative
/// the plain part, HTML as text), so that what is quoted reads right whatever the original's charsets.
std::optional<std::string> AnswerSourceText(CSummary& original) {
  if (original.IsComp() || !original.m_TheToc) return SourceText(original);
  std::string text;
  if (!original.m_TheToc->ReadMessageText(original, text)) return std::nullopt;
  return DisplayMessageText(text, DisplayMode::Readable, false);
}

CSummary* CreateAnswer(int command, std::string_view extraRecipient, CSummary& original, bool shift) {
  auto source = AnswerSourceText(original);
  // Fails before anything is created or changed, so an unreadable original leaves no trace in Out.
  if (!source) return nullptr;
  std::string extra(TrimWhiteSpace(extraRecipient));
  Answer answer = command == kReplyCommand     ? MakeReply(*source, extra, original, shift)
                  : command == kForwardCommand ? MakeForward(*source, extra, original)
                                               : MakeRedirect(*source, extra, original, shift);
  TrimTexts(answer.texts);
  // Text that Latin-1 holds is kept in Latin-1, as the user's own typing is.
  for (std::optional<std::string>* text :
       {&answer.texts.to, &answer.texts.from, &answer.texts.subject, &answer.texts.cc, &answer.texts.body})
    if (*text) **text = TextForComposition(**text);
  if (command == kReplyCommand) answer.texts.thread = ReplyThread(original);
  CCompMessageDoc* doc = NewComposition(answer.texts, false);
  if (!doc || !doc->m_Sum) return nullptr;
  CSummary* made = doc->m_Sum;
  if (GetIniShort(setting::CopyPriority) != 0) CopyPriority(original, *made);
  // Clears the primary signature bit alone; the other flags of the new message stay.
  if (command == kRedirectCommand)
    made->SetFlags(static_cast<uint16_t>(made->m_Flags & ~option::PrimarySignature));
  // A message that is not to be queued at once, or that QueueMessage refused, opens in a window.
  // Clearing `turbo` then also keeps the original out of Trash below.
  if (!answer.turbo || !QueueMessage(*doc)) {
    answer.turbo = false;
    OpenCompositionWindow(*made);
  }
  const int16_t kind = AnswerStatus(command);
  if (!original.IsComp() && original.m_State != kind) {
    // The link takes the old status, so it has to be made before SetStatus overwrites it. An
    // original that already has this status keeps its earlier link.
    original.LinkAnswer(*made, original.m_State);
    original.SetStatus(kind);
  }
  if (CTocDoc* from = original.m_TheToc) {
    from->SetModifiedFlag(true);
    if (answer.turbo && !from->IsTrash()) {
      // The transfer comes last because it may move the original; after it only the new message's
      // summary is used.
      if (CTocDoc* trash = GetTrashToc()) TransferMessages(trash, &original, true, false, true, from);
    }
  }
  return made;
}

// Neither the original's status nor its answer link is touched, and no From text is taken over.
CCompMessageDoc* SendAgain(CSummary& original, bool openWindow) {
  CompositionTexts texts;
  int16_t priority = kPriorityNormal;
  std::optional<std::string> priorityHeader;
  const bool outgoing = original.IsComp();
  if (outgoing) {
    CCompMessageDoc* source = GetCompMessageDoc(original);
    if (!source) return nullptr;
    texts.to = source->GetHeader(HeaderField::To);
    texts.subject = source->GetHeader(HeaderField::Subject);
    texts.cc = source->GetHeader(HeaderField::Cc);
    texts.bcc = source->GetHeader(HeaderField::Bcc);
    texts.attachments = source->GetHeader(HeaderField::Attachments);
    texts.body = source->GetBody();
    priority = original.m_Priority;
  } else {
    if (!original.m_TheToc) return nullptr;
    std::string whole;
    if (!original.m_TheToc->ReadMessageText(original, whole)) return nullptr;
    // `text` points into `whole`, which has to live until all the fields are copied out.
    std::string_view text = ReturnedMessage(whole);
    texts.to = HeaderOr(Label(HeaderField::To), text);
    texts.subject = HeaderOr(Label(HeaderField::Subject), text);
    texts.cc = HeaderOr(Label(HeaderField::Cc), text);
    texts.bcc = HeaderOr(Label(HeaderField::Bcc), text);
    texts.attachments = HeaderOr(Label(HeaderField::Attachments), text);
    texts.body = std::string(text.substr(BodyStart(text)));
    priorityHeader = GetHeaderValue(Label(sendstr::kXPriorityLabel), text);
  }
  CCompMessageDoc* doc = NewComposition(texts, false);
  if (!doc || !doc->m_Sum) return nullptr;
  if (outgoing) {
    doc->m_Sum->SetPriority(priority);
    // Takes over all the flags of the user's own message, so the second copy is sent with the same
    // options.
    doc->m_Sum->SetFlags(original.m_Flags);
  } else if (priorityHeader) {
    doc->m_Sum->SetPriorityFromHeader(priorityHeader->c_str());
  }
  if (openWindow) OpenCompositionWindow(*doc->m_Sum);
  return doc;
}

CSummary* ConvertToOut(CTocDoc& out, const CSummary& source) {
  std::string text;
  if (source.IsComp()) {
    auto composed = SourceText(const_cast<CSummary&>(source));
    if (!composed) return nullptr;
    text = *composed;
  } else {
    if (!ReadWholeMessage(source, text)) return nullptr;
    text = ShownMessageText(text, false);
  }
  // Refuses other mailboxes before a composition is made, so nothing has to be undone here.
  if (&out != GetOutToc()) return nullptr;
  CompositionTexts texts;
  texts.to = HeaderOr(Label(HeaderField::To), text);
  // From is set only when the source has one; otherwise it stays unset rather than empty.
  if (auto from = GetHeaderValue(Label(HeaderField::From), text)) texts.from = *from;
  texts.subject = HeaderOr(Label(HeaderField::Subject), text);
  texts.cc = HeaderOr(Label(HeaderField::Cc), text);
  texts.bcc = HeaderOr(Label(HeaderField::Bcc), text);
  texts.attachments = HeaderOr(Label(HeaderField::Attachments), text);
  texts.body = std::string(std::string_view(text).substr(BodyStart(text)));
  CCompMessageDoc* doc = NewComposition(texts, false);
  if (!doc || !doc->m_Sum) return nullptr;
  CSummary* made = doc->m_Sum;
  made->SetPriority(source.m_Priority);
  doc->SetModified(true);
  if (!SaveToOut(*doc)) {
    // A failed save is undone in this order: the document goes first, then the summary it refers
    // to, so no half-made entry stays in Out.
    CloseCompMessageDoc(doc);
    out.DeleteSummary(made);
    return nullptr;
  }
  // A message that was already sent keeps its sent status and its own date and time, rather than
  // looking like a new one waiting in Out.
  if (source.m_State == kStatusSent) {
    made->SetStatus(kStatusSent);
    made->SetDateText(source.DateText());
    made->m_Seconds = source.m_Seconds;
  }
  CloseCompMessageDoc(doc);
  return made;
}

std::optional<AnswerLink> AnswerLinkOf(const CSummary& answer) {
  // The null check lets callers tell a message that is no answer from one whose original had
  // status 0.
  if (!answer.Original()) return std::nullopt;
  return AnswerLink{answer.Original(), answer.OriginalStatus()};
}

CSummary* AnswerOf(const CSummary& original) { return original.Answer(); }

}  // namespace tessel
