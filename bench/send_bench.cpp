// SPDX-License-Identifier: MIT
// Sending attachments: a 50 MB file base64-encoded through the SMTP output routine, beside a plain read of it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "send/AttachmentEncoder.h"
#include "send/MessageWriter.h"
#include "send/QpEncoder.h"
#include "send/SmtpDataWriter.h"
#include "store/Summary.h"

namespace {

// Measures the throughput of reading a 50 MiB random file, of pushing that file through the
// attachment encoder into a sink that only counts bytes, and of encoding about 8 MiB of generated
// text as quoted-printable. The first two share one temporary file, made by whichever asks for it
// first, so their rates compare directly. The rates are based on input bytes, not on the longer
// encoded output.
constexpr std::size_t kFileSize = 50u * 1024 * 1024;
constexpr std::size_t kReadBlock = 4096;

// The random file, made once and removed when the program ends.
class TestFileHolder {
 public:
  TestFileHolder() : path_("/tmp/tessel-send-bench-XXXXXX") {
    // mkstemp creates the file and writes its real name into path_ in place; the destructor needs
    // that name to remove it.
    const int fd = mkstemp(path_.data());
    std::FILE* file = fdopen(fd, "wb");
    std::mt19937 random(2045);
    std::string block(kReadBlock, '\0');
    // The size is a whole number of blocks, 52428800 / 4096 = 12800, so the file ends at exactly
    // kFileSize.
    for (std::size_t written = 0; written < kFileSize; written += block.size()) {
      for (char& c : block) c = static_cast<char>(random());
      std::fwrite(block.data(), 1, block.size(), file);
    }
    std::fclose(file);
  }
  ~TestFileHolder() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& TestFile() {
  static const TestFileHolder holder;
  return holder.path();
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = TestFile();
  std::string block(kReadBlock, '\0');
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::size_t total = 0;
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file)) > 0;) total += got;
    std::fclose(file);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// The whole attachment path: examining the file, base64, dot-stuffing and the line limit.
void BM_Base64Attachment(benchmark::State& state) {
  const std::string& path = TestFile();
  for (auto _ : state) {
    std::size_t sent = 0;
    tessel::SmtpDataWriter out([&](std::string_view bytes) {
      sent += bytes.size();
      return 1;
    });
    tessel::MessageWriter writer(out, tessel::option::SendMIME);
    tessel::SendAttachment(writer, path, "\r\n--boundary");
    benchmark::DoNotOptimize(sent);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Base64Attachment)->Unit(benchmark::kMillisecond);

void BM_QuotedPrintableText(benchmark::State& state) {
  std::mt19937 random(1521);
  std::string text;
  // Each pass adds 70 characters and a line end, 72 bytes, so the loop stops after 116509 lines
  // with 8388648 bytes, just over 8 MiB.
  while (text.size() < 8u * 1024 * 1024) {
    for (int i = 0; i < 70; ++i) text += random() % 16 == 0 ? '\xE9' : static_cast<char>('a' + random() % 27);
    text += "\r\n";
  }
  for (auto _ : state) {
    tessel::QpEncoder encoder;
    std::string out;
    // About one character in 16 is non-ASCII and grows to three bytes, so 70 characters become
    // about 79 before soft breaks; twice the input leaves room without reallocating.
    out.reserve(text.size() * 2);
    encoder.Encode(text, out);
    encoder.Finish(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_QuotedPrintableText)->Unit(benchmark::kMillisecond);

}  // namespace
