// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// The directory of the mailboxes, tables of contents, the settings file and all other data files; ends with "/".
const std::string& MailDirectory();
/// The directory of the program file; ends with "/".
const std::string& ProgramDirectory();
/// Where temporary copies are written; ends with "/" (the mail directory when nothing better is usable).
const std::string& TempDirectory();
/// The directory searched for drop files: "drop/" in the mail directory. A program that leaves a drop file writes it
/// under another name and renames it to its ".tes" name when complete, or holds an exclusive flock while writing.
std::string DropDirectory();

/// Chooses the three directories and the settings files from the command line ("[directory] [settings file]"),
/// the "TESSEL" variable and the per-user data directory; false when a directory the user named does not exist or
/// the per-user data directory cannot be made (both after a warning).
bool InitDirectories(std::string_view commandLine);
/// The same choice from parts already separated (a front end's --dir and --ini); an empty directory means none was
/// given, so that "TESSEL" and then the per-user data directory decide.
bool InitDirectoriesFrom(std::string_view directory, std::string_view iniName);
/// Makes path the mail directory; false after the "doesn't exist" warning naming sourceName.
bool SetMailDirectory(std::string_view path, std::string_view sourceName);
/// Sets the user settings file (iniName, or "Tessel.ini" in the mail directory) and the defaults file
/// ("DTessel.ini" beside the program when it exists), and converts older settings layouts.
void ChooseSettingsFiles(std::string_view iniName);

/// Test only: sets the program directory the directory choice starts from (normally found from /proc/self/exe).
void SetProgramDirectoryForTest(std::string_view directory);
/// Test only: sets the three directories directly.
void SetDirectoriesForTest(std::string_view mail, std::string_view program, std::string_view temp);

}  // namespace tessel
