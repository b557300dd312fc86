// SPDX-License-Identifier: MIT
// Storing messages through the POP3 intake, as tessel-cli import does: a 50 MB base64 attachment, a 50 MB
// quoted-printable body and a 50 MB plain (8bit) text body beside a plain read of the same files, and a 200 MB
// mailbox of mixed messages. The "Cold" variants drop the input from the page cache before each iteration; the
// plain copies read the input and write as many bytes as the import leaves behind (mailbox, table of contents,
// attachment files), the floor of what storing can cost.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/Directories.h"
#include "file/BufferedFile.h"
#include "mime/FileLineSource.h"
#include "pop/Intake.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace {

// Measures storing messages through the intake against simpler work on the same input: a plain
// read, a read through the line source, and a copy that writes as many bytes as the import leaves.
// TheFiles generates the inputs once in a temporary directory, which also receives the output of
// the imports. StoreFile runs one import into an empty In mailbox, and ImportFile adds the cleanup
// that lets the next iteration start from the same state. Input files have to survive that
// cleanup, so IsInput must know their names.
constexpr std::size_t kLargeBody = 50u * 1024 * 1024;
constexpr std::size_t kMailboxSize = 200u * 1024 * 1024;
constexpr int kSameNameMessages = 3000;

// Returns whole lines, so the result may pass the size by up to 77 bytes. It ends in CRLF, which
// puts a boundary appended by the caller at the start of a line.
std::string Base64Lines(std::mt19937& random, std::size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve(size + 80);
  while (text.size() < size) {
    for (int i = 0; i < 76; ++i) text += kAlphabet[random() % 64];
    text += "\r\n";
  }
  return text;
}

std::string QpLines(std::mt19937& random, std::size_t size) {
  std::string text;
  text.reserve(size + 80);
  while (text.size() < size) {
    // Counts characters before encoding. About one in 16 becomes a three-byte escape, so lines
    // differ in length, and half of them end in a soft break.
    for (int i = 0; i < 72; ++i) {
      if (random() % 16 == 0) {
        text.append("=E9");
      } else {
        text.push_back(static_cast<char>('a' + random() % 26));
      }
    }
    text.append(random() % 2 ? "=\r\n" : "\r\n");
  }
  return text;
}

// Plain text of 72-character lines, a Latin-1 letter now and then.
std::string PlainLines(std::mt19937& random, std::size_t size) {
  std::string text;
  text.reserve(size + 80);
  while (text.size() < size) {
    // Each character is drawn in steps: one in 64 is the byte E9, and of the others one in eight
    // is a space and the rest are lowercase letters.
    for (int i = 0; i < 72; ++i)
      text.push_back(random() % 64 == 0 ? '\xe9' : static_cast<char>(random() % 8 == 0 ? ' ' : 'a' + random() % 26));
    text.append("\r\n");
  }
  return text;
}

// Ends after the Content-Type line without the blank line that closes a header, so callers can add
// a transfer encoding. They must supply the blank line themselves.
std::string Header(const std::string& subject, const std::string& contentType) {
  return "From: Ann <ann@example.org>\r\nSubject: " + subject + "\r\nMime-Version: 1.0\r\nContent-Type: " +
         contentType + "\r\n";
}

// dir ends in a slash, so file names are appended to it directly.
struct Files {
  std::string dir;
  std::string base64Message;
  std::string qpMessage;
  std::string plainMessage;
  std::string mailbox;
};

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The generated files take some 400 MB: they go when the program ends.
std::string gBenchDir;
void RemoveAttachmentFiles(const std::string& dir);
void RemoveBenchDir() {
  // Leaves the input files in place, so they are unlinked by name afterwards. The directory must
  // be empty by the time rmdir runs.
  RemoveAttachmentFiles(gBenchDir);
  for (const char* name : {"base64.eml", "qp.eml", "plain.eml", "mixed.mbox", "copy.out"})
    ::unlink((gBenchDir + name).c_str());
  ::rmdir(gBenchDir.c_str());
}

