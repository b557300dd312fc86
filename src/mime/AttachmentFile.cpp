// SPDX-License-Identifier: MIT
#include "mime/AttachmentFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "app/Dialogs.h"
#include "app/Directories.h"
#include "file/BufferedFile.h"
#include "file/FileStrings.h"
#include "mime/AttachmentSyncBatch.h"
#include "mime/MimeStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Characters a short name never keeps, besides those below 33 and above 127.
constexpr std::string_view kUnsafeNameCharacters = " \t\r\n\".*+,/:;<=>?[\\]|";
constexpr std::size_t kNumberedExtensionLimit = 4;  // the dot and three characters
// A directory full of "name1" to "name99999" is not worth searching further.
constexpr int kMaxNumberedNames = 99999;
constexpr mode_t kAttachmentMode = 0600;
constexpr mode_t kAttachFolderMode = 0700;
// The longest ending (with its dot) a full name keeps as its extension when it is shortened or numbered.
constexpr std::size_t kLongExtensionLimit = 16;

std::string KeepNameCharacters(std::string_view text) {
  std::string kept;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 127 || kUnsafeNameCharacters.find(c) != std::string_view::npos) continue;
    kept += c;
    if (kept.size() == kShortNamePartLimit) break;
  }
  return kept;
}

int DecimalDigits(int i) {
  int digits = 1;
  for (; i >= 10; i /= 10) ++digits;
  return digits;
}

bool IsWritableDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

void ReportCreateFailure(const std::string& path, int error) {
  const std::string message = FormatString(str::OpenFailed, path, std::string(LoadString(str::OpenForWriting)));
  ErrorDialog(str::FileErrorReport, message, FileErrorCause(error), error);
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::string(name);
}

// The names of one attachment directory as this run knows them: read once from the directory, then kept up to
// date with every file this run makes or removes, and with every name the exclusive create finds taken. With
// the next number to try for each plain name, finding a free name costs no failed create for the names
// already known, however many the directory holds. The create still decides: a file someone else made
// meanwhile is passed over, never written through. (A known file someone else deletes is noticed only when it
// is the plain name: then the directory is read again.)
struct DirectoryNames {
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, int> next;  // by plain name; absent: 1
  // Short names of one number length share their numbered forms ("scan1234.pdf" and "scan1299.pdf" both
  // give "scan12" + two digits + ".pdf"): by that form, the number below which all are known taken, so that
  // a name whose short forms are used up does not walk again past every one another name found taken.
  std::unordered_map<std::string, int> family;
};

// The numbered short form of `numbered` without its number: its family.
std::string FamilyOf(std::string_view name, std::string_view numbered, int i) {
  const std::size_t dot = name.rfind('.');
  const std::size_t extension = dot == std::string_view::npos ? 0 : std::min(name.size() - dot, kNumberedExtensionLimit);
  const std::size_t digits = static_cast<std::size_t>(DecimalDigits(i));
  std::string family(numbered.substr(0, numbered.size() - extension - digits));
  family += '\0';
  family += std::to_string(digits);
  family += numbered.substr(numbered.size() - extension);
  return family;
}

void ReadDirectoryNames(const std::string& directory, DirectoryNames& names) {
  names.taken.clear();
  names.next.clear();
  names.family.clear();
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) return;
  while (const dirent* entry = ::readdir(stream)) names.taken.insert(entry->d_name);
  ::closedir(stream);
}

std::mutex& NamesMutex() {
  static std::mutex mutex;
  return mutex;
}

// By directory path with its trailing "/"; the caller holds NamesMutex.
DirectoryNames& NamesOf(const std::string& directory) {
  static std::unordered_map<std::string, DirectoryNames> books;
  auto [book, added] = books.try_emplace(directory);
  if (added) ReadDirectoryNames(directory, book->second);
  return book->second;
}

