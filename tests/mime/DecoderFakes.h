// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "mime/DecoderOutput.h"
#include "mime/TransferDecoder.h"

namespace tessel::test {

/// The chunk sizes every codec runs at: whatever the pieces, the same bytes must come out.
inline const std::vector<std::size_t> kChunkSizes = {4096, 16, 1};

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(TESSEL_TEST_DATA) + "/decoders/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The pieces of `text` at most `chunk` bytes long.
inline std::vector<std::string_view> Chunks(std::string_view text, std::size_t chunk) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < text.size(); at += chunk) pieces.push_back(text.substr(at, chunk));
  return pieces;
}

/// What a transfer decoder made of a whole input fed in chunks, decoding in place as the reader may.
struct Decoded {
  std::string bytes;
  int errors = 0;
};

inline Decoded DecodeInChunks(TransferDecoder& decoder, std::string_view input, std::size_t chunk) {
  Decoded result;
  decoder.Start();
  for (std::string_view piece : Chunks(input, chunk)) {
    std::string buffer(piece);
    const DecodeResult step = decoder.Decode(buffer.data(), buffer.size(), buffer.data());
    result.bytes.append(buffer.data(), step.length);
    result.errors += step.errors;
  }
  result.errors += decoder.Finish();
  return result;
}

/// A decoder output that keeps the message and the attachment files in memory.
class FakeDecoderOutput : public DecoderOutput {
 public:
  struct File {
    std::string name;
    std::string bytes;
    bool closed = false;
    bool removed = false;
  };

  std::string message;
  std::vector<File> files;
  std::vector<std::string> warnings;
  int decodeErrors = 0;
  int pushes = 0;
  int pops = 0;
  MappingTable mappings;
  bool refuseFiles = false;       ///< OpenAttachment fails
  std::size_t failWritesAfter = SIZE_MAX;  ///< attachment bytes accepted before writes fail

  /// The files that were kept (closed and not removed).
  std::vector<File> KeptFiles() const {
    std::vector<File> kept;
    for (const File& file : files)
      if (file.closed && !file.removed) kept.push_back(file);
    return kept;
  }

  int64_t MessagePosition() override { return static_cast<int64_t>(message.size()); }
  bool WriteMessage(std::string_view bytes) override {
    message += bytes;
    return true;
  }
  bool TruncateMessage(int64_t position) override {
    if (position < 0 || static_cast<std::size_t>(position) > message.size()) return false;
    message.resize(static_cast<std::size_t>(position));
    return true;
  }
  bool OpenAttachment(std::string_view proposedName) override {
    if (refuseFiles) return false;
    files.push_back({std::string(proposedName), {}, false, false});
    return true;
  }
  std::string AttachmentPath() override { return "/att/" + (files.empty() ? std::string() : files.back().name); }
  bool WriteAttachment(std::string_view bytes) override {
    if (files.empty() || files.back().closed) return false;
    written_ += bytes.size();
    if (written_ > failWritesAfter) return false;
    files.back().bytes += bytes;
    return true;
  }
  bool CloseAttachment() override {
    if (files.empty()) return false;
    files.back().closed = true;
    return true;
  }
  void RemoveAttachment() override {
    if (files.empty()) return;
    files.back().closed = true;
    files.back().removed = true;
  }
  bool WriteAttachmentLine() override {
    message += "Attachment Converted: " + AttachmentPath() + "\r\n";
    return true;
  }
  void ProgressPush(std::string_view, int64_t) override { ++pushes; }
  void ProgressAdvance(int64_t) override {}
  void ProgressPop() override { ++pops; }
  void Warn(std::string_view text) override { warnings.emplace_back(text); }
  void AddDecodeErrors(int count) override { decodeErrors += count; }
  MappingTable Mappings() override { return mappings; }

 private:
  std::size_t written_ = 0;
};

}  // namespace tessel::test
