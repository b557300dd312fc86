// SPDX-License-Identifier: MIT
#include "send/AttachmentEncoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/Dialogs.h"
#include "app/Progress.h"
#include "mime/Charset.h"
#include "mime/Mappings.h"
#include "send/Base64Encoder.h"
#include "send/BinHexEncoder.h"
#include "send/Encoder.h"
#include "send/HeaderEncoding.h"
#include "send/MessageWriter.h"
#include "send/QpEncoder.h"
#include "send/SendStrings.h"
#include "send/Uuencoder.h"
#include "settings/StringTable.h"
#include "settings/Utf8Text.h"
#include "store/Summary.h"

namespace tessel {
namespace {

// Writes one attached file into an outgoing message as a part of its own. SendAttachment puts the
// boundary, lets ExamineFile judge the file and fill an AttachmentDescription, and then picks
// WriteMimePart or WriteBinHex by the verdict and the writer's options. Both write the part's
// headers first, then open the file anew and pass it through an encoder to the MessageWriter,
// block by block. The progress bar set up at the start advances by bytes read from the file, not
// by bytes sent. A negative result means the part is incomplete, and a problem with the file
// itself is also shown in a dialog.
constexpr const char* kCrLf = "\r\n";
constexpr std::size_t kMacFieldSize = 4;
constexpr std::size_t kReadBlock = 4096;
// Attachment data is read in larger blocks: fewer calls, and the encoders do not care about block sizes.
constexpr std::size_t kDataBlock = 64 * 1024;

std::string S(int id) { return std::string(LoadString(id)); }

// unique_ptr does not call its deleter for a null pointer, so a failed fopen needs no check here.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A string_view need not end in a zero byte, so the path is copied into a string for fopen.
File OpenForReading(std::string_view path) { return File(std::fopen(std::string(path).c_str(), "rb")); }

// Compares exactly four characters without regard to case, filling a short code with zero bytes.
// "TEXT" equals "text", "TEX" differs from "TEXT", and a fifth character is not looked at.
bool SameMacCode(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < kMacFieldSize; ++i) {
    const char x = i < a.size() ? a[i] : '\0';
    const char y = i < b.size() ? b[i] : '\0';
    if (std::tolower(static_cast<unsigned char>(x)) != std::tolower(static_cast<unsigned char>(y))) return false;
  }
  return true;
}

// When both options are set, uuencode wins.
bool IsMimeEncoding(uint16_t options) {
  return (options & option::SendMIME) && !(options & option::SendUuencode);
}

// Bytes of 128 and more are not counted here; ExamineFile notes them as 8-bit text instead. Byte 4
// passes too but is treated there as 8-bit.
bool IsControlOfBinary(unsigned char byte) {
  return byte < 32 && byte != '\n' && byte != '\r' && byte != 12 && byte != '\t' && byte != 26 && byte != 4;
}

// Text parts go out with CR LF line ends, whatever the file uses (files written here end lines with LF alone).
class TextLineEncoder : public Encoder {
 public:
  // afterCr_ lasts from call to call, so a CR LF split between two blocks does not get a second
  // CR. "a\nb\r\n" becomes "a\r\nb\r\n", and a CR on its own passes unchanged.
  void Encode(std::string_view in, std::string& out) override {
    for (char c : in) {
      if (c == '\n' && !afterCr_) out.push_back('\r');
      out.push_back(c);
      afterCr_ = c == '\r';
    }
  }

