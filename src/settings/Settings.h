// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

/// Numbers from this one up are settings; numbers below it are plain texts of the string table.
inline constexpr int kFirstSettingNumber = 10000;
/// First and last number of the settings this program adds beyond the older ones; they belong to "Settings".
inline constexpr int kFirstAddedSettingNumber = 12000;
inline constexpr int kLastAddedSettingNumber = 12999;
/// Size of each rotating result buffer of GetIniString, and the size -1 stands for.
inline constexpr int kIniBufferSize = 256;
/// Number of rotating result buffers used in turn when GetIniString gets no buffer.
inline constexpr int kIniBufferCount = 16;
/// Longest value FlushSettings writes; longer values are shortened.
inline constexpr int kIniMaxWrittenValue = 254;
/// Name of the user settings file in the mail directory.
inline constexpr const char* kUserSettingsName = "Tessel.ini";
/// Name of the defaults settings file beside the program.
inline constexpr const char* kDefaultsSettingsName = "DTessel.ini";

/// The text of a setting (or, below 10000 or with plainText, of the string-table entry itself), at most size - 1
/// characters. A null buffer uses one of 16 rotating buffers of 256 characters; size -1 also means 256.
const char* GetIniString(int number, char* buffer = nullptr, int size = -1, bool plainText = false);
/// The whole text of a setting (or plain entry below 10000) as a string.
std::string GetIniText(int number);
/// The setting converted like atoi from at most 9 characters, as a signed 16-bit number.
int16_t GetIniShort(int number);
/// The setting converted like atol from at most 19 characters, as a signed 32-bit number.
int32_t GetIniLong(int number);
/// Reads "%d,%d,%d,%d" into the outputs (missing numbers leave theirs unchanged); false when the value is empty.
bool GetIniRect(int number, int& left, int& top, int& right, int& bottom);

/// Caches a new value; marks it changed when it differs (with case) from the cached one. False for plain texts.
bool SetIniString(int number, std::string_view text);
/// Stores the decimal text of the value.
bool SetIniShort(int number, int16_t value);
/// Stores the decimal text of the value.
bool SetIniLong(int number, int32_t value);
/// Stores "left,top,right,bottom".
bool SetIniRect(int number, int left, int top, int right, int bottom);

/// Sign of comparing the value with text, with case: n < 0 whole texts, n > 0 the first n characters, n = 0
/// whether text begins with the value. A null text gives 1.
int IniCompare(int number, const char* text, int n = -1);
/// IniCompare without regard to ASCII case.
int IniCompareNoCase(int number, const char* text, int n = -1);
/// Index (0 for first) of the first entry from first to last that matches text without regard to case, or -1;
/// n as for IniCompare with the entry in place of the value.
int FindStringInRange(int first, int last, const char* text, int n = -1);

/// Writes every changed setting to the user file; true when all were written.
bool FlushSettings();
/// Collects the keys of the older section sectionNumber (9997, 9998, 9999) into "Settings"; false when the
/// file cannot be read or written (it is then left as it was).
bool MigrateSections(const std::string& file, int sectionNumber);

/// Chooses the user file (read and written) and the defaults file (only read; may be empty).
void SetSettingsFiles(const std::string& userFile, const std::string& defaultsFile);
/// The user settings file path.
const std::string& UserSettingsFile();
/// The defaults settings file path; empty when there is none.
const std::string& DefaultsSettingsFile();

/// The section name of a setting number ("Settings" below 10400, else the entry of its hundred).
std::string SettingSection(int number);
/// The key of a setting number: its entry text up to the first line feed.
std::string SettingKey(int number);
/// The built-in default of a setting number: its entry text after the first line feed.
std::string SettingDefault(int number);
/// Where a setting's value comes from: the user settings file, the defaults file beside the program, or the
/// built-in default (as the files are on disk; a value set in this run and not yet written is not counted).
enum class SettingSource { User, Defaults, BuiltIn };
SettingSource SourceOfSetting(int number);
/// The numbers of every known setting, in table order.
std::vector<int> AllSettingNumbers();
/// The number of the setting whose key matches without regard to case, or 0.
int FindSettingByKey(std::string_view key);

/// Test only: forgets every cached value and both file paths, so that the next test starts clean.
void ResetSettingsForTest();

}  // namespace tessel
