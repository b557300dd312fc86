// SPDX-License-Identifier: MIT
// Attachment names come from the sender: whatever they hold, the short name must stay a plain name inside the
// attachment directory. The [Mappings] parser and lookups must survive any settings text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/AttachmentFile.h"
#include "mime/HeaderState.h"
#include "mime/Mappings.h"

namespace {

void CheckPlainName(const std::string& name) {
  const bool plain = !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
                     name.find('\0') == std::string::npos && name != "." && name != "..";
  if (!plain) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string name = tessel::MakeShortFileName(text);
  CheckPlainName(name);
  if (name.size() > 2 * tessel::kShortNamePartLimit + 1) std::abort();
  CheckPlainName(tessel::NumberedFileName(name, 1 + static_cast<int>(size % 100000)));
  // Full names: still a plain name, no control character, within what Linux takes.
  for (const std::string& full : {tessel::MakeLongFileName(text),
                                   tessel::NumberedLongFileName(tessel::MakeLongFileName(text), 1 + static_cast<int>(size % 100000))}) {
    CheckPlainName(full);
    if (full.size() > tessel::kLongNameLimit) std::abort();
    for (char c : full)
      if (static_cast<unsigned char>(c) < 32 || c == 127) std::abort();
  }

  const tessel::MappingTable table = tessel::ParseMappings(text);
  tessel::HeaderState part;
  part.parameters = {{"x-mac-type", "54455854"}, {"x-mac-creator", "74747874"}};
  tessel::MapIncoming(table, part, text);
  tessel::MapMacType(table, {'T', 'E', 'X', 'T'}, {'t', 't', 'x', 't'}, text);
  tessel::MapOutgoing(table, text.substr(0, 3));
  return 0;
}
