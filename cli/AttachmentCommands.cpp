// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "Json.h"
#include "StoreCommands.h"
#include "app/Directories.h"
#include "mime/AttachmentFile.h"
#include "mime/MimeStrings.h"
#include "send/CompMessageDoc.h"
#include "settings/StringTable.h"
#include "store/TocDoc.h"

namespace tessel::cli {
namespace {

// Lists the attachment files of one stored message and copies a chosen one into a directory. Both
// commands check their argument count, open a StoreSession, find the message through FindNamed and
// get its files from AttachmentPaths. The number the listing prints is the one save-attachment
// takes, so both depend on that list keeping its order. Results go to context.out as plain lines
// or JSON, and a failed copy is explained on context.err.
constexpr std::string_view kAttachmentsUsage = "attachments MAILBOX INDEX";
constexpr std::string_view kSaveUsage = "save-attachment MAILBOX INDEX N DIR";
constexpr std::size_t kCopyChunk = 65536;

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  // Both ends are inclusive, hence the + 1: two blanks, "/a/b.txt" and a CR give first 2 and last
  // 9, so 8 characters are kept.
  return std::string(text.substr(first, last - first + 1));
}

// True when path names a file directly inside dir (both resolved, so ".." and links cannot lead elsewhere).
bool InsideDirectory(const std::string& path, const std::string& dir) {
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist, so an attachment deleted since can
  // still be listed as missing.
  const std::filesystem::path file = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  const std::filesystem::path base = std::filesystem::weakly_canonical(dir, error);
  // Only the immediate parent counts: with base /att, /att/x passes and /att/sub/x does not.
  return !error && file.parent_path() == base;
}

// The attachment files of a message. A composition lists them in its Attachments field. A received message
// holds one "Attachment Converted: " line per file it saved; such a line can also be plain text that the sender
// wrote, so only lines that name a file in the attachment directory (or the mail directory) are taken.
std::vector<std::string> AttachmentPaths(const CSummary& summary) {
  std::vector<std::string> paths;
  std::string text;
  // A message that cannot be read gives the same empty list as one without attachments.
  if (!ReadWholeMessage(summary, text)) return paths;
  if (summary.IsComp()) {
    const StoredComposition stored = ParseStoredComposition(text);
    const std::string& field = stored.headers[static_cast<std::size_t>(HeaderField::Attachments)];
    std::size_t start = 0;
    for (std::size_t end; start < field.size(); start = end + 1) {
      end = field.find(';', start);
      // The last path needs no semicolon after it; taking the end of the field here puts start
      // past the end and stops the loop. Empty entries are dropped, so "/a;;/b" gives two paths.
      if (end == std::string::npos) end = field.size();
      std::string path = Trimmed(std::string_view(field).substr(start, end - start));
      if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
  }
  const std::string_view marker = LoadString(mime_string::AttachmentConverted);
  const std::string attachmentDir = AttachmentDirectory();
  std::size_t start = 0;
  for (std::size_t end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (!line.starts_with(marker)) continue;
    // Lines are split at LF alone, so a CR before it is still here and trimming removes it.
    std::string path = Trimmed(line.substr(marker.size()));
    // A relative path would be resolved against the current directory, so it is skipped before the
    // directory test.
    if (path.empty() || path.front() != '/') continue;
    if (InsideDirectory(path, attachmentDir) || InsideDirectory(path, MailDirectory())) paths.push_back(path);
  }
  return paths;
}

// The size of a file, -1 when it is not a readable regular file.
int64_t FileSize(const std::string& path) {
  struct stat info {};
  // An empty regular file gives 0, which callers must keep apart from -1.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

// Opens the mailbox and finds the message of args[0] and args[1]; nullptr after a dialog.
const CSummary* FindNamed(const std::vector<std::string>& args) {
  CTocDoc* toc = OpenNamed(args[0]);
  if (!toc) return nullptr;
  const std::optional<int> index = FindMessage(*toc, args[1]);
  // The test is for a found index, not a nonzero one, so index 0 is still a message.
  return index ? toc->GetSummary(*index) : nullptr;
}

int Attachments(CliContext& context) {
  if (context.args.size() != 2) return UsageError(context, kAttachmentsUsage);
  StoreSession session;
  const CSummary* summary = FindNamed(context.args);
  if (!summary) return kExitFailure;
  const std::vector<std::string> paths = AttachmentPaths(*summary);
  if (!context.json) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const int64_t size = FileSize(paths[i]);
      *context.out << (i + 1) << '\t' << (size < 0 ? std::string("missing") : std::to_string(size)) << '\t'
                   << paths[i] << '\n';
    }
    return kExitOk;
  }
  JsonWriter json(*context.out);
  json.BeginArray();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const int64_t size = FileSize(paths[i]);
    // Key writes only the name; exactly one value, null or the number, must follow before
    // EndObject.
    json.BeginObject().Member("n", static_cast<int>(i + 1)).Member("path", paths[i]).Key("size");
    if (size < 0)
      json.Null();
    else
      json.Number(size);
    json.EndObject();
  }
  json.EndArray().Finish();
  return kExitOk;
}

