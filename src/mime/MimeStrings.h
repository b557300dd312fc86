// SPDX-License-Identifier: MIT
#pragma once

// Numbers of the mime texts in MimeStrings.inc: the decoders and attachment saving use 5000-5199,
// the header and structure reader 5200-5499.
namespace tessel::mime_string {

// Header field names known to the reader, without their colons.
inline constexpr int ContentType = 5200;
inline constexpr int ContentTransferEncoding = 5201;
inline constexpr int ContentDisposition = 5202;
inline constexpr int Status = 5203;
inline constexpr int MimeVersion = 5204;
inline constexpr int Received = 5205;
inline constexpr int MessageId = 5206;
inline constexpr int Subject = 5207;
inline constexpr int From = 5208;

// Storing a received message.
inline constexpr int PartialWarning = 5220;
inline constexpr int EstimatedSize = 5221;
inline constexpr int SuccessfullyRetrieved = 5222;
inline constexpr int UnsuccessfullyRetrieved = 5223;
inline constexpr int FromSubjectDetail = 5224;
inline constexpr int SeparatorWeekdays = 5225;
inline constexpr int SeparatorMonths = 5226;
inline constexpr int SeparatorFormat = 5227;

}  // namespace tessel::mime_string
