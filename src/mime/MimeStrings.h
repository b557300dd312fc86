// SPDX-License-Identifier: MIT
#pragma once

// Numbers of the mime texts in MimeStrings.inc: the decoders and attachment saving use 5000-5199,
// the header and structure reader 5200-5499.
namespace tessel::mime_string {

// Decoders and attachment saving.
inline constexpr int BinHexMarker = 5000;
inline constexpr int BinHexPrematureEnd = 5001;
inline constexpr int BinHexIllegalCharacter = 5002;
inline constexpr int BinHexCrcError = 5003;
inline constexpr int AttachmentConverted = 5004;
inline constexpr int DecodingFile = 5005;
inline constexpr int BadAttachmentDirectory = 5006;
inline constexpr int Untitled = 5007;
inline constexpr int MappingsSection = 5008;
inline constexpr int MappingKeyIn = 5009;
inline constexpr int MappingKeyOut = 5010;
inline constexpr int Latin1Charset = 5011;
inline constexpr int Base64Encoding = 5012;
inline constexpr int QuotedPrintableEncoding = 5013;
inline constexpr int MacTextType = 5014;
inline constexpr int FilenameParameter = 5015;
inline constexpr int NameParameter = 5016;
inline constexpr int MacTypeParameter = 5017;
inline constexpr int MacCreatorParameter = 5018;
inline constexpr int PlainText = 5019;
inline constexpr int RichParamTag = 5020;
inline constexpr int RichNofillTag = 5021;
inline constexpr int RichLtTag = 5022;
inline constexpr int RichNlTag = 5023;
inline constexpr int RichParagraphTag = 5024;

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
/// A warning whose text is already made.
inline constexpr int WarningText = 5228;

}  // namespace tessel::mime_string
