// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

/// Width of the short text fields of a header state (type, subtype, encoding, dates, subject, from, parameters).
inline constexpr std::size_t kHeaderTextLimit = 31;
/// Bytes of the Subject and From kept for showing them decoded: room for encoded words of 31 characters.
inline constexpr std::size_t kShownTextLimit = 1024;
/// Width of a parameter value. Boundaries may have 70 characters (RFC 2046 section 5.1.1) and common
/// mail programs use more than 31, so parameter values are kept longer than the other fields; a file name of
/// 255 bytes percent-encoded (RFC 2231), with its charset and language, needs three times that.
inline constexpr std::size_t kParameterValueLimit = 1024;
/// Width of the Message-Id field of a header state.
inline constexpr std::size_t kMessageIdLimit = 127;
/// The parameter under which the Content-Disposition value is kept beside the Content-Type parameters.
inline constexpr std::string_view kDispositionParameter = "Content-Disposition:";

/// One Content-Type or Content-Disposition parameter.
struct MimeParameter {
  std::string name;
  std::string value;
};

/// What the reader learned from one header: the message's own, a body part's, or an enclosed message's.
struct HeaderState {
  std::string contentType = "text";
  std::string contentSubtype = "plain";
  std::string transferEncoding;
  std::string receivedDate;   ///< the text after the first "," of the first Received field that has one
  std::string messageId;
  std::string status;
  std::string subject;
  std::string from;           ///< display form of the From value
  std::string subjectShown;   ///< the Subject and the From display form up to kShownTextLimit, for the
  std::string fromShown;      ///< progress window, which decodes them (the fields above are cut for the log)
  std::vector<MimeParameter> parameters;
  int32_t headerStart = 0;    ///< mailbox position where this header's text begins
  int32_t headerEnd = 0;      ///< mailbox position where its body begins
  bool onlyMimeFields = true; ///< no field but Content-*, Status and Mime-Version: a part header to be removed
  bool mime10 = false;        ///< "Mime-Version: 1.0" was seen (or the header belongs to a body part)
  bool richtext = false;
  bool partial = false;
  int32_t remainingSize = 0;  ///< bytes still expected, for the progress bar

  /// The value of a parameter, compared without regard to case; nullptr when absent.
  const std::string* Parameter(std::string_view name) const;
  /// Replaces or adds a parameter, cut to the field width.
  void SetParameter(std::string_view name, std::string_view value);
  /// True when the type (and, when given, the subtype) match without regard to case.
  bool Is(std::string_view type, std::string_view subtype = {}) const;
};

}  // namespace tessel