// A new file's name reaches the disk with its directory.
void SyncDirectoryOf(const std::string& path) {
  const std::string directory = path.substr(0, path.rfind('/') + 1);
  const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string MakeShortFileName(std::string_view proposedName) {
  proposedName = proposedName.substr(0, proposedName.find_first_of("\r\n"));
  const std::size_t dot = proposedName.rfind('.');
  std::string name = KeepNameCharacters(proposedName.substr(0, dot));
  // A name of only an extension would be hidden, and "." or ".." would name a directory.
  if (name.empty()) name = std::string(LoadString(mime_string::Untitled));
  if (dot != std::string_view::npos) name += "." + KeepNameCharacters(proposedName.substr(dot + 1));
  return name;
}

std::string MakeLongFileName(std::string_view proposedName) {
  proposedName = proposedName.substr(0, proposedName.find_first_of("\r\n"));
  std::string name;
  for (char c : proposedName) {
    const auto byte = static_cast<unsigned char>(c);
    // "/" would name a directory, control characters trouble every terminal that lists the name.
    if (c == '/' || byte < 32 || byte == 127) continue;
    name += c;
  }
  // A leading dot hides the file (and "." and ".." name directories); leading blanks hide the name.
  const std::size_t first = name.find_first_not_of(". \t");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (name.empty()) return std::string(LoadString(mime_string::Untitled));
  if (name.size() > kLongNameLimit) {
    const std::size_t dot = name.rfind('.');
    std::string extension =
        dot != std::string::npos && name.size() - dot <= kLongExtensionLimit ? name.substr(dot) : std::string();
    const std::size_t limit = kLongNameLimit - extension.size();
    std::size_t keep = limit;
    // Never cut a UTF-8 character in two (a name that is no UTF-8 at all is cut at the limit).
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    if (keep == 0) keep = limit;
    name = name.substr(0, keep) + extension;
  }
  return name;
}

std::string MakeAttachmentFileName(std::string_view proposedName) {
  if (GetIniShort(setting::ShortAttachmentNames) != 0) return MakeShortFileName(proposedName);
  return MakeLongFileName(proposedName);
}

std::string NumberedLongFileName(std::string_view name, int i) {
  std::size_t dot = name.rfind('.');
  // Only a short ending counts as the extension the number goes before.
  if (dot != std::string_view::npos && name.size() - dot > kLongExtensionLimit) dot = std::string_view::npos;
  std::string_view base = name.substr(0, dot == 0 ? name.size() : dot);
  const std::string_view extension = dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
  const std::string number = std::to_string(i);
  const std::size_t room = kLongNameLimit - std::min(kLongNameLimit, number.size() + extension.size());
  std::size_t keep = std::min(base.size(), room);
  const std::size_t limit = keep;
  while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  if (keep == 0) keep = limit;
  return std::string(base.substr(0, keep)) + number + std::string(extension);
}

std::string NumberedFileName(std::string_view name, int i) {
  const std::size_t dot = name.rfind('.');
  std::string_view base = name.substr(0, dot);
  const int room = static_cast<int>(kShortNamePartLimit) - DecimalDigits(i);
  base = base.substr(0, static_cast<std::size_t>(std::max(room, 0)));
  base = base.substr(0, base.find('.'));
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot, kNumberedExtensionLimit);
  return std::string(base) + std::to_string(i) + std::string(extension);
}

