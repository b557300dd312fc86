// SPDX-License-Identifier: MIT
#include "send/MessageWriter.h"

#include <sys/utsname.h>

#include <algorithm>
#include <ctime>

#include "app/Dialogs.h"
#include "app/Host.h"
#include "app/Progress.h"
#include "mime/Charset.h"
#include "send/AttachmentEncoder.h"
#include "send/HeaderEncoding.h"
#include "send/QpEncoder.h"
#include "send/SendStrings.h"
#include "send/Signature.h"
#include "send/TextColumns.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Address.h"
#include "store/Dates.h"
#include "store/Summary.h"

namespace tessel {
namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::size_t kLongLine = 1000;
// Wider folding could let the SMTP line limit cut a header line in two.
constexpr int kMaxHeaderWrap = 900;
constexpr const char* kCrLf = "\r\n";

std::string S(int id) { return std::string(LoadString(id)); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The English names are part of the header format, whatever the user's locale.
std::string FormatDate(const std::tm& local) {
  std::string format = S(sendstr::kDateFormat);
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out.push_back(format[i]);
      continue;
    }
    switch (format[++i]) {
      case 'a': out += kDayNames[local.tm_wday % 7]; break;
      case 'b': out += kMonthNames[local.tm_mon % 12]; break;
      case 'd': out += FormatText("%02d", local.tm_mday); break;
      case 'Y': out += FormatText("%d", local.tm_year + 1900); break;
      case 'H': out += FormatText("%02d", local.tm_hour); break;
      case 'M': out += FormatText("%02d", local.tm_min); break;
      case 'S': out += FormatText("%02d", local.tm_sec); break;
      default: out.push_back(format[i]); break;
    }
  }
  return out;
}

// RFC 5322 section 3.3: the zone as "+hhmm" or "-hhmm" east of UTC.
std::string ZoneText(int minutesEast) {
  const char sign = minutesEast < 0 ? '-' : '+';
  const int minutes = minutesEast < 0 ? -minutesEast : minutesEast;
  return FormatText(" %c%02d%02d", sign, minutes / 60, minutes % 60);
}

std::string DateHeaderLine(int32_t seconds, bool timeGiven) {
  const std::optional<int> zone = ZoneMinutesEast(seconds);
  if (!timeGiven && !zone) return {};
  // The clock is that of the zone written, so that the two name the right moment together even where the
  // zone comes from the TimeZone setting, or TZ in the hours form, and the C library's local time differs.
  std::tm local{};
  constexpr int kSecondsPerMinute = 60;
  const std::time_t shifted = static_cast<std::time_t>(seconds) + (zone ? *zone * kSecondsPerMinute : 0);
  if (zone ? !gmtime_r(&shifted, &local) : !LocalTimeOf(seconds, local)) return {};
  std::string line = FormatDate(local);
  if (zone) line += ZoneText(*zone);
  return line;
}

// The system the program runs on, for the X-Mailer header ("Linux").
std::string PlatformName() {
  struct utsname system {};
  if (::uname(&system) != 0 || system.sysname[0] == '\0') return "Unix";
  return system.sysname;
}

// The file names of an Attachments field ("/home/me/a.pdf; b.txt;" gives "a.pdf; b.txt;"): the recipients
// have no business knowing the sender's directories.
std::string AttachmentNames(std::string_view attachments) {
  std::string names;
  while (!attachments.empty()) {
    const std::size_t end = std::min(attachments.find(';'), attachments.size());
    std::string_view path = attachments.substr(0, end);
    attachments.remove_prefix(std::min(end + 1, attachments.size()));
    if (!attachments.empty() && attachments.front() == ' ') attachments.remove_prefix(1);
    while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.remove_prefix(1);
    if (path.empty()) continue;
    const std::size_t slash = path.rfind('/');
    if (!names.empty()) names += ' ';
    names += std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)) + ";";
  }
  return names;
}

// A text typed in UTF-8 that Latin-1 can hold goes out in Latin-1, as it always did.
std::string ReducedText(std::string_view text) {
  if (IsUtf8Text(text))
    if (std::optional<std::string> latin1 = Utf8ToLatin1(text)) return *latin1;
  return std::string(text);
}