 private:
  bool afterCr_ = false;
};

// Feeds the file to the encoder in chunks; for quoted-printable line by line, each line ending in CR LF.
int SendData(MessageWriter& writer, std::FILE* file, Encoder& encoder, std::size_t chunk, bool byLine) {
  // Returns -1 when the writer fails while blocks are sent, kExamineUnreadable on a read error,
  // and otherwise the result of the last PutData.
  std::string in(kDataBlock, '\0');
  std::string line;
  std::string out;
  for (;;) {
    const std::size_t got = std::fread(in.data(), 1, in.size(), file);
    if (got == 0) break;
    out.clear();
    std::string_view data(in.data(), got);
    if (byLine) {
      for (char c : data) {
        // line is kept from block to block, so a line may span several reads. One that reaches
        // kQpFileLine without a newline is handed over as a piece, without CR LF, and c then
        // starts the next piece. A newline arriving just then still ends the line normally.
        if (c == '\n' || line.size() == kQpFileLine) {
          const bool cut = c != '\n';
          // Takes off the CR of a CR LF file, so that adding kCrLf does not double it.
          if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
          if (!cut) line += kCrLf;
          encoder.Encode(line, out);
          line.clear();
          if (!cut) continue;
        }
        line.push_back(c);
      }
    } else {
      // The encoders give the same bytes for any chunking; the chunk only bounds each step's work.
      for (std::size_t at = 0; at < data.size(); at += chunk) encoder.Encode(data.substr(at, chunk), out);
    }
    if (writer.PutData(out) < 0) return -1;
    ProgressStep(static_cast<int64_t>(got));
  }
  // fread gives 0 both at the end and on an error. This comes before the last line and Finish, so
  // a broken read is not closed off like a complete file.
  if (std::ferror(file)) return kExamineUnreadable;
  out.clear();
  // The last line had no newline in the file; it gets its CR LF here.
  if (byLine && !line.empty()) {
    if (line.back() == '\r') line.pop_back();
    encoder.Encode(line + kCrLf, out);
  }
  encoder.Finish(out);
  return writer.PutData(out);
}

// The value of a plain name parameter ("name", "filename"), for readers without RFC 2231: a UTF-8 name as utf-8
// encoded words inside the quotes, as common mail programs write and read it, since raw 8-bit bytes have no
// place in a header; an ASCII name, and one of Latin-1 bytes, as it is. `column` is where the value starts on
// its header line: the words fold so that the lines keep within 78 characters.
std::string PlainNameValue(std::string_view name, std::size_t column) {
  if (!IsUtf8Text(name)) return std::string(name);
  constexpr std::size_t kClosing = 2;  // the closing quote and ";"
  return Utf8EncodedWords(name, column + kClosing);
}

// Where the value of "label type/subtype; param=\"" (or "label word; param=\"") starts on its line.
std::size_t ValueColumn(std::string_view label, std::string_view type, std::string_view subtype,
                        std::string_view param) {
  // Counts a blank after the label, "/" before a subtype, "; " before the parameter and the two
  // characters =" after it. For "Content-Type: text/plain; name=" and its quote that is 13 + 1 + 4
  // + 6 + 2 + 4 + 2 = 32.
  return label.size() + 1 + type.size() + (subtype.empty() ? 0 : 1 + subtype.size()) + 2 + param.size() + 2;
}

// The format has to lay the line out as ValueColumn counts it, or the name would fold at the wrong
// place. The caller adds the line end.
std::string TypeNameLine(int format, std::string_view type, std::string_view subtype, std::string_view name) {
  const std::string label = S(sendstr::kContentType), param = S(sendstr::kNameParam);
  return FormatString(format, label, std::string(type), std::string(subtype), param,
                      PlainNameValue(name, ValueColumn(label, type, subtype, param)));
}

std::string DispositionLine(std::string_view name) {
  const std::string label = S(sendstr::kDisposition), word = S(sendstr::kAttachment),
                    param = S(sendstr::kFilenameParam);
  return FormatString(sendstr::kDispositionFormat, label, word, param,
                      PlainNameValue(name, ValueColumn(label, word, {}, param)));
}

// RFC 2231 sections for a name with 8-bit bytes ("; filename*0*=utf-8''%C3%BC..."), each on a line of its
// own, so that readers of today get the name whole while older ones keep the plain parameter.
std::string ExtendedNameParameter(std::string_view name) {
  // For an ASCII name the plain parameter says it all.
  if (!HasHighBit(name)) return {};
  constexpr std::size_t kSectionLength = 60;
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded = std::string(IsUtf8Text(name) ? "utf-8" : "iso-8859-1") + "''";
  std::string out;
  int section = 0;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '.' || byte == '-' || byte == '_';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      // The byte 0xC3 has the halves 12 and 3 and becomes "%C3".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
    // Tested after a whole character, so a "%XX" is not split between sections. A section holds at
    // most 62 characters: 59 plus one escape. The charset prefix counts towards the first, and the
    // numbers run up from 0.
    if (encoded.size() >= kSectionLength) {
      out += ";\r\n filename*" + std::to_string(section++) + "*=" + encoded;
      encoded.clear();
    }
  }
  if (!encoded.empty()) out += ";\r\n filename*" + std::to_string(section) + "*=" + encoded;
  return out;
}

}  // namespace