const Files& TheFiles() {
  static const Files files = [] {
    Files f;
    char name[] = "/tmp/tessel-import-bench-XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    f.dir = std::string(name) + "/";
    gBenchDir = f.dir;
    // Registered while the static Files object is still being built, so at exit that object is
    // destroyed before the handler runs. The handler therefore uses gBenchDir, which is set up
    // before main and outlives it.
    std::atexit(RemoveBenchDir);
    // With all three directories set to this one, OutputBytes and RemoveAttachmentFiles find there
    // what an import wrote.
    tessel::SetDirectoriesForTest(f.dir, f.dir, f.dir);
    // One generator supplies all files in turn, so changing the size or order of an earlier file
    // also changes the contents of the later ones.
    std::mt19937 random(1939);
    f.base64Message = f.dir + "base64.eml";
    WriteFile(f.base64Message, Header("Big attachment", "multipart/mixed; boundary=b") +
                                   "\r\n--b\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n--b\r\n"
                                   "Content-Type: application/octet-stream; name=big.bin\r\n"
                                   "Content-Transfer-Encoding: base64\r\n\r\n" +
                                   Base64Lines(random, kLargeBody) + "--b--\r\n");
    f.qpMessage = f.dir + "qp.eml";
    WriteFile(f.qpMessage, Header("Long text", "text/plain; charset=iso-8859-1") +
                               "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + QpLines(random, kLargeBody));
    f.plainMessage = f.dir + "plain.eml";
    WriteFile(f.plainMessage, Header("Long plain text", "text/plain; charset=iso-8859-1") +
                                  "Content-Transfer-Encoding: 8bit\r\n\r\n" + PlainLines(random, kLargeBody));
    f.mailbox = f.dir + "mixed.mbox";
    std::ofstream out(f.mailbox, std::ios::binary);
    std::size_t written = 0;
    // The size is checked before each message, so the file ends with a complete one. Four messages
    // carry about 108,000 bytes of body, which makes some 7,700 messages in 200 MB.
    for (int i = 0; written < kMailboxSize; ++i) {
      std::string message = "From ann@example.org Sat Dec 19 10:00:00 2026\r\n";
      switch (i % 4) {
        case 0:
          // No transfer encoding is declared here, so the =E9 sequences are literal text and not
          // escapes. The same holds for the long messages in the default case.
          message += Header("Note " + std::to_string(i), "text/plain") + "\r\n" + QpLines(random, 2000);
          break;
        case 1:
          message += Header("Quoted " + std::to_string(i), "text/plain") +
                     "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + QpLines(random, 6000);
          break;
        case 2:
          message += Header("Files " + std::to_string(i), "multipart/mixed; boundary=m") +
                     "\r\n--m\r\nContent-Type: text/plain\r\n\r\nHere.\r\n--m\r\n"
                     "Content-Type: application/octet-stream; name=f" + std::to_string(i) +
                     ".bin\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                     Base64Lines(random, 30000) + "--m--\r\n";
          break;
        default:
          message += Header("Long " + std::to_string(i), "text/plain") + "\r\n" + QpLines(random, 70000);
          break;
      }
      out << message;
      written += message.size();
    }
    return f;
  }();
  return files;
}

bool IsInput(const std::string& name) {
  // A copy left by BM_PlainCopy must not count as import output when a later benchmark measures
  // that, so it is treated like an input.
  if (name == "copy.out") return true;
  return name == "base64.eml" || name == "qp.eml" || name == "plain.eml" || name == "mixed.mbox" ||
         name == "same-name.mbox";
}

// The attachment files go to this folder of the mail directory.
constexpr const char* kAttachFolder = "Attach";

// Removes whatever is not an input, In.mbx and In.toc included. The attachment folder is emptied
// by a recursive call first, because rmdir only removes an empty directory.
void RemoveAttachmentFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  // The folder does not exist when no import has created it, and then there is nothing to remove.
  if (!d) return;
  while (dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name == kAttachFolder) {
      RemoveAttachmentFiles(dir + name + "/");
      ::rmdir((dir + name).c_str());
    } else if (name != "." && name != ".." && !IsInput(name)) {
      ::unlink((dir + name).c_str());
    }
  }
  ::closedir(d);
}

