// SPDX-License-Identifier: MIT
// tessel-cli import: raw message files stored through the same code that stores a message fetched by POP3.
#include <sys/stat.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "Json.h"
#include "StoreCommands.h"
#include "file/BufferedFile.h"
#include "mime/AttachmentSyncBatch.h"
#include "mime/FileLineSource.h"
#include "pop/Intake.h"
#include "store/MailboxMap.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel::cli {
namespace {

constexpr std::string_view kImportUsage = "import [--mailbox NAME] [--mbox] FILE...";
constexpr std::string_view kDefaultMailbox = "In";

struct ImportOptions {
  std::string mailbox{kDefaultMailbox};
  bool mbox = false;
  std::vector<std::string> files;
};

bool ParseImportOptions(const std::vector<std::string>& args, ImportOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--mbox") {
      options.mbox = true;
    } else if (args[i] == "--mailbox" && i + 1 < args.size()) {
      options.mailbox = args[++i];
    } else if (args[i].starts_with("--") && args[i] != "--") {
      return false;
    } else {
      options.files.push_back(args[i]);
    }
  }
  return !options.files.empty();
}

// The size the progress bar counts against: the file's, within the 32-bit range the reader keeps.
int32_t ProgressSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
}

// Stores every message of one file; false after a failure (already reported).
bool ImportFile(CliContext& context, const std::string& path, bool mbox, CTocDoc& toc, BufferedFile& mail,
                std::vector<CSummary*>& added) {
  FileLineSource source;
  if (!source.Open(path, mbox)) {
    *context.err << "tessel-cli: import: cannot read " << path << '\n';
    return false;
  }
  const int32_t size = mbox ? 0 : ProgressSize(path);
  while (source.NextMessage()) {
    const IntakeResult result = ReceiveMessage({source, mail, toc, size, false});
    if (result.result < 0 || source.failed()) {
      *context.err << "tessel-cli: import: " << path << ": the message could not be stored\n";
      return false;
    }
    if (result.decodeErrors > 0)
      *context.err << "tessel-cli: import: " << path << ": " << result.decodeErrors
                   << " decoding error(s) in attachments\n";
    added.insert(added.end(), result.added.begin(), result.added.end());
  }
  if (source.failed()) {
    *context.err << "tessel-cli: import: cannot read " << path << '\n';
    return false;
  }
  return true;
}

int RunImport(CliContext& context) {
  ImportOptions options;
  if (!ParseImportOptions(context.args, options)) return UsageError(context, kImportUsage);
  CTocDoc* toc = OpenMailboxByName(options.mailbox);
  if (!toc) {
    *context.err << "tessel-cli: import: no mailbox " << options.mailbox << '\n';
    return kExitFailure;
  }
  BufferedFile mail(kBulkBufferSize, true);
  if (mail.Open(toc->MBFilename(), kOpenReadWrite | kOpenAppend) < 0) return kExitFailure;
  std::vector<CSummary*> added;
  bool ok = true;
  // The attachment files are synced together, before the table of contents that lists their messages.
  AttachmentSyncBatch attachments;
  for (const auto& path : options.files) {
    ok = ImportFile(context, path, options.mbox, *toc, mail, added);
    if (!ok) break;
  }
  if (!attachments.Sync()) {
    *context.err << "tessel-cli: import: the attachment files could not be written to the disk\n";
    ok = false;
  }
  if (mail.Close() < 0) ok = false;
  if (!added.empty() && toc->IsModified() && !toc->WriteToc(false)) ok = false;

  // The new summaries follow one another at the end of the list: each one's index is then known without a
  // search of the list for every one.
  const int first = toc->NumSums() - static_cast<int>(added.size());
  const auto indexOf = [&](std::size_t k) {
    const int at = first + static_cast<int>(k);
    return at >= 0 && toc->GetSummary(at) == added[k] ? at : toc->IndexOf(added[k]);
  };
  if (context.json) {
    JsonWriter json(*context.out);
    json.BeginArray();
    for (std::size_t k = 0; k < added.size(); ++k) WriteSummaryJson(json, *added[k], indexOf(k));
    json.EndArray();
    json.Finish();
  } else {
    for (std::size_t k = 0; k < added.size(); ++k) PrintSummaryLine(*context.out, *added[k], indexOf(k));
  }
  return ok ? kExitOk : kExitFailure;
}

}  // namespace

void RegisterImportCommands(CommandTable& table) {
  table.Add({"import", std::string(kImportUsage), RunImport});
}

}  // namespace tessel::cli
