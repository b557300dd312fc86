// SPDX-License-Identifier: MIT
#pragma once

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "file/BufferedFile.h"
#include "mime/FileLineSource.h"
#include "mime/HeaderState.h"
#include "mime/MimeReader.h"

namespace tessel::test {

/// What the reader stored of one message.
struct ReaderOutcome {
  std::string text;                ///< the mailbox file's content
  HeaderResult header = HeaderResult::Error;
  BodyResult body = BodyResult::Error;
  HeaderState state;
  int decodeErrors = 0;
  int32_t attachmentLine = 0;
  std::vector<std::string> files;  ///< attachment files made in the directory, sorted
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> FilesIn(const std::string& dir, const std::set<std::string>& skip) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && !skip.count(name)) names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// The file source without its runs of whole lines: the reader then takes every line on its own.
class OneLineAtATime final : public LineSource {
 public:
  explicit OneLineAtATime(FileLineSource& source) : source_(source) {}
  int GetDataLine(char* buffer, int size) override { return source_.GetDataLine(buffer, size); }
  bool OffersPieces() const override { return true; }
  int GetDataPiece(std::string_view& piece, int size) override { return source_.GetDataPiece(piece, size); }

 private:
  FileLineSource& source_;
};

/// Runs a raw message through the file line source and the reader into dir/"In.mbx"; with `oneLineAtATime`
/// the source hands out no runs of lines.
inline ReaderOutcome ReadThrough(const std::string& dir, const std::string& input, ReaderOptions options = {},
                                 bool oneLineAtATime = false) {
  const std::string inputPath = dir + "input.eml";
  { std::ofstream(inputPath, std::ios::binary) << input; }
  ReaderOutcome outcome;
  FileLineSource source;
  BufferedFile mail;
  if (!source.Open(inputPath, false) ||
      mail.Open(dir + "In.mbx", kOpenReadWrite | kOpenCreate | kOpenTruncate) < 0)
    return outcome;
  if (source.NextMessage()) {
    OneLineAtATime lines(source);
    MimeReader reader(oneLineAtATime ? static_cast<LineSource&>(lines) : source, mail, options);
    outcome.header = reader.ReadHeader(outcome.state);
    if (outcome.header == HeaderResult::Ended) outcome.body = reader.ReadBody(outcome.state);
    outcome.decodeErrors = reader.decodeErrors();
    outcome.attachmentLine = reader.attachmentLinePosition();
  }
  mail.Close();
  outcome.text = Slurp(dir + "In.mbx");
  outcome.files = FilesIn(dir, {"input.eml", "In.mbx", "Tessel.ini"});
  return outcome;
}

/// Joins lines with CR LF after each.
inline std::string Crlf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace tessel::test