// The bytes of the files an import left in `dir` and its attachment folder.
int64_t OutputBytes(const std::string& dir) {
  int64_t total = 0;
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be opened yields a null entry at once, so it counts as zero bytes.
  while (dirent* entry = d ? ::readdir(d) : nullptr) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || IsInput(name)) continue;
    if (name == kAttachFolder) {
      total += OutputBytes(dir + name + "/");
      continue;
    }
    struct stat info {};
    if (::stat((dir + name).c_str(), &info) == 0) total += info.st_size;
  }
  if (d) ::closedir(d);
  return total;
}

// Stores every message of a file in a fresh In mailbox and leaves what it wrote; the number of messages stored.
int64_t StoreFile(const Files& files, const std::string& path, bool mbox) {
  const std::string inPath = files.dir + "In.mbx";
  // The mailbox is opened for appending below, so it has to be empty at this point. The old table
  // of contents goes too, as its summaries would describe messages no longer there.
  WriteFile(inPath, "");
  ::unlink((files.dir + "In.toc").c_str());
  tessel::CTocDoc* toc = tessel::OpenToc(inPath, "In");
  if (!toc) std::abort();
  tessel::BufferedFile mail(tessel::kBulkBufferSize, true);
  if (mail.Open(inPath, tessel::kOpenReadWrite | tessel::kOpenAppend) < 0) std::abort();
  tessel::FileLineSource source;
  if (!source.Open(path, mbox)) std::abort();
  int64_t stored = 0;
  while (source.NextMessage()) {
    // A failed store ends the program, since an import that stopped halfway would be reported as a
    // fast one.
    if (tessel::ReceiveMessage({source, mail, *toc, 0, false}).result < 0) std::abort();
    ++stored;
  }
  // Both are closed before returning, so closing is part of the measured time and OutputBytes sees
  // files that are no longer open.
  mail.Close();
  tessel::CloseToc(toc);
  return stored;
}

// The same, with the attachment files removed afterwards.
int64_t ImportFile(const Files& files, const std::string& path, bool mbox) {
  const int64_t stored = StoreFile(files, path, mbox);
  // Runs within the timed iteration. It frees the attachment names, so each iteration meets the
  // same empty folder and does the same work.
  RemoveAttachmentFiles(files.dir);
  return stored;
}

int64_t PlainRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(65536);
  int64_t total = 0;
  // The data is discarded and only counted. Both the end of the file and a read error end the
  // loop.
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
  ::close(fd);
  return total;
}

// Reads the whole file to learn its size. The benchmarks call it after their loops, so this is not
// timed.
int64_t FileSize(const std::string& path) { return PlainRead(path); }

// Drops a file from the page cache (written back first, so that nothing dirty stays behind).
void DropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Runs one iteration of `body`, the input dropped from the cache first when `cold`, outside the timing.
template <class Body>
void Iterate(benchmark::State& state, const std::string& input, bool cold, Body body) {
  for (auto _ : state) {
    // A cold run drops the input again each time, because the previous iteration has just brought
    // it back into the cache.
    if (cold) {
      state.PauseTiming();
      DropFromCache(input);
      state.ResumeTiming();
    }
    body();
  }
}

// The bytes an import of the file leaves: the mailbox, its table of contents and the attachment files.
int64_t ImportOutputSize(const Files& files, const std::string& path) {
  // Measuring takes a full import, and the library may call a benchmark function several times
  // while it settles the iteration count, so sizes are kept by path.
  static std::vector<std::pair<std::string, int64_t>> known;
  for (const auto& [name, size] : known)
    if (name == path) return size;
  // StoreFile is used here and not ImportFile, because the output must still exist when
  // OutputBytes adds it up. The file is read as a single message, not as a mailbox.
  StoreFile(files, path, false);
  const int64_t total = OutputBytes(files.dir);
  RemoveAttachmentFiles(files.dir);
  known.emplace_back(path, total);
  return total;
}

