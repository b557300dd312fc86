// SPDX-License-Identifier: MIT
#include "mime/HeaderState.h"

#include <utility>

#include "settings/AsciiText.h"

namespace tessel {

// The pointer leads into `parameters`; adding a parameter can move the elements and leave it
// dangling.
const std::string* HeaderState::Parameter(std::string_view name) const {
  for (const auto& parameter : parameters)
    if (EqualNoCase(parameter.name, name)) return &parameter.value;
  return nullptr;
}

void HeaderState::SetParameter(std::string_view name, std::string_view value) {
  std::string cut(value.substr(0, kParameterValueLimit));
  for (auto& parameter : parameters) {
    if (EqualNoCase(parameter.name, name)) {
      // An existing entry keeps its place and the spelling of its name; only the value changes.
      parameter.value = std::move(cut);
      return;
    }
  }
  parameters.push_back({std::string(name.substr(0, kHeaderTextLimit)), std::move(cut)});
}

bool HeaderState::Is(std::string_view type, std::string_view subtype) const {
  // An empty subtype matches any, so Is("text") holds for "text/html" too.
  return EqualNoCase(contentType, type) && (subtype.empty() || EqualNoCase(contentSubtype, subtype));
}

}  // namespace tessel
