// SPDX-License-Identifier: MIT
#pragma once

// Numbers of the string-table texts of the buffered file and the log (1500-1999; causes from 8500).

namespace tessel::str {

inline constexpr int OpenFailed = 1500;
inline constexpr int OpenForWriting = 1501;
inline constexpr int OpenForReading = 1502;
inline constexpr int RenameFailed = 1503;
inline constexpr int DeleteFailed = 1504;
inline constexpr int FileErrorReport = 1505;
inline constexpr int OperationFailed = 1506;
inline constexpr int TraceWindowTitle = 1507;
/// Cause texts: 8500 + the error number of the older run-time library.
inline constexpr int FirstFileErrorCause = 8500;
inline constexpr int LastFileErrorCause = 8536;

}  // namespace tessel::str
