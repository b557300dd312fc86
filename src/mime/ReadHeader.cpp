// SPDX-License-Identifier: MIT
// Reading a header (RFC 822 section 3): every line is stored as read, with its encoded words decoded
// (RFC 1522); the fields the reader needs are interpreted from their unfolded text.
#include <array>

#include "mime/EncodedWord.h"
#include "mime/MimeStrings.h"
#include "mime/ReaderCore.h"
#include "mime/Rfc822Tokenizer.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"
#include "store/Address.h"

namespace tessel {

namespace {

// Of a longer field only this much is interpreted; all of it is stored.
constexpr std::size_t kFieldTextLimit = 8192;

enum class FieldName {
  ContentType,
  ContentTransferEncoding,
  ContentDisposition,
  Status,
  MimeVersion,
  Received,
  MessageId,
  Subject,
  From,
  Other,
};

constexpr std::array<int, 9> kFieldNameIds = {
    mime_string::ContentType, mime_string::ContentTransferEncoding, mime_string::ContentDisposition,
    mime_string::Status,      mime_string::MimeVersion,             mime_string::Received,
    mime_string::MessageId,   mime_string::Subject,                 mime_string::From,
};

// The first five are MIME fields: a part header made only of them is not stored.
constexpr int kMimeFieldCount = 5;

std::string Cut(std::string_view text, std::size_t limit) { return std::string(text.substr(0, limit)); }

FieldName NameOf(std::string_view name) {
  for (std::size_t i = 0; i < kFieldNameIds.size(); ++i)
    if (EqualNoCase(name, LoadString(kFieldNameIds[i]))) return static_cast<FieldName>(i);
  return FieldName::Other;
}

// The value of a field without its comments, words joined by single blanks (for Mime-Version).
std::string WordsOf(std::string_view value) {
  Rfc822Tokenizer tokens(value, false);
  std::string words;
  for (Token token = tokens.NextWord(); token.kind != TokenKind::End; token = tokens.NextWord()) words += token.text;
  return words;
}

class HeaderValueParser final : public MimeValueParser {
 public:
  HeaderValueParser(HeaderState& state, bool disposition) : state_(state), disposition_(disposition) {}

 protected:
  void OnType(std::string_view type, std::string_view subtype) override {
    if (disposition_) {
      state_.SetParameter(kDispositionParameter, Cut(TrimWhiteSpace(type), kHeaderTextLimit));
      return;
    }
    state_.contentType = Cut(TrimWhiteSpace(type), kHeaderTextLimit);
    if (subtype.empty()) return;
    state_.contentSubtype = Cut(TrimWhiteSpace(subtype), kHeaderTextLimit);
    state_.partial = EqualNoCase(state_.contentSubtype, "partial");
    state_.richtext = EqualNoCase(state_.contentSubtype, "richtext");
  }
  void OnParameter(std::string_view name, std::string_view value) override {
    // A section of an RFC 2231 value keeps its blanks: they belong to the value its sections make together.
    const bool section = name.find('*') != std::string_view::npos;
    state_.SetParameter(TrimWhiteSpace(name), section ? value : TrimWhiteSpace(value));
  }

 private:
  HeaderState& state_;
  bool disposition_;
};

/// Field::start when it was not looked up.
constexpr FilePos kNoFieldStart = -1;

// Only a Content-Transfer-Encoding field is ever cut at its start, and looking the position up costs a system
// call: fields whose name begins with another letter go without it.
bool MayBeCutByStart(std::string_view firstLine) {
  const std::string_view name = LoadString(mime_string::ContentTransferEncoding);
  return !firstLine.empty() && !name.empty() && EqualNoCase(firstLine.substr(0, 1), name.substr(0, 1));
}

// One header field while its lines are read.
struct Field {
  FilePos start = 0;
  std::string text;  // name, colon and the unfolded value (line ends removed), up to kFieldTextLimit
  bool open = false;

  void Append(std::string_view line) {
    const auto end = line.find_first_of("\r\n");
    const std::string_view content = end == std::string_view::npos ? line : line.substr(0, end);
    if (text.size() < kFieldTextLimit) text.append(content.substr(0, kFieldTextLimit - text.size()));
  }
};

}  // namespace

class HeaderFieldReader {
 public:
  HeaderFieldReader(MimeReader::Impl& reader, HeaderState& state) : reader_(reader), state_(state) {}

