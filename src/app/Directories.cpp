// SPDX-License-Identifier: MIT
#include "app/Directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/AppStrings.h"
#include "app/Dialogs.h"
#include "app/FileOps.h"
#include "settings/ProfileFile.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// The older layouts' sections, converted in this order.
constexpr int kOldSections[] = {9997, 9998, 9999};
// Both names end in "/", because they are joined straight onto a path that already has its own
// slash.
constexpr const char* kDropDirectoryName = "drop/";
constexpr const char* kDataDirectoryName = "tessel/";

// The one set of directories this process uses. Between SetMailDirectory and the end of
// InitDirectoriesFrom, mail may hold the path of a settings file instead of a directory.
struct Directories {
  std::string mail;
  std::string program;
  std::string temp;
  // True once program is filled, by the lookup or by a test, so that ProgramDirectory does not
  // look again.
  bool programSet = false;
};

// Built on first use. The accessors return references into this object, so a reference kept by a
// caller shows the new value after another InitDirectoriesFrom.
Directories& Dirs() {
  static Directories dirs;
  return dirs;
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// When the link cannot be read the result is "./", so the defaults file is then looked for in the
// working directory.
std::string FindProgramDirectory() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "./";
  return WithSlash(exe.parent_path().string());
}

std::string HomeDirectory() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = ::getpwuid(::getuid())) return entry->pw_dir ? entry->pw_dir : "";
  return {};
}

// Makes a directory and any missing parents, each new one readable by the user only; false with the reason.
bool MakePrivateDirectories(const std::string& path, std::string& reason) {
  // Works from the top down by recursion: "/a/b/c/" becomes "/a/b/c", and "/a/b" is made before
  // it. The slash > 0 test ends the recursion below the root, and a relative name without a slash
  // goes straight to mkdir.
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (IsDirectory(dir)) return true;
  const std::size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakePrivateDirectories(dir.substr(0, slash), reason)) return false;
  // Another process may create the directory between the check above and this call, so EEXIST
  // counts as success if a directory is there now.
  if (::mkdir(dir.c_str(), 0700) == 0 || (errno == EEXIST && IsDirectory(dir))) return true;
  if (reason.empty()) reason = dir + ": " + std::strerror(errno);
  return false;
}

// The per-user data directory ($XDG_DATA_HOME/tessel/, else ~/.local/share/tessel/), created 0700 with any missing
// parents; empty (after saying why) when there is no such place or it cannot be made. Mail is never put beside the
// program instead: that directory may be shared or read-only, and mail left there would be lost to the user.
std::string UserDataDirectory() {
  std::string base = Environment("XDG_DATA_HOME");
  // Relative values are to be ignored, so that the directory never depends on where the program was started.
  if (base.empty() || base.front() != '/') {
    std::string home = HomeDirectory();
    if (home.empty() || home.front() != '/') {
      ErrorDialog(str::NoDataDirectory);
      return {};
    }
    base = WithSlash(home) + ".local/share";
  }
  std::string dir = WithSlash(base) + kDataDirectoryName;
  std::string reason;
  if (!MakePrivateDirectories(dir, reason)) {
    ErrorDialog(str::DataDirectoryFailed, dir, reason);
    return {};
  }
  return dir;
}

std::string TempFromEnvironment() {
  // The first variable that is set wins, even if its directory is unusable; InitDirectoriesFrom
  // then falls back to the mail directory and does not try the next variable.
  for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
    std::string value = Environment(name);
    if (!value.empty()) return WithSlash(value);
  }
  return {};
}

// The slash alone decides: "./work" is taken as a directory, "work" as a settings file name.
bool NamesDirectory(std::string_view word) { return word.find('/') != std::string_view::npos; }

}  // namespace

const std::string& MailDirectory() { return Dirs().mail; }

const std::string& ProgramDirectory() {
  Directories& dirs = Dirs();
  if (!dirs.programSet) {
    dirs.program = FindProgramDirectory();
    dirs.programSet = true;
  }
  return dirs.program;
}

const std::string& TempDirectory() { return Dirs().temp; }

std::string DropDirectory() { return MailDirectory() + kDropDirectoryName; }

// Accepts anything that exists, so a regular file passes too and is stored without a final slash.
// A failure leaves the mail directory as it was.
bool SetMailDirectory(std::string_view path, std::string_view sourceName) {
  std::string dir(path);
  TrimSpaces(dir);
  // Dropped before the check, because access() fails for a regular file's path that ends in a
  // slash. A lone "/" is kept.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!dir.empty() && !FileAccess(dir, false)) {
    ErrorDialog(str::DirectoryMissing, std::string(sourceName), std::string(path));
    return false;
  }
  if (IsDirectory(dir)) dir = WithSlash(dir);
  Dirs().mail = dir;
  return true;
}

