// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/ScriptedHost.h"
#include "support/TempDir.h"

namespace tessel::test {

/// A fixture whose mail directory, program directory and temporary directory are a fresh TempDir, with
/// "Tessel.ini" there as the user settings file, no defaults file, a clean settings cache, a scripted host, no log,
/// no progress display, no trace hooks and no injected write failure. Each test starts clean.
class MailDirFixture : public ::testing::Test {
 protected:
  MailDirFixture();
  ~MailDirFixture() override;

  /// The mail directory, ending with "/".
  const std::string& Dir() const { return dir_.path(); }
  /// A path inside the mail directory.
  std::string File(const std::string& name) const { return dir_.File(name); }
  /// Writes a file inside the mail directory.
  void WriteFile(const std::string& name, const std::string& content) const;
  /// Reads a whole file; empty when missing.
  static std::string ReadFile(const std::string& path);

  TempDir dir_;
  ScriptedHost host_;
};

/// A mail directory whose attachments are saved beside the mailboxes under 8-character names (the settings
/// AutoReceiveAttachmentsDirectory and ShortAttachmentNames), the layout the reader's structure tests describe.
class ShortNamesFixture : public MailDirFixture {
 protected:
  ShortNamesFixture();
};

}  // namespace tessel::test