// Reads the input and writes `size` bytes of it into a new file beside it.
int64_t PlainCopy(const Files& files, const std::string& path, int64_t size) {
  const int in = ::open(path.c_str(), O_RDONLY);
  const int out = ::open((files.dir + "copy.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) std::abort();
  std::vector<char> buffer(256 * 1024);
  int64_t written = 0;
  for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
    // Once size bytes are written, part falls to zero and the rest of the input is only read. With
    // a size of 300,000 and full reads, the writes are 262,144 and 37,856 bytes. An input shorter
    // than size is copied whole and no more.
    const int64_t part = std::min<int64_t>(n, size - written);
    if (part > 0 && ::write(out, buffer.data(), static_cast<std::size_t>(part)) != part) std::abort();
    written += part;
  }
  ::close(in);
  ::close(out);
  return written;
}

// The same file read through the line source alone: the reading every import does before any decoding.
int64_t LineRead(const std::string& path) {
  tessel::FileLineSource source;
  // The file holds one message, so a single NextMessage call is enough before reading its lines.
  if (!source.Open(path, false) || !source.NextMessage()) std::abort();
  char line[1025];
  int64_t total = 0;
  for (int n; (n = source.GetDataLine(line, sizeof line)) > 0;) total += n;
  return total;
}

void BM_LineReadBase64Message(benchmark::State& state) {
  // The first benchmark to run pays for generating the files here, ahead of its timed loop.
  const auto& files = TheFiles();
  for (auto _ : state) benchmark::DoNotOptimize(LineRead(files.base64Message));
  state.SetBytesProcessed(state.iterations() * FileSize(files.base64Message));
}
BENCHMARK(BM_LineReadBase64Message)->Unit(benchmark::kMillisecond);

void BM_PlainReadBase64Message(benchmark::State& state) {
  const auto& files = TheFiles();
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead(files.base64Message));
  state.SetBytesProcessed(state.iterations() * FileSize(files.base64Message));
}
BENCHMARK(BM_PlainReadBase64Message)->Unit(benchmark::kMillisecond);

void BM_ImportBase64Attachment(benchmark::State& state) {
  const auto& files = TheFiles();
  for (auto _ : state) benchmark::DoNotOptimize(ImportFile(files, files.base64Message, false));
  // Counts the bytes of the input, not those written, so the rate compares directly with the plain
  // read and the line read.
  state.SetBytesProcessed(state.iterations() * FileSize(files.base64Message));
}
BENCHMARK(BM_ImportBase64Attachment)->Unit(benchmark::kMillisecond);

void BM_PlainReadQpMessage(benchmark::State& state) {
  const auto& files = TheFiles();
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead(files.qpMessage));
  state.SetBytesProcessed(state.iterations() * FileSize(files.qpMessage));
}
BENCHMARK(BM_PlainReadQpMessage)->Unit(benchmark::kMillisecond);

void BM_ImportQuotedPrintableBody(benchmark::State& state) {
  const auto& files = TheFiles();
  for (auto _ : state) benchmark::DoNotOptimize(ImportFile(files, files.qpMessage, false));
  state.SetBytesProcessed(state.iterations() * FileSize(files.qpMessage));
}
BENCHMARK(BM_ImportQuotedPrintableBody)->Unit(benchmark::kMillisecond);

const std::string& Input(const Files& files, bool base64) { return base64 ? files.base64Message : files.qpMessage; }

void BM_PlainReadCold(benchmark::State& state, bool base64) {
  const auto& files = TheFiles();
  const std::string& input = Input(files, base64);
  Iterate(state, input, true, [&] { benchmark::DoNotOptimize(PlainRead(input)); });
  state.SetBytesProcessed(state.iterations() * FileSize(input));
}
// The name after the function becomes part of the benchmark's name, and the value after it is
// passed as base64.
BENCHMARK_CAPTURE(BM_PlainReadCold, Base64Message, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainReadCold, QpMessage, false)->Unit(benchmark::kMillisecond);

