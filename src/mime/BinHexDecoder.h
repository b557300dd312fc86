// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessel {

/// The BinHex 4.0 CRC: CCITT polynomial 0x1021, initial value 0, bits taken most significant first,
/// closed with two zero bytes.
class BinHexCrc {
 public:
  /// Feeds one byte.
  void Add(uint8_t byte);
  /// Feeds a run of bytes.
  void Add(std::string_view bytes);
  /// The CRC of the bytes fed so far, closed with two zero bytes (the value the format stores).
  uint16_t Value() const;
  /// Starts again from 0.
  void Reset() { crc_ = 0; }

 private:
  uint16_t crc_ = 0;
};

/// A four-byte Macintosh type or creator code.
using MacCode = std::array<char, 4>;

/// The header of a BinHex 4.0 file, after its CRC has been checked.
struct BinHexHeader {
  std::string name;          ///< the file name as the sender gave it (not yet made safe)
  MacCode type{};
  MacCode creator{};
  uint16_t flags = 0;
  uint32_t dataLength = 0;
  uint32_t resourceLength = 0;

  /// True for Macintosh type "TEXT": its CR line ends are stored as CR LF.
  bool IsText() const;
};

/// Why a BinHex block failed.
enum class BinHexError {
  None,
  PrematureEnd,       ///< ":" before the end of the data
  IllegalCharacter,   ///< a character outside the BinHex alphabet
  Crc,                ///< the header's or a fork's CRC did not match
  WriteFailed,        ///< the listener could not store the bytes (already reported)
};

/// Decodes the characters of one BinHex 4.0 block, those that follow the opening ":". It undoes the
/// six-bit encoding and the run-length encoding, checks the CRCs and hands the header and the bytes of the
/// fork that is kept to a listener. Incremental: the characters may come in pieces of any size.
class BinHexDecoder {
 public:
  /// Receives what the block holds.
  class Listener {
   public:
    virtual ~Listener() = default;
    /// The header was read and its CRC matched. False abandons the block (no file could be made for it).
    virtual bool OnHeader(const BinHexHeader& header) = 0;
    /// Bytes of the kept fork, CR already turned into CR LF for "TEXT" files. False when they could not be
    /// stored; the block then fails.
    virtual bool OnData(std::string_view bytes) = 0;
  };

  /// Where the block stands.
  enum class Status {
    Decoding,    ///< more characters are wanted
    Succeeded,   ///< every CRC that is checked matched; the rest of the block up to ":" is not needed
    Failed,      ///< see error()
    Abandoned,   ///< the listener refused the header
  };

  /// Resets for a new block.
  void Start();
  /// Feeds characters (line ends are skipped). Returns how many were used: once the status is no longer
  /// Decoding the rest is left to the caller, who looks in it for the closing ":".
  std::size_t Feed(std::string_view text, Listener& listener);

  Status status() const { return status_; }
  BinHexError error() const { return error_; }
  /// The character that was not in the alphabet, for the IllegalCharacter warning.
  char illegalCharacter() const { return illegal_; }
  /// The header once it has been read.
  const BinHexHeader& header() const { return header_; }

 private:
  enum class Stage { NameLength, Name, Version, Header, DataFork, DataCrc, ResourceFork, ResourceCrc, Done };

  void AddSixBits(uint8_t value, Listener& listener);
  void AddRunByte(uint8_t byte, Listener& listener);
  void AddByte(uint8_t byte, Listener& listener);
  void EndHeader(Listener& listener);
  void EndFork(Listener& listener);
  void Fail(BinHexError error);
  bool Emit(Listener& listener);

  Status status_ = Status::Decoding;
  BinHexError error_ = BinHexError::None;
  char illegal_ = 0;

  // Six-bit groups.
  int groupPosition_ = 0;
  uint8_t partial_ = 0;
  // Run-length encoding.
  bool runMarker_ = false;
  uint8_t lastByte_ = 0;

  Stage stage_ = Stage::NameLength;
  uint32_t remaining_ = 0;      // bytes left in the current stage
  BinHexCrc crc_;
  uint16_t storedCrc_ = 0;
  std::string headerBytes_;     // the 20 bytes after the version byte
  BinHexHeader header_;
  bool keepResource_ = false;   // the data fork was empty: the resource fork is the file
  std::string pending_;         // fork bytes not yet handed to the listener
};

}  // namespace tessel
