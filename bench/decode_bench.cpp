// SPDX-License-Identifier: MIT
// Decoding 50 MB of base64 and of quoted-printable, beside a plain read of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mime/Base64Decoder.h"
#include "mime/QpDecoder.h"

namespace {

// Measures how fast base64 and quoted-printable text decodes, against a loop that only copies and
// sums the same base64 bytes. The texts are generated once from a fixed seed and shared by the
// benchmarks. Decode feeds a decoder fixed-size pieces and decodes them in place, while
// DecodeLines feeds it whole lines and writes to a second buffer. Both call Start at the beginning
// of each pass, because one decoder object serves all iterations.
constexpr std::size_t kEncodedSize = 50u * 1024 * 1024;
constexpr std::size_t kLineSize = 1024;  // the reader hands the decoders one line at a time

std::string MakeBase64() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(1521);
  std::string text;
  // The loop can pass the target by at most 77 bytes, one line of 76 characters and CRLF less one,
  // so the extra 80 avoids a reallocation.
  text.reserve(kEncodedSize + 80);
  while (text.size() < kEncodedSize) {
    // 76 is a multiple of four, so each line holds 19 complete groups, or 57 decoded bytes, and no
    // padding is needed.
    for (int i = 0; i < 76; ++i) text += kAlphabet[random() % 64];
    text += "\r\n";
  }
  return text;
}

// Text with an encoded byte about every `spacing` characters and soft line breaks: every 16 or so as in mail in
// Western languages with many accents, every 200 or so as in most mail.
std::string MakeQuotedPrintable(unsigned spacing) {
  std::mt19937 random(1521);
  std::string text;
  text.reserve(kEncodedSize + 80);
  while (text.size() < kEncodedSize) {
    // Counts decoded characters, not bytes: an escape takes three bytes. With a spacing of 16 a
    // line has 4.5 escapes on average, with 200 about one in every three lines.
    for (int i = 0; i < 72; ++i) {
      if (random() % spacing == 0) {
        text += "=E9";
      } else {
        text += static_cast<char>('a' + random() % 26);
      }
    }
    text += random() % 2 ? "=\r\n" : "\r\n";
  }
  return text;
}

const std::string& Base64Text() {
  // Built on the first call. Callers fetch it as an argument before the timed loop starts, so
  // generating it is not measured.
  static const std::string text = MakeBase64();
  return text;
}

const std::string& QpText() {
  static const std::string text = MakeQuotedPrintable(16);
  return text;
}

const std::string& MostlyPlainQpText() {
  static const std::string text = MakeQuotedPrintable(200);
  return text;
}

void Decode(benchmark::State& state, tessel::TransferDecoder& decoder, const std::string& text) {
  std::string line(kLineSize, '\0');
  for (auto _ : state) {
    decoder.Start();
    std::size_t produced = 0;
    // Pieces are cut without regard to line ends. With 78-byte base64 lines the first cut comes 10
    // characters into the 14th line, in the middle of a group of four, so the decoder has to carry
    // the remainder into the next call.
    for (std::size_t at = 0; at < text.size(); at += kLineSize) {
      const std::size_t n = std::min(kLineSize, text.size() - at);
      // Decoding overwrites its input here, so it works on a copy and leaves the shared text
      // intact for the next iteration.
      std::memcpy(line.data(), text.data() + at, n);
      produced += decoder.Decode(line.data(), n, line.data()).length;
    }
    benchmark::DoNotOptimize(produced);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The line ends of a text, as the reader hands a part over: one line per call, decoded into a separate buffer.
std::vector<std::size_t> LineEnds(const std::string& text) {
  // Each entry is the offset just past a newline. A last line without one ends at the text size:
  // "ab\r\ncd" gives 4 and 6.
  std::vector<std::size_t> ends;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) ends.push_back(at + 1);
  if (ends.empty() || ends.back() != text.size()) ends.push_back(text.size());
  return ends;
}

void DecodeLines(benchmark::State& state, tessel::TransferDecoder& decoder, const std::string& text) {
  const std::vector<std::size_t> ends = LineEnds(text);
  // The size of the text is enough, as neither encoding decodes to more bytes than it takes up.
  std::string decoded(text.size(), '\0');
  for (auto _ : state) {
    decoder.Start();
    std::size_t produced = 0;
    std::size_t start = 0;
    for (std::size_t end : ends) {
      produced += decoder.Decode(text.data() + start, end - start, decoded.data() + produced).length;
      start = end;
    }
    benchmark::DoNotOptimize(produced);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& text = Base64Text();
  std::string line(kLineSize, '\0');
  for (auto _ : state) {
    uint64_t sum = 0;
    for (std::size_t at = 0; at < text.size(); at += kLineSize) {
      const std::size_t n = std::min(kLineSize, text.size() - at);
      std::memcpy(line.data(), text.data() + at, n);
      // Summing uses each copied byte, so the compiler cannot leave out the copy.
      for (std::size_t i = 0; i < n; ++i) sum += static_cast<uint8_t>(line[i]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Base64Decode(benchmark::State& state) {
  tessel::Base64Decoder decoder;
  Decode(state, decoder, Base64Text());
}

void BM_QuotedPrintableDecode(benchmark::State& state) {
  tessel::QpDecoder decoder;
  Decode(state, decoder, QpText());
}

void BM_Base64DecodeLines(benchmark::State& state) {
  tessel::Base64Decoder decoder;
  DecodeLines(state, decoder, Base64Text());
}

void BM_QuotedPrintableDecodeLines(benchmark::State& state) {
  tessel::QpDecoder decoder;
  DecodeLines(state, decoder, QpText());
}

void BM_MostlyPlainQuotedPrintableDecode(benchmark::State& state) {
  tessel::QpDecoder decoder;
  Decode(state, decoder, MostlyPlainQpText());
}

void BM_MostlyPlainQuotedPrintableDecodeLines(benchmark::State& state) {
  tessel::QpDecoder decoder;
  DecodeLines(state, decoder, MostlyPlainQpText());
}

}  // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedPrintableDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64DecodeLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedPrintableDecodeLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MostlyPlainQuotedPrintableDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MostlyPlainQuotedPrintableDecodeLines)->Unit(benchmark::kMillisecond);
