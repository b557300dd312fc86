// SPDX-License-Identifier: MIT
#include "mime/HeaderState.h"

#include <algorithm>

namespace tessel {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

const std::string* HeaderState::Parameter(std::string_view name) const {
  for (const auto& parameter : parameters)
    if (EqualsNoCase(parameter.name, name)) return &parameter.value;
  return nullptr;
}

void HeaderState::SetParameter(std::string_view name, std::string_view value) {
  std::string cut(value.substr(0, kParameterValueLimit));
  for (auto& parameter : parameters) {
    if (EqualsNoCase(parameter.name, name)) {
      parameter.value = std::move(cut);
      return;
    }
  }
  parameters.push_back({std::string(name.substr(0, kHeaderTextLimit)), std::move(cut)});
}

bool HeaderState::Is(std::string_view type, std::string_view subtype) const {
  return EqualsNoCase(contentType, type) && (subtype.empty() || EqualsNoCase(contentSubtype, subtype));
}

}  // namespace tessel
