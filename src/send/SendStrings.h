// SPDX-License-Identifier: MIT
#pragma once

// Numbers of the send texts in the string table (SendStrings.inc): 5500-5999 the composition and the queue,
// 6000-6499 the SMTP session, the outgoing writer and the attachment encoders.

namespace tessel::sendstr {

// Composition, queue, reply and forward.
inline constexpr int kSeparatorFormat = 5500;
// Numbers 5502 to 5506 have no constant here but are taken by the other labels: counted by the
// kField indexes, Cc is 5501 + 3 = 5504 and Attachments 5506.
inline constexpr int kLabelTo = 5501;  ///< the six header labels follow in field order
inline constexpr int kNoRecipient = 5510;
inline constexpr int kTimeMachine = 5511;
inline constexpr int kSendChangedCaption = 5512;
inline constexpr int kSendChangedText = 5513;
inline constexpr int kSendChangedButton = 5514;
inline constexpr int kSendOriginalButton = 5515;
inline constexpr int kDontSendButton = 5516;
inline constexpr int kMessagesLeft = 5517;
inline constexpr int kQueueCaption = 5518;
inline constexpr int kSendCaption = 5519;
inline constexpr int kChangeQueueingCaption = 5520;
inline constexpr int kSendMessageLabel = 5521;
inline constexpr int kRightNow = 5522;
inline constexpr int kNextTime = 5523;
inline constexpr int kOnOrAfter = 5524;
inline constexpr int kTimeLabel = 5525;
inline constexpr int kDateLabel = 5526;
inline constexpr int kDontSendChoice = 5527;
inline constexpr int kOk = 5528;
inline constexpr int kCancel = 5529;
inline constexpr int kDeleteCaption = 5530;
inline constexpr int kDeleteText = 5531;
inline constexpr int kTrashThem = 5532;
inline constexpr int kDeleteCancel = 5533;
inline constexpr int kSendingUnavailable = 5534;
inline constexpr int kAppCaption = 5535;
inline constexpr int kReplyToLabel = 5540;
inline constexpr int kXPriorityLabel = 5541;
inline constexpr int kReplyPrefixTest = 5542;
inline constexpr int kReplySubjectPrefix = 5543;
inline constexpr int kByWayOfFormat = 5544;
inline constexpr int kReturnedMarkers = 5545;
inline constexpr int kDateLabelHeader = 5546;
inline constexpr int kReplyAllAttribution = 5547;  ///< used while the setting is empty
inline constexpr int kCliComposeUsage = 5900;
inline constexpr int kCliReplyUsage = 5901;
inline constexpr int kCliForwardUsage = 5902;
inline constexpr int kCliRedirectUsage = 5903;
inline constexpr int kCliSendAgainUsage = 5904;
inline constexpr int kCliNoSuchMessage = 5905;
// This number and the two after it lie outside the 5500-5999 block, so a search for a free number
// must cover the 60000s as well.
inline constexpr int kCliQueueUsage = 60650;
inline constexpr int kCliQueueNotOut = 60651;
inline constexpr int kCliQueueSent = 60652;

// SMTP session.
inline constexpr int kTransferError = 6000;
inline constexpr int kSmtpName = 6001;
// Shown with the server's own line when the greeting is not a 2xx, for example 554; a network
// failure at that point gives a negative code and skips this text.
inline constexpr int kGreetingError = 6002;
inline constexpr int kConnecting = 6003;
inline constexpr int kAddressTooLong = 6004;
// Shown for a 5xx reply only, after the summary has been given kStatusUnsendable; that status is
// how a caller tells this failure from another -1.
inline constexpr int kRecipientRefused = 6005;
inline constexpr int kSmtpService = 6006;
// Opens each transaction, clearing any sender and recipients left by a message that failed earlier
// in the same session.
inline constexpr int kCmdRset = 6010;
inline constexpr int kCmdHelo = 6011;
// SmtpCommand joins command and argument with nothing between them, so this text and kCmdRcptTo
// must bring their own colon before the bracketed address.
inline constexpr int kCmdMailFrom = 6012;
inline constexpr int kCmdRcptTo = 6013;
// The go-ahead reply 354 has class 3, below kReplyClassTransient, so CommandReply passes it as a
// success.
inline constexpr int kCmdData = 6014;
inline constexpr int kCmdQuit = 6015;
// Must start with CR LF and end without one: SendMessageText cuts the first two characters when
// the data has already ended its line, and adds the closing CR LF itself.
inline constexpr int kCmdEndData = 6016;
inline constexpr int kCmdEhlo = 60040;
inline constexpr int kCmdStartTls = 60041;
inline constexpr int kCmdAuth = 60042;
inline constexpr int kNoStartTls = 60043;
inline constexpr int kStartTlsRefused = 60044;
inline constexpr int kLoginRefused = 60045;
inline constexpr int kLoginFailed = 60046;
inline constexpr int kSmtpPasswordPrompt = 60047;
inline constexpr int kNoSafeLogin = 60048;
inline constexpr int kGreetingName = 60049;
inline constexpr int kMasked = 60050;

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
// Bcc reaches the envelope only. MessageOf does not copy it, so the writer sees a message with
// nothing but Bcc recipients as one with empty To and Cc.
inline constexpr int kRecipientsSuppressed = 6114;
inline constexpr int kBoundaryFormat = 6115;
// Appended directly to MailDirectory(), so it must be a bare file name; if no such file can be
// opened, ReadSignature returns an empty signature without an error.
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
// A failure while the message text is written comes after DATA was accepted. SendMessageText then
// leaves out the end mark, so the server is not told that the partial text is complete.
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

// Mail as it is written today.
/// The charset of text beyond Latin-1.
inline constexpr int kUtf8 = 60400;
/// tessel-cli compose: the input is not in the charset --charset names.
inline constexpr int kCliBadInputCharset = 60401;
/// The labels of the identification fields (RFC 5322 section 3.6.4).
inline constexpr int kMessageIdLabel = 60402;
// MessageOf makes a new id only for an empty Message-ID; whatever else doc.Thread() holds is
// passed to the writer as it stands.
inline constexpr int kInReplyToLabel = 60403;
inline constexpr int kReferencesLabel = 60404;

}  // namespace tessel::sendstr
