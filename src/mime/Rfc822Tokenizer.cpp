// SPDX-License-Identifier: MIT
#include "mime/Rfc822Tokenizer.h"

#include <cstring>

#include "settings/AsciiText.h"

namespace tessel {

namespace {

// Splits mail header values into tokens in one forward scan and, on top of that, parses a type or
// disposition with its parameters. The reading methods share the cursor at_, which only moves
// forward, so a token cannot be read twice. MimeValueParser::Parse runs its own tokenizer over the
// value and hands each piece to a virtual callback as soon as it is recognised, so a later syntax
// error does not take back what was already reported.
constexpr const char* kRfc822Specials = "()<>@,;:\\\".[]";
// RFC 2045 section 5.1: the MIME tspecials add "/", "?" and "=" but not ".".
constexpr const char* kMimeSpecials = "()<>@,;:\\\"/[]?=";


}  // namespace

bool Rfc822Tokenizer::IsSpecial(char c) const {
  // strchr also finds the terminating NUL of the set, so without this test a NUL byte in the text
  // would count as a special.
  if (c == '\0') return false;
  return std::strchr(mimeSpecials_ ? kMimeSpecials : kRfc822Specials, c) != nullptr;
}

Token Rfc822Tokenizer::Delimited(TokenKind kind, char close) {
  Token token{kind, {}};
  ++at_;
  while (at_ < text_.size() && text_[at_] != close) {
    // The backslash is dropped and the byte after it kept, even if it is the closing delimiter. A
    // backslash that is the last byte of the text escapes nothing and is kept.
    if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
    token.text.push_back(text_[at_++]);
  }
  if (at_ < text_.size()) ++at_;
  return token;
}

Token Rfc822Tokenizer::Comment() {
  Token token{TokenKind::Comment, {}};
  int depth = 0;
  while (at_ < text_.size()) {
    const char c = text_[at_++];
    if (c == '\\' && at_ < text_.size()) {
      token.text.push_back(text_[at_++]);
      continue;
    }
    // Only the outermost parentheses are left out: "(a(b)c)" gives "a(b)c", with depth going 1, 2,
    // 1, 0.
    if (c == '(' && depth++ == 0) continue;
    if (c == ')' && --depth == 0) break;
    token.text.push_back(c);
  }
  return token;
}

Token Rfc822Tokenizer::Next() {
  if (at_ >= text_.size()) return {};
  const char c = text_[at_];
  if (IsWhiteSpace(c)) {
    const std::size_t start = at_;
    while (at_ < text_.size() && IsWhiteSpace(text_[at_])) ++at_;
    return {TokenKind::Space, std::string(text_.substr(start, at_ - start))};
  }
  // These three openers are in both special sets, so they must be tested before IsSpecial, which
  // would return the bare character.
  if (c == '"') return Delimited(TokenKind::QuotedString, '"');
  if (c == '[') return Delimited(TokenKind::DomainLiteral, ']');
  if (c == '(') return Comment();
  if (IsSpecial(c)) {
    ++at_;
    return {TokenKind::Special, std::string(1, c)};
  }
  const std::size_t start = at_;
  while (at_ < text_.size() && !IsWhiteSpace(text_[at_]) && !IsSpecial(text_[at_]) && text_[at_] != '"' &&
         text_[at_] != '(' && text_[at_] != '[')
    ++at_;
  return {TokenKind::Atom, std::string(text_.substr(start, at_ - start))};
}

Token Rfc822Tokenizer::NextWord() {
  for (;;) {
    Token token = Next();
    if (token.kind != TokenKind::Space && token.kind != TokenKind::Comment) return token;
  }
}

Token Rfc822Tokenizer::NextValue() {
  for (;;) {
    while (at_ < text_.size() && IsWhiteSpace(text_[at_])) ++at_;
    if (at_ >= text_.size() || text_[at_] != '(') break;
    Comment();
  }
  // A missing value, as in "a=;", comes back as the special ";" or as End, and Parse rejects both.
  if (at_ >= text_.size() || text_[at_] == '"' || text_[at_] == ';') return Next();
  const std::size_t start = at_;
  while (at_ < text_.size() && !IsWhiteSpace(text_[at_]) && text_[at_] != ';' && text_[at_] != '(' &&
         text_[at_] != '"')
    ++at_;
  return {TokenKind::Atom, std::string(text_.substr(start, at_ - start))};
}

bool MimeValueParser::Parse(std::string_view value, bool withSubtype) {
  Rfc822Tokenizer tokens(value, true);
  Token type = tokens.NextWord();
  if (type.kind != TokenKind::Atom) return false;
  // Without a subtype this is already the first ";" or the end, which the parameter loop expects
  // in next.
  Token next = tokens.NextWord();
  std::string subtype;
  if (withSubtype) {
    if (next.kind != TokenKind::Special || next.text != "/") {
      OnType(type.text, {});
      return false;
    }
    Token sub = tokens.NextWord();
    if (sub.kind != TokenKind::Atom) {
      OnType(type.text, {});
      return false;
    }
    subtype = sub.text;
    next = tokens.NextWord();
  }
  // The views given to the callbacks point into local tokens, so an override must copy what it
  // wants to keep.
  OnType(type.text, subtype);
  while (next.kind == TokenKind::Special && next.text == ";") {
    Token name = tokens.NextWord();
    if (name.kind == TokenKind::End) return true;  // a trailing ";" is common and harmless
    if (name.kind != TokenKind::Atom) return false;
    Token equals = tokens.NextWord();
    if (equals.kind != TokenKind::Special || equals.text != "=") return false;
    Token parameterValue = tokens.NextValue();
    if (parameterValue.kind != TokenKind::Atom && parameterValue.kind != TokenKind::QuotedString) return false;
    OnParameter(name.text, parameterValue.text);
    next = tokens.NextWord();
  }
  return next.kind == TokenKind::End;
}

}  // namespace tessel
