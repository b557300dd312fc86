// SPDX-License-Identifier: MIT
#pragma once

// Numbers of the send texts in the string table (SendStrings.inc): 5500-5999 the composition and the queue,
// 6000-6499 the SMTP session, the outgoing writer and the attachment encoders.

namespace tessel::sendstr {

// SMTP session.
inline constexpr int kTransferError = 6000;
inline constexpr int kSmtpName = 6001;
inline constexpr int kGreetingError = 6002;
inline constexpr int kConnecting = 6003;
inline constexpr int kAddressTooLong = 6004;
inline constexpr int kRecipientRefused = 6005;
inline constexpr int kSmtpService = 6006;
inline constexpr int kCmdRset = 6010;
inline constexpr int kCmdHelo = 6011;
inline constexpr int kCmdMailFrom = 6012;
inline constexpr int kCmdRcptTo = 6013;
inline constexpr int kCmdData = 6014;
inline constexpr int kCmdQuit = 6015;
inline constexpr int kCmdEndData = 6016;

// Outgoing message writer.
inline constexpr int kXSender = 6100;
inline constexpr int kUnverified = 6101;
inline constexpr int kXMailer = 6102;
inline constexpr int kVersion = 6103;
inline constexpr int kMimeVersion = 6104;
inline constexpr int kMimeVersionValue = 6105;
inline constexpr int kContentType = 6106;
inline constexpr int kMultipart = 6107;
inline constexpr int kMixed = 6108;
inline constexpr int kBoundaryParam = 6109;
inline constexpr int kTypeParamFormat = 6110;
inline constexpr int kXPriority = 6111;
inline constexpr int kDateFormat = 6112;
inline constexpr int kZoneFormat = 6113;
inline constexpr int kRecipientsSuppressed = 6114;
inline constexpr int kBoundaryFormat = 6115;
inline constexpr int kSignatureFile = 6116;
inline constexpr int kAltSignatureFile = 6117;
inline constexpr int kCharset = 6118;
inline constexpr int kUsAscii = 6119;
inline constexpr int kIso88591 = 6120;
inline constexpr int kTransferEncoding = 6121;
inline constexpr int kQuotedPrintable = 6122;
inline constexpr int k8Bit = 6123;
inline constexpr int kText = 6124;
inline constexpr int kPlain = 6125;
inline constexpr int kEncodedWordFormat = 6126;
inline constexpr int kCharsetParamFormat = 6127;
inline constexpr int kToLabel = 6128;
inline constexpr int kFromLabel = 6129;
inline constexpr int kSubjectLabel = 6130;
inline constexpr int kCcLabel = 6131;
inline constexpr int kAttachmentsLabel = 6132;

// Attachment encoders.
inline constexpr int kSendingFile = 6200;
inline constexpr int kCannotOpenAttachment = 6201;
inline constexpr int kReadError = 6202;
inline constexpr int kBinHexFileError = 6203;
inline constexpr int kApplication = 6204;
inline constexpr int kOctetStream = 6205;
inline constexpr int kNameParam = 6206;
inline constexpr int kMacTypeParam = 6207;
inline constexpr int kMacCreatorParam = 6208;
inline constexpr int kBase64 = 6209;
inline constexpr int kXUuencode = 6210;
inline constexpr int kDisposition = 6211;
inline constexpr int kAttachment = 6212;
inline constexpr int kFilenameParam = 6213;
inline constexpr int kUuBegin = 6214;
inline constexpr int kUuEnd = 6215;
inline constexpr int kMacBinHex40 = 6216;
inline constexpr int kBinHexIntro = 6217;
inline constexpr int kCreatorText = 6218;
inline constexpr int kCreatorBinary = 6219;
inline constexpr int kTypeText = 6220;
inline constexpr int kTypeBinary = 6221;
inline constexpr int kAttachedTypeFormat = 6222;
inline constexpr int kMacParamsFormat = 6223;
inline constexpr int kDispositionFormat = 6224;

// tessel-cli send.
inline constexpr int kCliSendUsage = 6400;

}  // namespace tessel::sendstr