// The name goes between quotes in the headers, where a quote would end the value and a backslash
// would escape the next character. Both become "_": a\b.txt is sent as a_b.txt.
std::string AttachmentFileName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = OneLineValue(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (char& c : name)
    if (c == '"' || c == '\\') c = '_';
  return name;
}

// Takes a list such as "a.txt; b.txt", with one optional blank after each semicolon. Empty entries
// are skipped, and an empty list counts as readable. It stops at the first bad file, so the user
// sees one dialog.
bool AttachmentsReadable(std::string_view attachments) {
  while (!attachments.empty()) {
    // find gives npos for the last entry; min turns that into the length. The min below keeps
    // remove_prefix from going past the end.
    const std::size_t end = std::min(attachments.find(';'), attachments.size());
    const std::string path(attachments.substr(0, end));
    attachments.remove_prefix(std::min(end + 1, attachments.size()));
    if (!attachments.empty() && attachments.front() == ' ') attachments.remove_prefix(1);
    if (path.empty()) continue;
    struct stat info {};
    // Directories and devices are refused, because S_ISREG accepts regular files alone.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), R_OK) != 0) {
      ErrorDialog(sendstr::kCannotOpenAttachment, path);
      return false;
    }
  }
  return true;
}

int SendAttachment(MessageWriter& writer, std::string_view path, std::string_view boundary) {
  ProgressPushBar();
  // The destructor takes the bar away again on each way out of the function, the early returns
  // included.
  struct PopBar {
    ~PopBar() { ProgressPopBar(); }
  } popBar;
  const std::string shown = FormatString(sendstr::kSendingFile, std::string(path));
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    ErrorDialog(sendstr::kCannotOpenAttachment, std::string(path));
    return -1;
  }
  ProgressBar(0, shown, static_cast<int64_t>(info.st_size));
  // From here on a failure leaves a started part in the message, so the caller cannot just go on
  // after -1.
  if (writer.PutData(boundary) < 0 || writer.PutData(kCrLf) < 0) return -1;
  AttachmentDescription description;
  const int verdict = ExamineFile(path, description, writer.Options());
  if (verdict == kExamineUnreadable) {
    ErrorDialog(sendstr::kCannotOpenAttachment, std::string(path));
    return -1;
  }
  // The unreadable verdict has to be dealt with before this line, since anything but
  // kExamineBinary counts as text here.
  const bool text = verdict != kExamineBinary;
  if (description.macCreator.empty()) description.macCreator = S(text ? sendstr::kCreatorText : sendstr::kCreatorBinary);
  if (description.macType.empty()) description.macType = S(text ? sendstr::kTypeText : sendstr::kTypeBinary);
  const uint16_t options = writer.Options();
  // BinHex is left for the case that neither MIME nor uuencode is chosen and the file is binary or
  // text is to go as a document.
  if ((options & (option::SendMIME | option::SendUuencode)) || (text && !(options & option::TextAsDoc)))
    return WriteMimePart(writer, path, description, verdict);
  const auto size = static_cast<uint32_t>(info.st_size);
  // With these options ExamineFile returns the number of CR LF pairs plus 1 for text. Each pair
  // counts as one byte in the BinHex length: 100 bytes with 3 pairs give verdict 4 and length 97.
  // min keeps the unsigned subtraction from wrapping below zero.
  const uint32_t pairs = text ? static_cast<uint32_t>(verdict - 1) : 0;
  return WriteBinHex(writer, path, description, text, size - std::min(size, pairs));
}