std::string AttachmentDirectory() {
  std::string directory = GetIniText(setting::AutoReceiveAttachmentsDirectory);
  if (directory.empty()) {
    // Attachments are kept apart from the mailboxes; the folder has no ".fol" ending, so it is never a
    // mail folder.
    directory = MailDirectory();
    if (!directory.empty() && directory.back() != '/') directory += '/';
    directory += kAttachFolder;
    ::mkdir(directory.c_str(), kAttachFolderMode);
  }
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

AttachmentFile::AttachmentFile() : file_(std::make_unique<BufferedFile>(kBulkBufferSize, true)) {}

AttachmentFile::~AttachmentFile() = default;

std::string AttachmentFile::name() const { return path_.substr(path_.rfind('/') + 1); }

bool AttachmentFile::Write(std::string_view bytes) {
  if (failed_ || !file_->IsOpen()) return false;
  const auto length = static_cast<FilePos>(bytes.size());
  const FilePos written =
      length >= kBulkBufferSize ? file_->WriteThrough(bytes.data(), length) : file_->Write(bytes.data(), length);
  if (written < 0) {
    // A file cut short (a full disk) must not stay behind under the name the message points to.
    failed_ = true;
    Remove();
    return false;
  }
  size_ += static_cast<int64_t>(bytes.size());
  return true;
}

bool AttachmentFile::Close() {
  if (!file_->IsOpen()) return !failed_;
  // The server may delete the message as soon as it is stored, so the file must be on the disk by then: now,
  // or with the batch of files that is synced before the message's mailbox is.
  AttachmentSyncBatch* batch = AttachmentSyncBatch::Current();
  if (batch) {
    if (file_->Flush() < 0) failed_ = true;
    if (!failed_) ::sync_file_range(file_->Handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (file_->Close() != kFileOk) failed_ = true;
  } else if (file_->Sync() != kFileOk || file_->Close() != kFileOk) {
    failed_ = true;
  }
  if (failed_) {
    Remove();
    return false;
  }
  if (batch)
    batch->Add(path_);
  else
    SyncDirectoryOf(path_);
  return true;
}

void AttachmentFile::Remove() {
  file_->SetReports(false);
  file_->Close();
  if (::unlink(path_.c_str()) != 0) return;
  const std::lock_guard lock(NamesMutex());
  DirectoryNames& names = NamesOf(directory_);
  names.taken.erase(name());
  // The freed name may lie below any family's mark.
  names.family.clear();
  if (number_ == 0) return;
  // The number is free again for the next attachment of the name.
  const auto next = names.next.find(plainName_);
  if (next != names.next.end()) next->second = std::min(next->second, number_);
}

namespace {

// O_EXCL: the name is taken, never an existing file or a link written through.
int CreateExclusive(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kAttachmentMode);
}

}  // namespace

std::unique_ptr<AttachmentFile> CreateAttachmentFile(std::string_view directory, std::string_view proposedName) {
  const bool shortNames = GetIniShort(setting::ShortAttachmentNames) != 0;
  const std::string name = shortNames ? MakeShortFileName(proposedName) : MakeLongFileName(proposedName);
  const std::string folder = JoinPath(directory, "");
  std::string path = folder + name;
  int i = 0;
  int fd = -1;
  {
    const std::lock_guard lock(NamesMutex());
    DirectoryNames& names = NamesOf(folder);
    // The plain name is always tried first: a name freed by anyone is used again.
    fd = CreateExclusive(path);
    if (fd >= 0) {
      // A plain name this run took for taken has gone: the directory changed behind its back.
      if (names.taken.count(name) != 0) ReadDirectoryNames(folder, names);
      names.taken.insert(name);
      // A free plain name means the numbered ones may have gone too: the next search starts from 1 again.
      names.next.erase(name);
    } else if (errno != EEXIST) {
      ReportCreateFailure(path, errno);
      return nullptr;
    } else {
      names.taken.insert(name);
      const auto next = names.next.find(name);
      int* family = nullptr;  // the mark of i's family, short names only
      int familyDigits = 0;
      for (i = next != names.next.end() ? next->second : 1; i <= kMaxNumberedNames; ++i) {
        const std::string numbered = shortNames ? NumberedFileName(name, i) : NumberedLongFileName(name, i);
        if (shortNames && DecimalDigits(i) != familyDigits) {
          familyDigits = DecimalDigits(i);
          family = &names.family[FamilyOf(name, numbered, i)];
          int lowest = 1;
          for (int d = 1; d < familyDigits; ++d) lowest *= 10;
          *family = std::max(*family, lowest);
          if (*family > i) {
            // Every form of the family below the mark is taken: go on from there (or the next length).
            i = std::min(*family, kMaxNumberedNames + 1) - 1;
            continue;
          }
        }
        const bool atMark = family && *family == i;
        if (names.taken.count(numbered) != 0) {
          if (atMark) ++*family;
          continue;
        }
        path = folder + numbered;
        fd = CreateExclusive(path);
        if (fd < 0 && errno != EEXIST) {
          ReportCreateFailure(path, errno);
          return nullptr;
        }
        names.taken.insert(numbered);
        if (atMark) ++*family;
        if (fd >= 0) {
          names.next[name] = i + 1;
          break;
        }
      }
      if (fd < 0) {
        ReportCreateFailure(JoinPath(directory, NumberedFileName(name, kMaxNumberedNames)), EEXIST);
        return nullptr;
      }
    }
  }
  std::unique_ptr<AttachmentFile> file(new AttachmentFile());
  file->path_ = path;
  file->directory_ = folder;
  file->plainName_ = name;
  file->number_ = i;
  // The buffered file opens the name again; it must still be the file made above.
  if (file->file_->Open(path, kOpenWrite) < 0) {
    ::close(fd);
    file->Remove();
    return nullptr;
  }
  struct stat made {}, opened {};
  const bool same = ::fstat(fd, &made) == 0 && ::fstat(file->file_->Handle(), &opened) == 0 &&
                    made.st_dev == opened.st_dev && made.st_ino == opened.st_ino;
  ::close(fd);
  if (!same) {
    file->file_->SetReports(false);
    file->file_->Close();
    return nullptr;
  }
  return file;
}

std::unique_ptr<AttachmentFile> OpenAttachmentFile(std::string_view proposedName) {
  const std::string directory = AttachmentDirectory();
  if (!IsWritableDirectory(directory)) {
    ErrorDialog(mime_string::BadAttachmentDirectory, directory);
    return nullptr;
  }
  return CreateAttachmentFile(directory, proposedName);
}

std::string AttachmentLineText(std::string_view path) {
  return std::string(LoadString(mime_string::AttachmentConverted)) + std::string(path) + "\r\n";
}

int WriteAttachmentLine(BufferedFile& mail, std::string_view path, int32_t& attachmentLinePosition) {
  if (mail.Flush() != kFileOk) return -1;
  const FilePos position = mail.Tell();
  if (mail.Write(AttachmentLineText(path)) < 0) return -1;
  attachmentLinePosition = static_cast<int32_t>(position);
  return 1;
}

}  // namespace tessel