// Needs the mail directory to be set already, since an empty or bare iniName is placed in it; a
// name with a slash is used as given.
void ChooseSettingsFiles(std::string_view iniName) {
  std::string defaults = ProgramDirectory() + kDefaultsSettingsName;
  if (!FileAccess(defaults, false)) defaults.clear();
  std::string user;
  if (iniName.empty()) {
    user = MailDirectory() + kUserSettingsName;
  } else if (NamesDirectory(iniName)) {
    user = std::string(iniName);
  } else {
    user = MailDirectory() + std::string(iniName);
  }
  for (const std::string& file : {user, defaults}) {
    if (file.empty() || !FileAccess(file, false)) continue;
    auto profile = ProfileFile::Load(file);
    // A file that already has keys in the current section is left alone, so old values cannot
    // replace newer ones.
    if (!profile || profile->SectionHasKeys(LoadString(kFirstSettingNumber))) continue;
    // A false result ends the conversion of this file only; the other file still gets its turn.
    for (int section : kOldSections)
      if (!MigrateSections(file, section)) break;
  }
  SetSettingsFiles(user, defaults);
}

bool InitDirectories(std::string_view commandLine) {
  std::string line(commandLine);
  TrimSpaces(line);
  // Only the first space separates: "/srv/mail Work.ini" gives a directory and a settings file,
  // while a directory with a space in its name needs InitDirectoriesFrom.
  size_t blank = line.find(' ');
  std::string word = line.substr(0, blank);
  std::string iniName;
  if (blank != std::string::npos) {
    iniName = line.substr(blank + 1);
    TrimSpaces(iniName);
  }
  // A lone word without a path separator is a settings file name, not a directory.
  if (blank == std::string::npos && !NamesDirectory(word)) return InitDirectoriesFrom("", word);
  return InitDirectoriesFrom(word, iniName);
}

bool InitDirectoriesFrom(std::string_view directory, std::string_view iniNameGiven) {
  Directories& dirs = Dirs();
  dirs.temp = TempFromEnvironment();
  ProgramDirectory();
  dirs.mail.clear();

  std::string iniName(iniNameGiven);
  bool haveDirectory = !directory.empty();
  bool ok = true;
  if (haveDirectory) {
    ok = SetMailDirectory(directory, LoadString(str::SourceCommandLine));
  } else {
    std::string value = Environment("TESSEL");
    TrimSpaces(value);
    if (NamesDirectory(value)) {
      haveDirectory = true;
      ok = SetMailDirectory(value, LoadString(str::SourceEnvironment));
    } else if (!value.empty() && iniName.empty()) {
      // A name in the variable counts only when the caller gave none; the mail directory is then
      // still the per-user one.
      iniName = value;
    }
  }
  if (!ok) return false;
  if (!haveDirectory) {
    dirs.mail = UserDataDirectory();
    if (dirs.mail.empty()) return false;
  }

  // SetMailDirectory adds a slash only to directories, so a path without one names a file. With no
  // iniName it is taken as the settings file.
  if (!iniName.empty() || dirs.mail.empty() || dirs.mail.back() == '/' || IsDirectory(dirs.mail)) {
    dirs.mail = WithSlash(dirs.mail);
    ChooseSettingsFiles(iniName);
  } else {
    std::string settingsFile = dirs.mail;
    // "/srv/mail/Work.ini" gives "/srv/mail/". Without any slash, npos + 1 wraps to 0 and mail
    // becomes empty, which makes the file name relative to the working directory.
    dirs.mail = settingsFile.substr(0, settingsFile.rfind('/') + 1);
    ChooseSettingsFiles(settingsFile);
  }
  // Done last, because mail has its final value only here.
  if (dirs.temp.empty() || !IsDirectory(dirs.temp) || !FileAccess(dirs.temp, true)) dirs.temp = dirs.mail;
  return true;
}

void SetProgramDirectoryForTest(std::string_view directory) {
  Dirs().program = WithSlash(std::string(directory));
  // Keeps a later InitDirectoriesFrom from replacing the test's value.
  Dirs().programSet = true;
}

void SetDirectoriesForTest(std::string_view mail, std::string_view program, std::string_view temp) {
  Directories& dirs = Dirs();
  dirs.mail = WithSlash(std::string(mail));
  dirs.program = WithSlash(std::string(program));
  dirs.programSet = true;
  dirs.temp = WithSlash(std::string(temp));
}

}  // namespace tessel