// Looks at the file name's extension first and at the bytes only if that does not settle it. The
// condition on options near the end must match the one in SendAttachment that leads to
// WriteBinHex, because it decides whether the result is a kind of text or a count.
int ExamineFile(std::string_view path, AttachmentDescription& description, uint16_t options) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  bool typeMapped = false;
  bool creatorMapped = false;
  // The dot has to come after the last slash: "/a.b/readme" has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    if (auto mapping = MapOutgoing(path.substr(dot + 1))) {
      description.type = mapping->mimeType;
      description.subtype = mapping->mimeSubtype;
      description.macType = mapping->type;
      description.macCreator = mapping->creator;
      typeMapped = !mapping->mimeType.empty() && !mapping->mimeSubtype.empty();
      creatorMapped = !mapping->creator.empty();
      // A mapped type other than text settles the matter without opening the file, so an
      // unreadable one is first noticed when its data is sent.
      if (!mapping->type.empty() && !SameMacCode(mapping->type, S(sendstr::kTypeText))) return kExamineBinary;
    }
  }
  File file = OpenForReading(path);
  if (!file) return kExamineUnreadable;
  std::string block(kReadBlock, '\0');
  long pairs = 0;
  bool eightBit = false;
  bool afterCr = false;
  bool utf8 = true;
  std::string cut;  // the bytes of a UTF-8 character that the last read ended inside
  for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file.get())) > 0;) {
    if (utf8) {
      // Puts the bytes of a split character in front of the next block. If C3 ends one read and A9
      // begins the next, they are checked together as C3 A9.
      const std::string joined = cut + block.substr(0, got);
      utf8 = IsValidUtf8(joined, true);
      cut = joined.substr(joined.size() - Utf8CutLength(joined));
    }
    for (std::size_t i = 0; i < got; ++i) {
      const auto byte = static_cast<unsigned char>(block[i]);
      if (IsControlOfBinary(byte)) {
        // Drops a text type taken from the mapping, so that SendAttachment fills in the one for
        // binary files.
        description.macType.clear();
        return kExamineBinary;
      }
      // afterCr is kept between reads, so a pair split by a block end is counted too.
      if (byte == '\n' && afterCr) ++pairs;
      afterCr = byte == '\r';
      eightBit = eightBit || byte == 4 || byte >= 128;
    }
  }
  if (std::ferror(file.get())) return kExamineUnreadable;
  // Bytes left in cut mean that the file ends inside a character, so it is not marked as UTF-8.
  // Text without 8-bit bytes is not marked either.
  description.utf8 = eightBit && utf8 && cut.empty();
  if (!typeMapped) {
    description.type = S(sendstr::kText);
    description.subtype = S(sendstr::kPlain);
  }
  description.macType = S(sendstr::kTypeText);
  if (!creatorMapped) description.macCreator = S(sendstr::kCreatorText);
  if (!(options & option::TextAsDoc) || (options & (option::SendMIME | option::SendUuencode)))
    return eightBit ? kExamineText8Bit : kExamineText;
  // The 1 is added so that text without any pair does not give 0; SendAttachment takes it off
  // again.
  return static_cast<int>(pairs + 1);
}

