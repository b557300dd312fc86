// SPDX-License-Identifier: MIT
#include "mime/BinHexDecoder.h"

#include <cstring>

namespace tessel {
namespace {

constexpr int8_t kNotInAlphabet = -1;
constexpr uint8_t kRunMarker = 0x90;
// The header after the name and version byte: type, creator, flags, data length, resource length, then the CRC.
constexpr std::size_t kTypeOffset = 0;
constexpr std::size_t kCreatorOffset = 4;
constexpr std::size_t kFlagsOffset = 8;
constexpr std::size_t kDataLengthOffset = 10;
constexpr std::size_t kResourceLengthOffset = 14;
// The fields take 4 + 4 + 2 + 4 + 4 = 18 bytes; the header's stored CRC sits right behind them, at
// offset 18.
constexpr std::size_t kHeaderFieldBytes = 18;
constexpr std::size_t kCrcBytes = 2;
constexpr std::size_t kFlushSize = 4096;

// A character's place in the string is its six-bit value, so '!' gives 0 and 'r' gives 63.
constexpr std::array<int8_t, 256> MakeAlphabet() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = kNotInAlphabet;
  constexpr char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kAlphabet = MakeAlphabet();

// Each char goes through uint8_t first, since a signed char of 0x80 or more would smear its sign
// over the higher bytes.
uint32_t BigEndian32(const char* p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(p[3]));
}

uint16_t BigEndian16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
}

// Message bits enter at the low end, and the polynomial is applied when a 1 leaves at the top, so
// a bit acts on the result only after 16 further shifts.
uint16_t CrcStep(uint16_t crc, uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    const bool carry = (crc & 0x8000) != 0;
    crc = static_cast<uint16_t>(crc << 1 | ((byte >> bit) & 1));
    if (carry) crc ^= 0x1021;
  }
  return crc;
}

}  // namespace

void BinHexCrc::Add(uint8_t byte) { crc_ = CrcStep(crc_, byte); }

void BinHexCrc::Add(std::string_view bytes) {
  for (char c : bytes) Add(static_cast<uint8_t>(c));
}

// The two zero bytes push the last 16 message bits through the register. They go into a copy, so
// feeding can continue afterwards. A single byte 0x01 leaves crc_ at 1 and gives 0x1021 here.
uint16_t BinHexCrc::Value() const { return CrcStep(CrcStep(crc_, 0), 0); }

bool BinHexHeader::IsText() const { return std::memcmp(type.data(), "TEXT", type.size()) == 0; }

void BinHexDecoder::Start() { *this = BinHexDecoder(); }

std::size_t BinHexDecoder::Feed(std::string_view text, Listener& listener) {
  std::size_t used = 0;
  while (used < text.size() && status_ == Status::Decoding) {
    const char c = text[used];
    if (c == '\r' || c == '\n') {
      ++used;
      continue;
    }
    if (c == ':') {
      // Left for the caller: it closes the block.
      Fail(BinHexError::PrematureEnd);
      break;
    }
    ++used;
    const int8_t value = kAlphabet[static_cast<uint8_t>(c)];
    if (value == kNotInAlphabet) {
      illegal_ = c;
      Fail(BinHexError::IllegalCharacter);
      break;
    }
    AddSixBits(static_cast<uint8_t>(value), listener);
  }
  // Hands over what is buffered before returning, so the listener can receive fork bytes whose CRC
  // has not been read yet and may still fail. A refused write here turns the status to Failed
  // although the characters were used.
  if (status_ == Status::Decoding || status_ == Status::Succeeded) Emit(listener);
  return used;
}

// Four values make three bytes, the first value none by itself. Values 36 and 0 give 36 << 2 | 0
// >> 4 = 0x90. The position survives between calls, so a group may be split by a line end or a
// Feed boundary.
void BinHexDecoder::AddSixBits(uint8_t value, Listener& listener) {
  switch (groupPosition_) {
    case 0:
      partial_ = static_cast<uint8_t>(value << 2);
      break;
    case 1:
      AddRunByte(static_cast<uint8_t>(partial_ | value >> 4), listener);
      partial_ = static_cast<uint8_t>(value << 4);
      break;
    case 2:
      AddRunByte(static_cast<uint8_t>(partial_ | value >> 2), listener);
      partial_ = static_cast<uint8_t>(value << 6);
      break;
    default:
      AddRunByte(static_cast<uint8_t>(partial_ | value), listener);
      break;
  }
  groupPosition_ = (groupPosition_ + 1) % 4;
}