// Copies source to a new file target (0600, never over an existing file); false with the reason.
bool CopyNew(const std::string& source, const std::string& target, std::string& reason) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    reason = source + ": " + std::strerror(errno);
    return false;
  }
  // O_EXCL makes the check for an existing file and the creation one step, so a file that appears
  // in between is not overwritten.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    // errno is turned into text before close, which could change it.
    reason = target + ": " + std::strerror(errno);
    ::close(in);
    return false;
  }
  std::vector<char> buffer(kCopyChunk);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = source + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    // A write may take only part of the block: if 40000 of 65536 bytes go out, the next call
    // starts at 40000 and asks for 25536.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        reason = target + ": " + std::strerror(errno);
        ok = false;
        break;
      }
      done += w;
    }
    // The break after a failed write leaves only the inner loop; this one stops the reading.
    if (!ok) break;
  }
  // Errors that the system reports only when data goes to the disk show up here, before the copy
  // is called complete.
  if (ok && ::fsync(out) != 0) {
    reason = target + ": " + std::strerror(errno);
    ok = false;
  }
  ::close(in);
  // close stands first in the condition so that it runs even after a failure; testing ok second
  // keeps the earlier reason.
  if (::close(out) != 0 && ok) {
    reason = target + ": " + std::strerror(errno);
    ok = false;
  }
  // No half copy is left under the attachment's name.
  if (!ok) ::unlink(target.c_str());
  return ok;
}

int SaveAttachment(CliContext& context) {
  if (context.args.size() != 4) return UsageError(context, kSaveUsage);
  const std::optional<int> n = WholeNumber(context.args[2]);
  // Rejecting 0 and negative numbers here keeps the later cast to size_t and the index *n - 1 in
  // range.
  if (!n || *n < 1) return UsageError(context, kSaveUsage);
  StoreSession session;
  const CSummary* summary = FindNamed(context.args);
  if (!summary) return kExitFailure;
  const std::vector<std::string> paths = AttachmentPaths(*summary);
  if (static_cast<std::size_t>(*n) > paths.size()) {
    *context.err << "tessel-cli: save-attachment: the message has " << paths.size()
                 << (paths.size() == 1 ? " attachment" : " attachments") << ", no number " << *n << '\n';
    return kExitFailure;
  }
  // The user counts from 1 and the vector from 0: number 3 is paths[2].
  const std::string& source = paths[static_cast<std::size_t>(*n - 1)];
  std::string dir = context.args[3];
  if (!std::filesystem::is_directory(dir)) {
    *context.err << "tessel-cli: save-attachment: " << dir << " is no directory\n";
    return kExitFailure;
  }
  if (dir.back() != '/') dir += '/';
  // Only the last part of the stored path is used: /att/a.pdf saved into /out becomes /out/a.pdf.
  const std::string target = dir + std::filesystem::path(source).filename().string();
  std::string reason;
  if (!CopyNew(source, target, reason)) {
    *context.err << "tessel-cli: save-attachment: " << reason << '\n';
    return kExitFailure;
  }
  // The target is printed only after the copy succeeded, so a path on the output means a complete
  // file.
  if (context.json) {
    JsonWriter(*context.out).BeginObject().Member("path", target).EndObject().Finish();
  } else {
    *context.out << target << '\n';
  }
  return kExitOk;
}

}  // namespace

void RegisterAttachmentCommands(CommandTable& table) {
  table.Add({"attachments", std::string(kAttachmentsUsage), Attachments});
  table.Add({"save-attachment", std::string(kSaveUsage), SaveAttachment});
}

}  // namespace tessel::cli