  // Interprets the field just ended; false on a write error.
  bool Finish(Field& field) {
    if (!field.open) return true;
    field.open = false;
    std::string_view text = field.text;
    std::size_t nameEnd = 0;
    while (nameEnd < text.size() && text[nameEnd] != ':' && text[nameEnd] != ' ' && text[nameEnd] != '\t') ++nameEnd;
    const FieldName name = NameOf(text.substr(0, nameEnd));
    if (static_cast<int>(name) >= kMimeFieldCount) state_.onlyMimeFields = false;
    std::size_t colon = nameEnd;
    while (colon < text.size() && IsBlank(text[colon])) ++colon;
    if (nameEnd == 0 || colon >= text.size() || text[colon] != ':') {
      state_.onlyMimeFields = false;
      return true;
    }
    return Interpret(name, text.substr(colon + 1), field.start);
  }

  // A Content-Transfer-Encoding field that was kept because the header might not be MIME 1.0.
  FilePos deferredStart = -1;
  FilePos deferredEnd = -1;

 private:
  bool Interpret(FieldName name, std::string_view value, FilePos start) {
    switch (name) {
      case FieldName::ContentType:
      case FieldName::ContentDisposition: {
        HeaderValueParser parser(state_, name == FieldName::ContentDisposition);
        if (!parser.Parse(value, name == FieldName::ContentType)) state_.onlyMimeFields = false;
        return true;
      }
      case FieldName::ContentTransferEncoding:
        state_.transferEncoding = Cut(TrimWhiteSpace(value), kHeaderTextLimit);
        return DropEncodingField(start);
      case FieldName::MimeVersion:
        if (WordsOf(value) == "1.0") state_.mime10 = true;
        return true;
      case FieldName::Status:
        state_.status = Cut(TrimWhiteSpace(value), kHeaderTextLimit);
        return true;
      case FieldName::Subject:
        state_.subject = Cut(TrimWhiteSpace(value), kHeaderTextLimit);
        state_.subjectShown = Cut(TrimWhiteSpace(value), kShownTextLimit);
        return true;
      case FieldName::Received:
        if (state_.receivedDate.empty()) {
          const auto comma = value.find(',');
          if (comma != std::string_view::npos)
            state_.receivedDate = Cut(TrimWhiteSpace(value.substr(comma + 1)), kHeaderTextLimit);
        }
        return true;
      case FieldName::MessageId:
        state_.messageId = Cut(TrimWhiteSpace(value), kMessageIdLimit);
        return true;
      case FieldName::From:
        state_.fromShown = Cut(ExtractDisplayName(TrimWhiteSpace(value)), kShownTextLimit);
        state_.from = Cut(state_.fromShown, kHeaderTextLimit);
        return true;
      case FieldName::Other:
        break;
    }
    return true;
  }

  // The stored body of a base64 or quoted-printable part is decoded, so its encoding field must go. A
  // message header learns only at its end whether it is MIME 1.0 (Mime-Version may come later); until then
  // the field is kept and remembered.
  bool DropEncodingField(FilePos start) {
    if (reader_.options().noDecoding || !MakeTransferDecoder(state_.transferEncoding)) {
      deferredStart = deferredEnd = -1;
      return true;
    }
    if (state_.mime10) {
      deferredStart = deferredEnd = -1;
      return reader_.TruncateTo(start);
    }
    deferredStart = start;
    deferredEnd = reader_.Position();
    return true;
  }

  MimeReader::Impl& reader_;
  HeaderState& state_;
};

HeaderResult MimeReader::Impl::ReadHeader(HeaderState& state, bool messageHeader) {
  if (!SettleLineEnd()) return HeaderResult::Error;
  state.headerStart = state.headerEnd = Position();
  HeaderFieldReader fields(*this, state);
  Field field;
  auto finishHeader = [&](HeaderResult result) {
    if (!fields.Finish(field)) return HeaderResult::Error;
    if (fields.deferredStart >= 0 && state.mime10 && !MoveBack(fields.deferredEnd, fields.deferredStart))
      return HeaderResult::Error;
    if (result == HeaderResult::Ended && !Write("\r\n")) return HeaderResult::Error;
    state.headerEnd = Position();
    return writeFailed_ ? HeaderResult::Error : result;
  };
  for (;;) {
    const int n = NextLine();
    if (n < 0) return HeaderResult::Error;
    if (n == 0) return finishHeader(HeaderResult::EndOfData);
    const std::string_view raw = Line();
    const std::string line = DecodeEncodedWords(raw);
    if (AtLineStart()) {
      if (IsEmptyHeaderLine(raw)) return finishHeader(HeaderResult::Ended);
      if (messageHeader) ScanIdentity(raw);
      if (raw.front() != ' ' && raw.front() != '\t') {
        if (!fields.Finish(field)) return HeaderResult::Error;
        field.text.clear();
        field.start = MayBeCutByStart(line) ? Position() : kNoFieldStart;
        field.open = true;
      }
    }
    if (!field.open) {
      field.start = Position();
      field.open = true;
    }
    field.Append(line);
    if (!Write(line)) return HeaderResult::Error;
  }
}

}  // namespace tessel
