// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel {

/// Kinds of RFC 822 lexical tokens (RFC 822 section 3.3).
enum class TokenKind { Atom, QuotedString, Comment, DomainLiteral, Special, Space, End };

/// One token; `text` is the atom, the unescaped content of a quoted string, or the special character.
struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
};

/// Splits a field value into RFC 822 tokens. With MIME specials atoms are the tokens of RFC 2045 section 5.1:
/// "/", "?" and "=" end them and "." does not, as the Content-Type and Content-Disposition grammar needs.
class Rfc822Tokenizer {
 public:
  Rfc822Tokenizer(std::string_view text, bool mimeSpecials) : text_(text), mimeSpecials_(mimeSpecials) {}

  /// The next token, End at the end of the text. An unclosed quoted string, comment or domain literal
  /// runs to the end of the text.
  Token Next();
  /// The next token that is not white space or a comment.
  Token NextWord();
  /// The next parameter value (RFC 2045 section 5.1): a quoted string, or the text up to white space, ";" or a
  /// comment. Unquoted values from real mailers hold "=", "/", "?" and "." (boundary=----=_Part_1.2), which
  /// would otherwise cut the value short and leave a multipart without its boundary.
  Token NextValue();

 private:
  bool IsSpecial(char c) const;
  Token Delimited(TokenKind kind, char close);
  Token Comment();

  std::string_view text_;
  std::size_t at_ = 0;
  bool mimeSpecials_;
};

/// Parses "type/subtype *(; name=value)" or "disposition *(; name=value)" and reports each piece.
class MimeValueParser {
 public:
  virtual ~MimeValueParser() = default;
  /// Parses a Content-Type value (withSubtype) or a Content-Disposition value; false at a syntax error,
  /// after reporting what came before it.
  bool Parse(std::string_view value, bool withSubtype);

 protected:
  virtual void OnType(std::string_view type, std::string_view subtype) = 0;
  virtual void OnParameter(std::string_view name, std::string_view value) = 0;
};

}  // namespace tessel
