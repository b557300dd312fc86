// SPDX-License-Identifier: MIT
#pragma once

// String-table numbers of the POP3 session, the server records, the fetch and the password change.
namespace tessel::popstr {

// Gives names to the numbers under which the POP3 code loads its texts, protocol commands and
// header field names as well as messages for the user. Each number must agree with its entry in
// the string table, since the compiler can't notice a mismatch. The numbers needn't be
// consecutive, but two names with one value would load the same text.
inline constexpr int NoAccount = 4501;
inline constexpr int NoMachineName = 4502;
inline constexpr int Connecting = 4503;
inline constexpr int ServicePop3 = 4504;
inline constexpr int ServiceKerberos = 4505;
inline constexpr int CommandError = 4506;
inline constexpr int NoTimestamp = 4507;
inline constexpr int LoginResult = 4508;
inline constexpr int Masked = 4509;
inline constexpr int TransferError = 4510;
inline constexpr int ServerKind = 4511;
inline constexpr int IgnoringRead = 4512;
inline constexpr int StatusField = 4513;
inline constexpr int CleaningUp = 4514;
inline constexpr int ShuttingDown = 4515;
inline constexpr int ShuttingDownKerberos = 4516;
inline constexpr int StepLog = 4517;
inline constexpr int User = 4520;
inline constexpr int Pass = 4521;
inline constexpr int Apop = 4522;
inline constexpr int Stat = 4523;
inline constexpr int List = 4524;
// CommandOf puts the message number directly behind this text, with no separator of its own.
inline constexpr int Retr = 4525;
inline constexpr int Top = 4526;
inline constexpr int Dele = 4527;
inline constexpr int Last = 4528;
// Sent without an argument to list the whole mailbox; if it is refused, the account is handled
// without unique ids.
inline constexpr int Uidl = 4529;
inline constexpr int Quit = 4530;
// A format that takes the message number and is sent as the argument of Top.
inline constexpr int TopOneLine = 4531;
// Unlike TopOneLine this is no format: CommandOf appends it after the message number.
inline constexpr int TopTwentyLines = 4532;
inline constexpr int BadDecodeCaption = 4540;
inline constexpr int BadDecodeText = 4541;
inline constexpr int LeaveIt = 4542;
inline constexpr int GetRidOfIt = 4543;
inline constexpr int DownloadAsText = 4544;
inline constexpr int LookingForMail = 4550;
inline constexpr int CollectingUidl = 4551;
inline constexpr int CollectingHeaders = 4552;
inline constexpr int CheckingRemove = 4553;
// Compared with the start of each header line regardless of case, as is MessageIdField.
inline constexpr int ReceivedField = 4554;
inline constexpr int MessageIdField = 4555;
inline constexpr int MessagesLeft = 4560;
inline constexpr int NewMailCaption = 4561;
inline constexpr int NewMailText = 4562;
inline constexpr int NoNewMailCaption = 4563;
inline constexpr int NoNewMailText = 4564;
inline constexpr int EnterPassword = 4570;
inline constexpr int PromptCurrent = 4571;
inline constexpr int PromptNew = 4572;
inline constexpr int PromptVerify = 4573;
inline constexpr int PasswordMismatch = 4574;
inline constexpr int VerifyMismatch = 4575;
inline constexpr int ServiceEpass = 4576;
inline constexpr int EpassSendError = 4577;
inline constexpr int EpassConnectError = 4578;
inline constexpr int EpassReplyError = 4579;
inline constexpr int EpassRefused = 4580;
inline constexpr int PasswordChanged = 4581;
inline constexpr int EpassUser = 4582;
inline constexpr int EpassPass = 4583;
inline constexpr int EpassNewPass = 4584;
inline constexpr int EpassQuit = 4585;
inline constexpr int NoSecretStore = 4590;
inline constexpr int SecretLabel = 4591;
// Sent at most once for as long as capabilitiesKnown_ stays set; Pipelines looks for the
// Pipelining word in the reply.
inline constexpr int Capa = 60020;
inline constexpr int Stls = 60021;
inline constexpr int NoStls = 60022;
inline constexpr int StlsRefused = 60023;
inline constexpr int GreetingName = 60024;
inline constexpr int PasswordCommandFailed = 60025;
inline constexpr int PasswordCommandLog = 60026;

// Bounds on what a server may send for one message.
inline constexpr int MessageOverran = 60801;

// Commands sent ahead.
inline constexpr int Pipelining = 61600;
// Sent without a message number, so the reply has many lines, which ListSizes reads to the end.
inline constexpr int ListAll = 61601;

}  // namespace tessel::popstr
