// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mime/BinHexDecoder.h"

namespace tessel {

/// What an AppleSingle stream says of its file when its data fork begins.
struct AppleSingleInfo {
  std::string name;          ///< the Real Name entry as the sender gave it (not yet made safe); may be empty
  MacCode type{};            ///< from the Finder Info entry, zero when it has not been seen
  MacCode creator{};
  bool haveFinderInfo = false;
  uint32_t dataLength = 0;
};

/// Reads an AppleSingle stream (the application/applefile body, after its transfer decoding): the header and
/// the entry descriptors, the Real Name and the Finder Info, and hands the data fork's bytes to a listener.
/// Bytes outside the data fork go nowhere. Offsets and lengths from the stream are never trusted: an entry
/// that lies past the end or inside the descriptors is simply never reached.
class AppleSingleDecoder {
 public:
  /// Receives the data fork.
  class Listener {
   public:
    virtual ~Listener() = default;
    /// The data fork begins; false when no file could be made for it (its bytes are then dropped).
    virtual bool OnDataFork(const AppleSingleInfo& info) = 0;
    /// Bytes of the data fork; false on a write error (the rest is dropped).
    virtual bool OnData(std::string_view bytes) = 0;
  };

  /// Entry ids used here.
  static constexpr uint32_t kDataForkId = 1;
  static constexpr uint32_t kRealNameId = 3;
  static constexpr uint32_t kFinderInfoId = 9;

  /// Resets for a new stream.
  void Start();
  /// Feeds the next bytes of the stream.
  void Feed(std::string_view bytes, Listener& listener);

  /// What has been learnt so far (name, Finder Info).
  const AppleSingleInfo& info() const { return info_; }
  /// True once the data fork's offset was reached (whether or not the listener took it).
  bool reachedDataFork() const { return reachedData_; }

 private:
  struct Entry {
    uint32_t offset = 0;
    uint32_t length = 0;
  };

  void TakeDescriptorByte(uint8_t byte);
  uint64_t DescriptorsEnd() const;

  uint64_t offset_ = 0;                 // stream offset of the next byte
  std::string descriptor_;              // bytes of the descriptor being read
  bool descriptorsDone_ = false;
  std::optional<Entry> realName_, finderInfo_, dataFork_;
  uint64_t firstEntryOffset_ = UINT64_MAX;  // the lowest offset of any entry: the descriptors end there
  AppleSingleInfo info_;
  bool reachedData_ = false;
  bool dataTaken_ = false;              // the listener accepted the data fork
};

}  // namespace tessel
