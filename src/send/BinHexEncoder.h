// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mime/BinHexDecoder.h"

namespace tessel {

/// What the BinHex header says about the file.
struct BinHexFileInfo {
  std::string name;        ///< the file name without its directory (at most 63 bytes are kept)
  std::string macType;     ///< 4 bytes; shorter is padded with zero bytes
  std::string macCreator;  ///< 4 bytes; likewise
  uint32_t dataLength = 0; ///< length of the data fork as it will be written
  bool text = false;       ///< CR LF and bare LF are written as CR
};

/// A BinHex 4.0 stream (without run-length compression) as an incremental filter: `Start` writes the
/// leading text and the header, `Encode` the data fork, `Finish` the checksums, the empty resource fork and
/// the closing ":".
class BinHexEncoder {
 public:
  void Start(const BinHexFileInfo& info, std::string& out);
  void Encode(std::string_view data, std::string& out);
  void Finish(std::string& out);

 private:
  /// A byte of header or fork: added to the checksum, then written.
  void Checked(unsigned char byte, std::string& out);
  void WriteCrc(std::string& out);
  /// A byte of the stream after checksumming: the marker 0x90 is written as 0x90 0x00.
  void Stream(unsigned char byte, std::string& out);
  void Pack(unsigned char byte, std::string& out);
  void Char(unsigned value, std::string& out);

  BinHexCrc crc_;
  bool text_ = false;
  bool afterCr_ = false;
  unsigned bits_ = 0;
  int bitCount_ = 0;
  int column_ = 0;
};

}  // namespace tessel
