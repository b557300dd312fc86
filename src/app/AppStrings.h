// SPDX-License-Identifier: MIT
#pragma once

// Numbers of the string-table texts of the application services (1000-1499).

namespace tessel::str {

inline constexpr int DirectoryMissing = 1000;
inline constexpr int AppCaption = 1001;
inline constexpr int DialogDismissed = 1002;
inline constexpr int SourceCommandLine = 1003;
inline constexpr int SourceEnvironment = 1004;
inline constexpr int ProgressTitle = 1005;
inline constexpr int DropToHeader = 1006;
inline constexpr int DropSubjectHeader = 1007;
inline constexpr int DropExtension = 1008;
inline constexpr int DataDirectoryFailed = 60600;
inline constexpr int NoDataDirectory = 60601;

// One writer per mail directory.
inline constexpr int MailDirBusy = 60800;

}  // namespace tessel::str
