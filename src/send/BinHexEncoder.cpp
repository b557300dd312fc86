// SPDX-License-Identifier: MIT
#include "send/BinHexEncoder.h"

#include "mime/Charset.h"
#include "send/SendStrings.h"
#include "settings/StringTable.h"
#include "settings/Utf8Text.h"

namespace tessel {
namespace {

constexpr char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr unsigned char kRunMarker = 0x90;
constexpr int kCharsPerLine = 64;
constexpr std::size_t kMaxNameLength = 63;
constexpr std::size_t kMacFieldSize = 4;

}  // namespace

void BinHexEncoder::Start(const BinHexFileInfo& info, std::string& out) {
  out.append(LoadString(sendstr::kBinHexIntro));
  // The ":" of the leading text is the first character of the first line.
  column_ = 1;
  text_ = info.text;
  afterCr_ = false;
  crc_.Reset();
  std::string_view name = std::string_view(info.name).substr(0, kMaxNameLength);
  // A UTF-8 name is cut before a character the limit falls inside, so the reader gets whole characters.
  if (name.size() < info.name.size() && IsUtf8Text(info.name)) name.remove_suffix(Utf8CutLength(name));
  Checked(static_cast<unsigned char>(name.size()), out);
  for (char c : name) Checked(static_cast<unsigned char>(c), out);
  Checked(0, out);  // version
  for (const std::string* field : {&info.macType, &info.macCreator})
    for (std::size_t i = 0; i < kMacFieldSize; ++i)
      Checked(i < field->size() ? static_cast<unsigned char>((*field)[i]) : 0, out);
  Checked(0, out);  // flags
  Checked(0, out);
  for (int shift = 24; shift >= 0; shift -= 8) Checked(static_cast<unsigned char>(info.dataLength >> shift), out);
  for (int i = 0; i < 4; ++i) Checked(0, out);  // resource fork length
  WriteCrc(out);
}

void BinHexEncoder::Encode(std::string_view data, std::string& out) {
  for (char c : data) {
    auto byte = static_cast<unsigned char>(c);
    if (text_) {
      // Mac text ends its lines with CR alone.
      const bool dropped = byte == '\n' && afterCr_;
      afterCr_ = byte == '\r';
      if (dropped) continue;
      if (byte == '\n') byte = '\r';
    }
    Checked(byte, out);
  }
}

void BinHexEncoder::Finish(std::string& out) {
  WriteCrc(out);  // data fork
  WriteCrc(out);  // the empty resource fork
  // Pending bits are completed with a whole zero byte, as the stream has always ended.
  if (bitCount_ > 0) Pack(0, out);
  bits_ = 0;
  bitCount_ = 0;
  out.append(":\r\n");
}

void BinHexEncoder::Checked(unsigned char byte, std::string& out) {
  crc_.Add(byte);
  Stream(byte, out);
}

void BinHexEncoder::WriteCrc(std::string& out) {
  const uint16_t value = crc_.Value();
  Stream(static_cast<unsigned char>(value >> 8), out);
  Stream(static_cast<unsigned char>(value & 0xFF), out);
  crc_.Reset();
}

void BinHexEncoder::Stream(unsigned char byte, std::string& out) {
  Pack(byte, out);
  if (byte == kRunMarker) Pack(0, out);
}

void BinHexEncoder::Pack(unsigned char byte, std::string& out) {
  bits_ = (bits_ << 8) | byte;
  bitCount_ += 8;
  while (bitCount_ >= 6) {
    bitCount_ -= 6;
    Char(bits_ >> bitCount_, out);
  }
  bits_ &= (1u << bitCount_) - 1;
}

void BinHexEncoder::Char(unsigned value, std::string& out) {
  out.push_back(kAlphabet[value & 0x3F]);
  // The line ends right after its 64th character, even when the closing ":" is all that follows.
  if (++column_ == kCharsPerLine) {
    out.append("\r\n");
    column_ = 0;
  }
}

}  // namespace tessel