// Sends plain text as it is, 8-bit text as the writer decides, and the rest as base64 or uuencode.
// The description is a copy because missing types are filled in here. Gives 1 on success and -1 on
// failure.
int WriteMimePart(MessageWriter& writer, std::string_view path, AttachmentDescription description, int kind) {
  const uint16_t options = writer.Options();
  const std::string name = AttachmentFileName(path);
  std::unique_ptr<Encoder> encoder;
  std::size_t chunk = kEncodeChunk;
  bool byLine = false;
  if (kind == kExamineText) {
    if (writer.WriteTextPartHeader({}, {}, false, description.type, description.subtype) < 0) return -1;
    encoder = std::make_unique<TextLineEncoder>();
    chunk = kCopyChunk;
  } else if (kind == kExamineText8Bit && (!(options & option::TextAsDoc) || IsMimeEncoding(options))) {
    // A result of 1 means that the header announced quoted-printable, so the data must be encoded
    // that way and fed line by line. Otherwise just the line ends are adjusted.
    const int qp = writer.WriteTextPartHeader({}, {}, true, description.type, description.subtype, description.utf8);
    if (qp < 0) return -1;
    byLine = qp == 1;
    if (byLine)
      encoder = std::make_unique<QpEncoder>();
    else
      encoder = std::make_unique<TextLineEncoder>();
  } else {
    // Besides binary files, 8-bit text comes here when it is to go as a document and uuencode is
    // in force.
    if (description.type.empty()) description.type = S(sendstr::kApplication);
    if (description.subtype.empty()) description.subtype = S(sendstr::kOctetStream);
    std::string head = TypeNameLine(sendstr::kAttachedTypeFormat, description.type, description.subtype, name) + kCrLf;
    if (!description.macType.empty() || !description.macCreator.empty()) {
      // Codes shorter than four characters are filled with zero bytes and longer ones are cut.
      // Unsigned bytes keep values of 128 and more from turning negative when they are formatted.
      unsigned char type[kMacFieldSize] = {}, creator[kMacFieldSize] = {};
      for (std::size_t i = 0; i < kMacFieldSize; ++i) {
        if (i < description.macType.size()) type[i] = static_cast<unsigned char>(description.macType[i]);
        if (i < description.macCreator.size()) creator[i] = static_cast<unsigned char>(description.macCreator[i]);
      }
      head += FormatString(sendstr::kMacParamsFormat, S(sendstr::kMacTypeParam), type[0], type[1], type[2], type[3],
                           S(sendstr::kMacCreatorParam), creator[0], creator[1], creator[2], creator[3]) + kCrLf;
    }
    const bool mime = IsMimeEncoding(options);
    // The encoding named here and the encoder made below both depend on mime and have to stay in
    // step.
    head += S(sendstr::kTransferEncoding) + " " + S(mime ? sendstr::kBase64 : sendstr::kXUuencode) + kCrLf;
    if (writer.PutData(head) < 0) return -1;
    if (mime)
      encoder = std::make_unique<Base64Encoder>();
    else
      encoder = std::make_unique<Uuencoder>();
  }
  if (kind == kExamineBinary || (options & option::TextAsDoc)) {
    if (writer.PutData(DispositionLine(name) + ExtendedNameParameter(name) + kCrLf) < 0)
      return -1;
  }
  // The empty line ends the part's headers, so any further header has to be written before it.
  if (writer.PutData(kCrLf) < 0) return -1;
  writer.ResetLineState();
  // Start comes before the data and gets the name, which uuencode needs for its begin line.
  if (writer.PutData(encoder->Start(name)) < 0) return -1;
  File file = OpenForReading(path);
  const int sent = file ? SendData(writer, file.get(), *encoder, chunk, byLine) : kExamineUnreadable;
  // The file's own error state is asked as well, so that a failure of the writer is not shown as a
  // read error.
  if (sent == kExamineUnreadable && (!file || std::ferror(file.get()))) {
    ErrorDialog(sendstr::kReadError, std::string(path));
    return -1;
  }
  return sent < 0 ? -1 : 1;
}

// The data length goes out ahead of the data, so dataLength has to be known beforehand;
// SendAttachment works it out from the file size and the pairs counted.
int WriteBinHex(MessageWriter& writer, std::string_view path, const AttachmentDescription& description,
                bool isText, uint32_t dataLength) {
  const std::string name = AttachmentFileName(path);
  std::string head =
      TypeNameLine(sendstr::kTypeParamFormat, S(sendstr::kApplication), S(sendstr::kMacBinHex40), name) + kCrLf;
  head += DispositionLine(name) + ExtendedNameParameter(name) + kCrLf;
  head += "\r\n\r\n";
  if (writer.PutData(head) < 0) return -1;
  File file = OpenForReading(path);
  if (!file) {
    ErrorDialog(sendstr::kBinHexFileError, std::string(path));
    return -1;
  }
  BinHexEncoder encoder;
  std::string out;
  encoder.Start({name, description.macType, description.macCreator, dataLength, isText}, out);
  std::string block(kReadBlock, '\0');
  for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file.get())) > 0;) {
    encoder.Encode(std::string_view(block.data(), got), out);
    if (writer.PutData(out) < 0) return -1;
    // Start's output leaves with the first block. For an empty file the loop does not run, and it
    // goes out together with what Finish adds.
    out.clear();
    ProgressStep(static_cast<int64_t>(got));
  }
  // Checked before Finish, so that a file read in part is not closed off as a complete one.
  if (std::ferror(file.get())) {
    ErrorDialog(sendstr::kBinHexFileError, std::string(path));
    return -1;
  }
  encoder.Finish(out);
  return writer.PutData(out) < 0 ? -1 : 1;
}

}  // namespace tessel
