// SPDX-License-Identifier: MIT
// A whole message, as arbitrary bytes, through the header and MIME reader into a mailbox file; attachment
// files go to a temporary mail directory made once and are removed after each run.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/Directories.h"
#include "file/BufferedFile.h"
#include "mime/HeaderState.h"
#include "mime/LineSource.h"
#include "mime/MimeReader.h"

namespace {

// Lines up to each LF, handed out in pieces as a line source does.
class BytesLineSource final : public tessel::LineSource {
 public:
  explicit BytesLineSource(std::string_view bytes) : bytes_(bytes) {}
  int GetDataLine(char* buffer, int size) override {
    if (bytes_.empty()) return tessel::kEndOfMessage;
    const auto lf = bytes_.find('\n');
    std::size_t n = lf == std::string_view::npos ? bytes_.size() : lf + 1;
    n = std::min(n, static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, bytes_.data(), n);
    buffer[n] = '\0';
    bytes_.remove_prefix(n);
    return static_cast<int>(n);
  }

 private:
  std::string_view bytes_;
};

void RemoveFiles(const std::string& dir, bool keepMailbox) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && !(keepMailbox && name == "In.mbx")) ::unlink((dir + name).c_str());
  }
  ::closedir(d);
}

std::string gMailDir;

void RemoveMailDir() {
  RemoveFiles(gMailDir, false);
  ::rmdir(gMailDir.c_str());
}

const std::string& MailDir() {
  if (gMailDir.empty()) {
    char name[] = "/tmp/tessel-reader-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    if (!made) std::abort();
    gMailDir = std::string(made) + "/";
    tessel::SetDirectoriesForTest(gMailDir, gMailDir, gMailDir);
    std::atexit(RemoveMailDir);
  }
  return gMailDir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = MailDir();
  tessel::BufferedFile mail(tessel::kFileBufferSize, false);
  if (mail.Open(dir + "In.mbx", tessel::kOpenReadWrite | tessel::kOpenCreate | tessel::kOpenTruncate) < 0) return 0;
  BytesLineSource lines(std::string_view(reinterpret_cast<const char*>(data), size));
  tessel::ReaderOptions options;
  options.noDecoding = size > 0 && data[0] == 'N';
  options.listSize = static_cast<int32_t>(size);
  tessel::MimeReader reader(lines, mail, options);
  tessel::HeaderState header;
  if (reader.ReadHeader(header) == tessel::HeaderResult::Ended) reader.ReadBody(header);
  mail.Close();
  RemoveFiles(dir, true);
  return 0;
}