int RecipientWrap() {
  const int wrap = GetIniShort(setting::SMTPRecipientWrap);
  return wrap <= 0 ? kMaxHeaderWrap : std::min(wrap, kMaxHeaderWrap);
}

}  // namespace

std::string MakeDateHeader(int32_t seconds) {
  if (seconds != 0) return DateHeaderLine(seconds, true);
  return DateHeaderLine(static_cast<int32_t>(CurrentHost().Now()), false);
}

std::string MakeBoundary(int32_t seconds) {
  return FormatString(sendstr::kBoundaryFormat, static_cast<long>(seconds));
}

MessageWriter::MessageWriter(SmtpDataWriter& out, uint16_t options)
    : out_(out),
      options_(options),
      fixCurlyQuotes_(GetIniShort(setting::FixCurlyQuotes) != 0),
      recipientWrap_(RecipientWrap()) {}

int MessageWriter::WriteMessage(const OutgoingMessage& original) {
  OutgoingMessage message = original;
  for (std::string* text : {&message.to, &message.from, &message.subject, &message.cc, &message.body})
    *text = ReducedText(*text);
  std::string signature = ReducedText(ReadSignature(options_));
  // Body and signature share a charset: the message's single text part may hold both.
  if (IsUtf8Text(message.body) || IsUtf8Text(signature)) {
    if (!IsUtf8Text(message.body)) message.body = Latin1ToUtf8(message.body);
    if (!IsUtf8Text(signature)) signature = Latin1ToUtf8(signature);
  }
  const bool multipart = !message.attachments.empty();
  const std::string boundary = MakeBoundary(message.seconds);
  ProgressBar(0, message.subject, static_cast<int64_t>(message.body.size() + signature.size()));
  ResetLineState();
  bool encode = false;
  if (WriteHeaders(message, boundary, multipart, signature, encode) < 0) return -1;
  if (multipart) {
    if (PutData(std::string_view(boundary).substr(2)) < 0 || PutData(kCrLf) < 0) return -1;
    const int part = WriteTextPartHeader(message.body, {}, false, S(sendstr::kText), S(sendstr::kPlain));
    if (part < 0 || PutData(kCrLf) < 0) return -1;
    encode = part == 1;
  }
  if (WriteBody(message.body, encode) < 0) return -1;
  if (multipart && WriteAttachments(message.attachments, boundary) < 0) return -1;
  if (!signature.empty()) {
    if (multipart) {
      if (PutData(boundary) < 0 || PutData(kCrLf) < 0) return -1;
      const int part = WriteTextPartHeader(signature, {}, false, S(sendstr::kText), S(sendstr::kPlain));
      if (part < 0 || PutData(kCrLf) < 0) return -1;
      encode = part == 1;
    }
    if (WriteBody(signature, encode) < 0) return -1;
  }
  if (multipart && (PutData(boundary) < 0 || PutData("--\r\n") < 0)) return -1;
  return 1;
}

int MessageWriter::WriteHeaders(const OutgoingMessage& message, const std::string& boundary, bool multipart,
                                const std::string& signature, bool& encode) {
  const bool useQp = (options_ & option::UseQP) != 0;
  std::string account = StripAddress(OneLineValue(GetIniText(setting::POPAccount)));
  if (!message.passwordKnown) account += S(sendstr::kUnverified);
  std::string head = FormatString(sendstr::kXSender, account);
  head += FormatString(sendstr::kXMailer, PlatformName(), S(sendstr::kVersion)) + kCrLf;
  head += S(sendstr::kMimeVersion) + " " + S(sendstr::kMimeVersionValue) + kCrLf;
  if (PutData(head) < 0) return -1;
  if (multipart) {
    const std::string parameter = boundary.substr(4);
    if (PutData(FormatString(sendstr::kTypeParamFormat, S(sendstr::kContentType), S(sendstr::kMultipart),
                             S(sendstr::kMixed), S(sendstr::kBoundaryParam), parameter) +
                kCrLf) < 0)
      return -1;
  } else {
    const int part = WriteTextPartHeader(message.body, signature, false, S(sendstr::kText), S(sendstr::kPlain));
    if (part < 0) return -1;
    encode = part == 1;
  }
  head.clear();
  if (message.priority != kPriorityNormal)
    head += FormatString(sendstr::kXPriority, message.priority, std::string(PriorityName(message.priority))) + kCrLf;
  const std::string date = DateHeaderLine(message.seconds, false);
  if (!date.empty()) head += date + kCrLf;
  const int wrap = recipientWrap_;
  for (const auto& [label, value] : {std::pair{sendstr::kMessageIdLabel, &message.thread.messageId},
                                     std::pair{sendstr::kInReplyToLabel, &message.thread.inReplyTo},
                                     std::pair{sendstr::kReferencesLabel, &message.thread.references}})
    if (!value->empty()) head += TextHeader(LoadString(label), OneLineValue(*value), false, wrap);
  head += AddressHeader(LoadString(sendstr::kToLabel), message.to, useQp, wrap, LoadString(sendstr::kRecipientsSuppressed));
  head += AddressHeader(LoadString(sendstr::kFromLabel), message.from, useQp, wrap);
  head += TextHeader(LoadString(sendstr::kSubjectLabel), message.subject, useQp, wrap);
  head += AddressHeader(LoadString(sendstr::kCcLabel), message.cc, useQp, wrap);
  if (!message.attachments.empty())
    head += TextHeader(LoadString(sendstr::kAttachmentsLabel), ReducedText(AttachmentNames(message.attachments)),
                       useQp, wrap);
  head += kCrLf;
  return PutData(head);
}

