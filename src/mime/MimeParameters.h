// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/HeaderState.h"

namespace tessel {

/// A Content-Type or Content-Disposition value taken apart: the first word (type/subtype, or the
/// disposition) and its parameters, names without regard to case, quoted values unquoted (RFC 2045 section 5.1).
struct ParsedMimeValue {
  std::string type;
  std::string subtype;
  std::vector<MimeParameter> parameters;
};
ParsedMimeValue ParseMimeValue(std::string_view value);

/// A parameter's value as UTF-8 text: the RFC 2231 forms (name*=charset'lang'%XX..., continuations name*0,
/// name*1*, ...) joined and decoded, else the plain value with its RFC 2047 encoded words decoded (as many
/// mail programs write names). Bytes in no known charset are read as Latin-1. nullopt when absent.
std::optional<std::string> DecodedParameter(const std::vector<MimeParameter>& parameters, std::string_view name);

}  // namespace tessel
