// SPDX-License-Identifier: MIT
#include "send/Signature.h"

#include <fstream>
#include <sstream>

#include "app/Directories.h"
#include "send/SendStrings.h"
#include "settings/StringTable.h"
#include "store/Summary.h"

namespace tessel {

std::string ReadSignature(uint16_t options) {
  const uint16_t choice = options & option::SignatureChoice;
  if (choice == 0) return {};
  const int name = choice == option::PrimarySignature ? sendstr::kSignatureFile : sendstr::kAltSignatureFile;
  std::ifstream file(MailDirectory() + std::string(LoadString(name)), std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  // A NUL ends the text, as it always has for a signature read into memory.
  std::string signature = text.str();
  signature.resize(signature.find('\0') == std::string::npos ? signature.size() : signature.find('\0'));
  return signature;
}

}  // namespace tessel