int MessageWriter::WriteAttachments(std::string_view attachments, const std::string& boundary) {
  while (!attachments.empty()) {
    const std::size_t end = std::min(attachments.find(';'), attachments.size());
    const std::string path(attachments.substr(0, end));
    attachments.remove_prefix(std::min(end + 1, attachments.size()));
    if (!attachments.empty() && attachments.front() == ' ') attachments.remove_prefix(1);
    if (path.empty()) continue;
    if (SendAttachment(*this, path, boundary) < 0) return -1;
  }
  return 1;
}

bool MessageWriter::NeedsEncoding(std::string_view first, std::string_view second, bool forced) const {
  if (forced) return true;
  const bool wrapped = (options_ & option::WordWrap) != 0;
  for (std::string_view text : {first, second}) {
    std::size_t run = 0;
    // In UTF-8 text the bytes 145 to 148 are parts of characters, never quotes to straighten.
    const bool straightened = fixCurlyQuotes_ && !IsUtf8Text(text);
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 127 && !(straightened && byte >= 145 && byte <= 148)) return true;
      run = (c == '\r' || c == '\n') ? 0 : run + 1;
      if (!wrapped && run >= kLongLine) return true;
    }
  }
  return false;
}

int MessageWriter::WriteTextPartHeader(std::string_view first, std::string_view second, bool forced,
                                       std::string_view type, std::string_view subtype, bool utf8) {
  const bool needed = NeedsEncoding(first, second, forced);
  // Text beyond Latin-1 goes out in UTF-8, always quoted-printable: 8-bit bytes need no 8BITMIME peer then.
  utf8 = utf8 || IsUtf8Text(first) || IsUtf8Text(second);
  std::string head = S(sendstr::kContentType) + " " + std::string(type) + "/" + std::string(subtype);
  head += FormatString(sendstr::kCharsetParamFormat, S(sendstr::kCharset),
                       utf8 ? S(sendstr::kUtf8) : S(needed ? sendstr::kIso88591 : sendstr::kUsAscii)) + kCrLf;
  const bool qp = needed && (utf8 || (options_ & option::UseQP) != 0);
  if (needed) head += S(sendstr::kTransferEncoding) + " " + S(qp ? sendstr::kQuotedPrintable : sendstr::k8Bit) + kCrLf;
  if (PutData(head) < 0) return -1;
  return qp ? 1 : 0;
}

std::string MessageWriter::Straighten(std::string_view text) const {
  std::string out(text);
  if (!fixCurlyQuotes_ || IsUtf8Text(text)) return out;
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 145 || byte == 146) c = '\'';
    if (byte == 147 || byte == 148) c = '"';
  }
  return out;
}

int MessageWriter::WriteBody(std::string_view text, bool encode) {
  ResetLineState();
  return (options_ & option::WordWrap) ? WriteWrapped(text, encode) : WriteUnwrapped(text, encode);
}