// 0x90 n repeats the byte before it so that it occurs n times in all; 0x90 0 is a 0x90 itself.
void BinHexDecoder::AddRunByte(uint8_t byte, Listener& listener) {
  if (runMarker_) {
    runMarker_ = false;
    if (byte == 0) {
      AddByte(kRunMarker, listener);
      // A run may repeat an escaped marker: 90 00 90 03 yields three 0x90 bytes.
      lastByte_ = kRunMarker;
      return;
    }
    // Starts at 1 because the byte itself was already added: 41 90 03 adds two more 0x41. The
    // copies pass through AddByte singly, so a run may cross from one stage into the next, and it
    // stops once the block ends.
    for (int i = 1; i < byte && status_ == Status::Decoding; ++i) AddByte(lastByte_, listener);
    return;
  }
  if (byte == kRunMarker) {
    runMarker_ = true;
    return;
  }
  AddByte(byte, listener);
  lastByte_ = byte;
}

void BinHexDecoder::AddByte(uint8_t byte, Listener& listener) {
  if (status_ != Status::Decoding) return;
  switch (stage_) {
    case Stage::NameLength:
      crc_.Add(byte);
      remaining_ = byte;
      // An empty name must skip its stage, where --remaining_ would wrap below zero.
      stage_ = remaining_ == 0 ? Stage::Version : Stage::Name;
      break;
    case Stage::Name:
      crc_.Add(byte);
      header_.name += static_cast<char>(byte);
      if (--remaining_ == 0) stage_ = Stage::Version;
      break;
    case Stage::Version:
      crc_.Add(byte);
      stage_ = Stage::Header;
      break;
    case Stage::Header:
      // The stored CRC bytes stay out of the sum, as Value() supplies zeros in their place.
      if (headerBytes_.size() < kHeaderFieldBytes) crc_.Add(byte);
      headerBytes_ += static_cast<char>(byte);
      if (headerBytes_.size() == kHeaderFieldBytes + kCrcBytes) EndHeader(listener);
      break;
    case Stage::DataFork:
    case Stage::ResourceFork:
      crc_.Add(byte);
      if ((stage_ == Stage::DataFork) != keepResource_) {
        if (byte == '\r' && header_.IsText() && stage_ == Stage::DataFork) {
          // remaining_ counts stored bytes, so a text file can come out longer than dataLength.
          pending_ += "\r\n";
        } else {
          pending_ += static_cast<char>(byte);
        }
        if (pending_.size() >= kFlushSize && !Emit(listener)) return;
      }
      if (--remaining_ == 0) stage_ = stage_ == Stage::DataFork ? Stage::DataCrc : Stage::ResourceCrc;
      break;
    case Stage::DataCrc:
    case Stage::ResourceCrc:
      storedCrc_ = static_cast<uint16_t>(storedCrc_ << 8 | byte);
      // Here remaining_ counts up, which relies on each way into a CRC stage leaving it at 0.
      if (++remaining_ == kCrcBytes) EndFork(listener);
      break;
    case Stage::Done:
      break;
  }
}

void BinHexDecoder::EndHeader(Listener& listener) {
  const char* p = headerBytes_.data();
  std::memcpy(header_.type.data(), p + kTypeOffset, header_.type.size());
  std::memcpy(header_.creator.data(), p + kCreatorOffset, header_.creator.size());
  header_.flags = BigEndian16(p + kFlagsOffset);
  header_.dataLength = BigEndian32(p + kDataLengthOffset);
  header_.resourceLength = BigEndian32(p + kResourceLengthOffset);
  if (BigEndian16(p + kHeaderFieldBytes) != crc_.Value()) {
    Fail(BinHexError::Crc);
    return;
  }
  if (!listener.OnHeader(header_)) {
    status_ = Status::Abandoned;
    return;
  }
  // Each fork has its own CRC, which starts from 0.
  crc_.Reset();
  keepResource_ = header_.dataLength == 0;
  remaining_ = header_.dataLength;
  // An empty fork still has its CRC bytes, which must be read and must be 0.
  stage_ = remaining_ == 0 ? Stage::DataCrc : Stage::DataFork;
}

void BinHexDecoder::EndFork(Listener& listener) {
  if (storedCrc_ != crc_.Value()) {
    Fail(BinHexError::Crc);
    return;
  }
  // Flushed before success is declared, so a failed write leaves the status Failed.
  if (!Emit(listener)) return;
  if (stage_ == Stage::ResourceCrc || !keepResource_) {
    // With a data fork the resource fork that follows is not needed.
    stage_ = Stage::Done;
    status_ = Status::Succeeded;
    return;
  }
  crc_.Reset();
  storedCrc_ = 0;
  remaining_ = header_.resourceLength;
  stage_ = remaining_ == 0 ? Stage::ResourceCrc : Stage::ResourceFork;
}

void BinHexDecoder::Fail(BinHexError error) {
  status_ = Status::Failed;
  error_ = error;
  // Drops the buffered bytes so that none reach the listener after a failure.
  pending_.clear();
}

bool BinHexDecoder::Emit(Listener& listener) {
  if (pending_.empty()) return true;
  // The view points into pending_, which is cleared next, so a listener must copy what it wants to
  // keep.
  const bool stored = listener.OnData(pending_);
  pending_.clear();
  if (!stored) Fail(BinHexError::WriteFailed);
  return stored;
}

}  // namespace tessel
