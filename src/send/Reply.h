// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessel {

class CCompMessageDoc;
class CSummary;
class CTocDoc;

/// Commands that make an answer from a message.
inline constexpr int kReplyCommand = 32798;
inline constexpr int kForwardCommand = 32799;
inline constexpr int kRedirectCommand = 32800;
inline constexpr int kSendAgainCommand = 32801;

/// The value of the first header line (before the first empty line) that begins with `label` (any case),
/// with its continuation lines; CR, LF and tabs removed. None when missing or empty.
std::optional<std::string> GetHeaderValue(std::string_view label, std::string_view text);
/// The position just after the first empty line, or the end of the text.
size_t BodyStart(std::string_view text);
/// The text with the reply (or, with `forwarding`, the forward) prefix before every line, between the
/// start and end texts of the settings (in UTF-8 when the text is UTF-8).
std::string QuoteText(std::string_view text, bool forwarding);

/// The text an answer is made from: for an outgoing message its non-blank header fields and body, for a
/// received one its stored text without the taboo headers.
std::optional<std::string> SourceText(CSummary& original);

/// Reply, forward or redirect of `original`. `extraRecipient` is a recipient-menu entry, or empty; `shift`
/// toggles reply to all and turbo redirect. The new message's summary in Out, or nullptr on failure.
CSummary* CreateAnswer(int command, std::string_view extraRecipient, CSummary& original, bool shift);

/// A second copy of one of the user's messages, or the message a returned-mail notice holds. With
/// `openWindow` the new message's window is opened.
CCompMessageDoc* SendAgain(CSummary& original, bool openWindow);

/// Turns a message of another mailbox into a composition stored in Out (a transfer into Out).
CSummary* ConvertToOut(CTocDoc& out, const CSummary& source);

/// The answer's link to its original: the original's summary and its status before it was answered.
struct AnswerLink {
  CSummary* original = nullptr;
  int16_t originalStatus = 0;
};
/// The link of an answer made in this run; none when the message is no answer.
std::optional<AnswerLink> AnswerLinkOf(const CSummary& answer);
/// The answer made from an original in this run, or nullptr.
CSummary* AnswerOf(const CSummary& original);

}  // namespace tessel