namespace {

// Where the next wrapped line of `text` ends (`length`) and where the text after it starts (`next`). Positions
// count Latin-1 text byte for byte; a UTF-8 text counts the columns its characters take (a wide CJK character
// two, a combining mark none) and is never cut inside a character nor between a letter and its marks.
void NextWrapBreak(std::string_view text, std::size_t column, std::size_t widest, bool utf8, std::size_t& length,
                   std::size_t& next) {
  // The bytes of the start of the text that takes `columns` positions.
  const auto prefix = [&](std::size_t columns) {
    return utf8 ? Utf8PrefixForColumns(text, columns) : std::min(columns, text.size());
  };
  const std::string_view window = text.substr(0, prefix(widest + 1));
  const std::size_t lineEnd = window.find_first_of("\r\n");
  if (lineEnd != std::string_view::npos) {
    length = lineEnd;
    next = lineEnd + ((text[lineEnd] == '\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n') ? 2 : 1);
  } else if (prefix(widest) == text.size()) {
    length = next = text.size();
  } else {
    // Break at the last blank at or before the wrap column, dropping the blanks around the break.
    const std::size_t atColumn = prefix(column);
    std::size_t blank = std::min(atColumn, text.size() - 1);
    while (blank > 0 && !IsBlank(text[blank])) --blank;
    std::size_t last = blank;
    while (last > 0 && IsBlank(text[last - 1])) --last;
    // Blanks only before the break make an empty line; the text goes on after them.
    if (IsBlank(text[blank])) {
      length = last;
      next = blank;
      while (next < text.size() && IsBlank(text[next])) ++next;
    } else {
      length = next = atColumn;
      if (atColumn == 0) {
        // A character wider than the whole column goes on a line of its own, with the line end after it.
        length = next = Utf8PrefixForColumns(text, 2);
        if (next < text.size() && text[next] == '\r') ++next;
        if (next < text.size() && text[next] == '\n') ++next;
      }
    }
  }
}

std::size_t WrapColumn() { return static_cast<std::size_t>(std::max<int>(GetIniShort(setting::WordWrapColumn), 1)); }
std::size_t WrapMax() { return static_cast<std::size_t>(std::max<int>(GetIniShort(setting::WordWrapMax), 1)); }

}  // namespace

std::string WrapText(std::string_view text) {
  const std::size_t column = WrapColumn();
  const std::size_t widest = WrapMax();
  const bool utf8 = IsUtf8Text(text);
  std::string wrapped;
  while (!text.empty()) {
    std::size_t length = 0, next = 0;
    NextWrapBreak(text, column, widest, utf8, length, next);
    wrapped.append(text.substr(0, length));
    if (next > length || !text.substr(next).empty()) wrapped += kCrLf;
    text.remove_prefix(next);
  }
  return wrapped;
}

int MessageWriter::WriteWrapped(std::string_view text, bool encode) {
  const std::size_t column = WrapColumn();
  const std::size_t widest = WrapMax();
  QpEncoder encoder;
  std::string line;
  const bool utf8 = IsUtf8Text(text);
  while (!text.empty()) {
    const std::size_t before = text.size();
    std::size_t length = 0, next = 0;
    NextWrapBreak(text, column, widest, utf8, length, next);
    line.assign(text.substr(0, length));
    line += kCrLf;
    text.remove_prefix(next);
    std::string out;
    // Quoted-printable carries the quote bytes as they are (=91 to =94); only 8-bit-free text is straightened.
    if (encode)
      encoder.Encode(line, out);
    else
      out = Straighten(line);
    if (PutData(out) < 0) return -1;
    ProgressStep(static_cast<int64_t>(before - text.size()));
  }
  std::string rest;
  encoder.Finish(rest);
  return rest.empty() ? 1 : PutData(rest);
}

int MessageWriter::WriteUnwrapped(std::string_view text, bool encode) {
  QpEncoder encoder;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (encode) end = std::min(end, kBodyEncodeChunk);
    std::string out;
    if (encode)
      encoder.Encode(text.substr(0, end), out);
    else
      out = Straighten(text.substr(0, end));
    text.remove_prefix(end);
    if (PutData(out) < 0) return -1;
    ProgressStep(static_cast<int64_t>(end));
  }
  std::string rest;
  encoder.Finish(rest);
  return rest.empty() ? 1 : PutData(rest);
}

}  // namespace tessel
