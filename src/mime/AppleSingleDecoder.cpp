// SPDX-License-Identifier: MIT
#include "mime/AppleSingleDecoder.h"

#include <algorithm>

namespace tessel {
namespace {

// Magic number, version, filler and the entry count (RFC 1740 appendix A); the count is not trusted, the
// descriptors end where the first entry's data begins.
constexpr uint64_t kHeaderBytes = 26;
// Three big-endian 32-bit numbers: entry id, offset and length.
constexpr std::size_t kDescriptorBytes = 12;
constexpr std::size_t kFinderCodeBytes = 8;
// Real names are at most 255 bytes long on every system that writes AppleSingle.
constexpr std::size_t kNameLimit = 255;

// The caller makes sure that four bytes stand at `at`. The cast keeps bytes from 0x80 up from
// being sign-extended.
uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// Start 50 and length 10 cover offsets 50 to 59; length 0 covers none. The first test keeps the
// unsigned subtraction from wrapping.
bool Inside(uint64_t offset, uint64_t start, uint64_t length) {
  return offset >= start && offset - start < length;
}

}  // namespace

void AppleSingleDecoder::Start() { *this = AppleSingleDecoder(); }

uint64_t AppleSingleDecoder::DescriptorsEnd() const { return firstEntryOffset_; }

// All state lives in members, so the stream may be split anywhere between calls. The data fork's
// bytes of one call are collected and passed on together.
void AppleSingleDecoder::Feed(std::string_view bytes, Listener& listener) {
  std::string data;
  for (char c : bytes) {
    const uint64_t offset = offset_++;
    if (offset < kHeaderBytes) continue;
    // Two descriptors fill offsets 26 to 49; if the lowest entry offset is 50, byte 50 ends them
    // and is itself tested against the entries below.
    if (!descriptorsDone_ && offset >= DescriptorsEnd()) descriptorsDone_ = true;
    if (!descriptorsDone_) {
      TakeDescriptorByte(static_cast<uint8_t>(c));
      continue;
    }
    if (realName_ && Inside(offset, realName_->offset, realName_->length) && info_.name.size() < kNameLimit) {
      info_.name += c;
    }
    if (finderInfo_ && Inside(offset, finderInfo_->offset, std::min<uint64_t>(finderInfo_->length, kFinderCodeBytes))) {
      const uint64_t at = offset - finderInfo_->offset;
      if (at < info_.type.size()) {
        info_.type[at] = c;
      } else {
        info_.creator[at - info_.type.size()] = c;
      }
      // An entry shorter than eight bytes never gets here, so half-read codes are not reported as
      // present.
      if (at + 1 == kFinderCodeBytes) info_.haveFinderInfo = true;
    }
    if (dataFork_ && Inside(offset, dataFork_->offset, dataFork_->length)) {
      if (!reachedData_) {
        reachedData_ = true;
        info_.dataLength = dataFork_->length;
        // The listener sees only what came earlier in the stream; a name stored after the data
        // fork reaches info() but not this call.
        dataTaken_ = listener.OnDataFork(info_);
      }
      if (dataTaken_) data += c;
    }
  }
  if (!data.empty() && !listener.OnData(data)) dataTaken_ = false;
}

void AppleSingleDecoder::TakeDescriptorByte(uint8_t byte) {
  descriptor_ += static_cast<char>(byte);
  if (descriptor_.size() < kDescriptorBytes) return;
  const uint32_t id = BigEndian32(descriptor_, 0);
  const Entry entry{BigEndian32(descriptor_, 4), BigEndian32(descriptor_, 8)};
  descriptor_.clear();
  // Entries of every id count, including those not kept, because any entry's data may come first.
  firstEntryOffset_ = std::min<uint64_t>(firstEntryOffset_, entry.offset);
  auto keep = [&](std::optional<Entry>& slot) {
    // The first descriptor of an id wins; later duplicates are ignored.
    if (!slot) slot = entry;
  };
  if (id == kDataForkId) keep(dataFork_);
  if (id == kRealNameId) keep(realName_);
  if (id == kFinderInfoId) keep(finderInfo_);
}

}  // namespace tessel
