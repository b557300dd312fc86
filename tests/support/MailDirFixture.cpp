// SPDX-License-Identifier: MIT
#include "support/MailDirFixture.h"

#include <fstream>
#include <sstream>

#include "app/Directories.h"
#include "app/Dialogs.h"
#include "app/Progress.h"
#include "file/BufferedFile.h"
#include "file/Log.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel::test {

// Gives each test a known starting state: the constructor points directories and settings at a
// fresh temporary directory, and the destructor resets the shared state again. ShortNamesFixture
// adds two settings on top, after the base constructor has cleared the settings.
MailDirFixture::MailDirFixture() {
  CloseLog();
  ResetSettingsForTest();
  SetDirectoriesForTest(dir_.path(), dir_.path(), dir_.path());
  SetSettingsFiles(dir_.File("Tessel.ini"), "");
  SetMailCheckRunning(false);
  SetConnectionOpen(false);
  ProgressEnd();
  SetTraceHooks({});
  BufferedFile::SetWriteFaultForTest(std::nullopt);
  // Comes last, so that anything the calls above made the host record is dropped.
  host_.ClearRecords();
}

ShortNamesFixture::ShortNamesFixture() {
  std::string directory = Dir();
  // A path such as "/tmp/x/" is stored as "/tmp/x", while a lone "/" is kept.
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  SetIniString(setting::AutoReceiveAttachmentsDirectory, directory);
  SetIniShort(setting::ShortAttachmentNames, 1);
}

MailDirFixture::~MailDirFixture() {
  // Members are destroyed after this body, so the host and the directory still exist here.
  ProgressEnd();
  CloseLog();
  SetTraceHooks({});
  BufferedFile::SetWriteFaultForTest(std::nullopt);
  ResetSettingsForTest();
  SetMailCheckRunning(false);
  SetConnectionOpen(false);
}

void MailDirFixture::WriteFile(const std::string& name, const std::string& content) const {
  std::ofstream out(dir_.File(name), std::ios::binary | std::ios::trunc);
  out << content;
}

std::string MailDirFixture::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tessel::test