void BM_ImportCold(benchmark::State& state, bool base64) {
  const auto& files = TheFiles();
  const std::string& input = Input(files, base64);
  // Only the input is cold: the mailbox and attachment files are created anew in each iteration.
  Iterate(state, input, true, [&] { benchmark::DoNotOptimize(ImportFile(files, input, false)); });
  state.SetBytesProcessed(state.iterations() * FileSize(input));
}
BENCHMARK_CAPTURE(BM_ImportCold, Base64Attachment, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportCold, QuotedPrintableBody, false)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state, bool base64, bool cold) {
  const auto& files = TheFiles();
  const std::string& input = Input(files, base64);
  // Found before the loop, so the import it may need is not timed. That import also reads the
  // input into the cache, which Iterate undoes for the cold variants.
  const int64_t size = ImportOutputSize(files, input);
  Iterate(state, input, cold, [&] { benchmark::DoNotOptimize(PlainCopy(files, input, size)); });
  state.SetBytesProcessed(state.iterations() * FileSize(input));
  // Decimal megabytes, so 52,428,800 bytes show as about 52.4.
  state.counters["written MB"] = static_cast<double>(size) / 1e6;
}
// The two values are base64 and cold, in that order.
BENCHMARK_CAPTURE(BM_PlainCopy, Base64Message, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainCopy, QpMessage, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainCopy, Base64MessageCold, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainCopy, QpMessageCold, false, true)->Unit(benchmark::kMillisecond);

// The plain text body: its read, its import and the copy of as many bytes as the import leaves.
void BM_PlainReadPlainTextMessage(benchmark::State& state) {
  const auto& files = TheFiles();
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead(files.plainMessage));
  state.SetBytesProcessed(state.iterations() * FileSize(files.plainMessage));
}
BENCHMARK(BM_PlainReadPlainTextMessage)->Unit(benchmark::kMillisecond);

void BM_ImportPlainTextBody(benchmark::State& state) {
  const auto& files = TheFiles();
  // Stored as a single message and not as a mailbox, hence the false.
  for (auto _ : state) benchmark::DoNotOptimize(ImportFile(files, files.plainMessage, false));
  state.SetBytesProcessed(state.iterations() * FileSize(files.plainMessage));
}
BENCHMARK(BM_ImportPlainTextBody)->Unit(benchmark::kMillisecond);

void BM_PlainCopyPlainTextMessage(benchmark::State& state) {
  const auto& files = TheFiles();
  // Like BM_PlainCopy, but always with a warm cache.
  const int64_t size = ImportOutputSize(files, files.plainMessage);
  for (auto _ : state) benchmark::DoNotOptimize(PlainCopy(files, files.plainMessage, size));
  state.SetBytesProcessed(state.iterations() * FileSize(files.plainMessage));
  state.counters["written MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_PlainCopyPlainTextMessage)->Unit(benchmark::kMillisecond);

void BM_ImportMixedMailbox(benchmark::State& state) {
  const auto& files = TheFiles();
  int64_t messages = 0;
  // Adds up over all iterations, as the item count and the rate below expect a total for the run.
  for (auto _ : state) messages += ImportFile(files, files.mailbox, true);
  state.SetItemsProcessed(messages);
  state.SetBytesProcessed(state.iterations() * FileSize(files.mailbox));
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
}
// Fixed at one pass over the mailbox in place of a count chosen by the library.
BENCHMARK(BM_ImportMixedMailbox)->Unit(benchmark::kMillisecond)->Iterations(1);

// Many messages whose attachments all have the same name, so that each file needs the next free number.
void BM_ImportSameAttachmentName(benchmark::State& state) {
  const auto& files = TheFiles();
  // IsInput lists this name; otherwise the cleanup in ImportFile would delete the mailbox after
  // the first iteration.
  const std::string path = files.dir + "same-name.mbox";
  {
    // The inner block closes the stream, so the mailbox is completely written before the import
    // opens it.
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(7);
    for (int i = 0; i < kSameNameMessages; ++i)
      out << "From ann@example.org Sat Dec 19 10:00:00 2026\r\n" +
                 Header("Scan " + std::to_string(i), "multipart/mixed; boundary=s") +
                 "\r\n--s\r\nContent-Type: application/pdf; name=scan.pdf\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n" +
                 Base64Lines(random, 200) + "--s--\r\n";
  }
  int64_t messages = 0;
  // Attachments are removed only after all 3,000 messages are stored, so the names collide within
  // an iteration but not from one to the next.
  for (auto _ : state) messages += ImportFile(files, path, true);
  ::unlink(path.c_str());
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportSameAttachmentName)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
