// SPDX-License-Identifier: MIT
#include "store/Address.h"

#include <cctype>
#include <optional>

#include "app/Dialogs.h"
#include "settings/AsciiText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/StoreStrings.h"

namespace tessel {
namespace {

// Cuts recipient lists into entries, reduces entries to bare addresses or display names, and
// builds the user's own return address. Lexer carries the quoting and comment state one character
// at a time through NextAddress, StripAddress and QualifyAddresses, while ExtractDisplayName keeps
// its own. AddressInList, RemoveOwnAddresses and EnvelopeAddress find an entry's end with
// NextAddress and pass that piece to StripAddress. Two function-local statics hold shared state:
// the nickname expander, which counts only once installed, and the finished return address, which
// ignores changed settings until ResetReturnAddress.
std::string Trimmed(std::string_view text) { return std::string(TrimWhiteSpace(text)); }

bool IsSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

// The lexical state every operation shares: escapes, quotes, nesting comments.
struct Lexer {
  // Set by a backslash and cleared by the character after it, inside quotes and comments too.
  bool escaped = false;
  bool quoted = false;
  // Goes to -1 on a stray ")", so nothing counts as plain until a "(" brings it back to 0; callers
  // that tolerate a stray ")" must reset it.
  int depth = 0;

  // Advances over c; true when c is an ordinary character outside quotes and comments (not the escape).
  bool Plain(char c) {
    // Must come before the other tests, so that an escaped quote, parenthesis or backslash changes
    // no state.
    if (escaped) {
      escaped = false;
      return false;
    }
    if (c == '\\') {
      escaped = true;
      return false;
    }
    // Quotes inside a comment are plain comment text, so an odd one there cannot hide the closing
    // ")".
    if (c == '"' && depth == 0) {
      quoted = !quoted;
      return false;
    }
    if (quoted) return false;
    if (c == '(') {
      ++depth;
      return false;
    }
    if (c == ')') {
      --depth;
      return false;
    }
    return depth == 0;
  }
};

// Bytes from 127 up pass, so names in 8-bit or UTF-8 text are not quoted for that alone. The
// period is not in the set: "J. Smith" gets quotes. The parameter is unsigned because isalnum is
// undefined for negative values other than EOF.
bool PhraseCharacter(unsigned char c) {
  static constexpr std::string_view kAllowed = "!#$%&'*+-<>^_`{|}~=/? ";
  return std::isalnum(c) || c >= 127 || kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

// A static inside the function is built on first use, so code running during static initialization
// can already install an expander.
std::function<std::string()>& OwnNicknameExpander() {
  static std::function<std::string()> expander;
  return expander;
}

std::optional<std::string>& CachedReturnAddress() {
  static std::optional<std::string> cached;
  return cached;
}

// Fills "%1" with the name and "%2" with the address; any other "%" and digit becomes "?".
std::string FillReturnFormat(std::string_view format, std::string_view name, std::string_view address) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && std::isdigit(static_cast<unsigned char>(format[i + 1]))) {
      // Steps onto the digit so that the loop passes it, and takes one digit only: "%12" gives the
      // name and then "2". Inserted text is not scanned again, so a "%2" within the name stays as
      // it is.
      char digit = format[++i];
      if (digit == '1')
        out += name;
      else if (digit == '2')
        out += address;
      else
        out += '?';
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

std::size_t NextAddress(std::string_view text, bool warn) {
  Lexer lex;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (lex.Plain(c) && IsSeparator(c)) return i;
  }
  // Reached only when no separator was found; quotes or comments still open here may have hidden
  // one.
  if (warn && (lex.quoted || lex.depth != 0)) ErrorDialog(storestr::InvalidAddress, std::string(text));
  return text.size();
}

std::string StripAddress(std::string_view text) {
  std::string bare;
  bare.reserve(text.size());
  Lexer lex;
  for (const char c : text) {
    // Plain changes the state, so the values before it are kept to recognise the parentheses that
    // bound a comment. "a@b (Name)" leaves "a@b " here, which the final trim turns into "a@b".
    const int depthBefore = lex.depth;
    const bool quotedBefore = lex.quoted;
    const bool escapedBefore = lex.escaped;
    lex.Plain(c);
    if (lex.depth < 0) lex.depth = 0;  // a stray ")" is an ordinary character
    const bool delimiter = !escapedBefore && !quotedBefore && (c == '(' || (c == ')' && depthBefore > 0));
    if (depthBefore == 0 && lex.depth == 0 && !delimiter) bare += c;
  }
  const std::size_t open = bare.find('<');
  const std::size_t close = bare.find('>');
  if (open != std::string::npos && close != std::string::npos && open < close)
    bare = bare.substr(open + 1, close - open - 1);
  return Trimmed(bare);
}

std::string ExtractDisplayName(std::string_view text) {
  // Redirected messages carry "(by way of …)" after the sender.
  if (const std::size_t way = text.find("(by way of "); way != std::string_view::npos) text = text.substr(0, way);
  std::string_view s = TrimWhiteSpace(text);
  // Holds the text only when the phrase and what follows the brackets must be joined.
  std::string joined;
  std::size_t start = 0, end = s.size();
  bool angle = false, escaped = false, quoted = false;
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Only these bytes change the state; the text between them is passed over.
    const bool special = c == '\\' || c == '"' || c == '<' || c == '>' || c == '(' || c == ')';
    if (!special && !escaped) continue;
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (angle && c == '>') {
      // True when "<" was not the first character, because end then moved to its position. For
      // "Name <a@b>" end is 5 and i is 9, and the text is cut to "Name ".
      if (end < i) {
        // The phrase before the brackets, followed by whatever follows them (mostly nothing: no copy then).
        const std::string_view after = s.substr(i + 1);
        if (after.empty()) {
          s = s.substr(0, end);
        } else {
          joined.reserve(end + after.size());
          joined.append(s.substr(0, end)).append(after);
          s = joined;
          end += after.size();
        }
      } else if (i + 1 == s.size()) {
        // The whole text is one bracketed address: "<a@b>" gives start 1 and end 4, so the address
        // serves as the name.
        ++start;
        --end;
      } else {
        // The brackets came first and text follows: "<a@b> Name" keeps what is behind the ">".
        start = i + 1;
      }
      break;
    }
    if (c == '"' && depth == 0 && !angle) {
      quoted = !quoted;
    } else if (!quoted && c == '<' && depth == 0) {
      if (i != 0) end = i;
      angle = true;
    } else if (!quoted && c == '(' && !angle) {
      // Only the outermost "(" sets the start, so nested comments stay part of the name: "a@b (Ann
      // (home))" gives "Ann (home)".
      if (++depth == 1) start = i + 1;
    } else if (!quoted && c == ')' && depth > 0) {
      if (--depth == 0 && !angle) {
        end = i;
        break;
      }
    }
  }
  // The length below is an unsigned difference, so start must not pass end.
  if (start > end) start = end;
  std::string_view name = TrimWhiteSpace(s.substr(start, end - start));
  if (!name.empty() && (name.front() == '"' || name.front() == '(')) {
    name.remove_prefix(1);
    if (!name.empty() && (name.back() == '"' || name.back() == ')')) name.remove_suffix(1);
    name = TrimWhiteSpace(name);
  }
  return std::string(name);
}

bool AddressInList(std::string_view address, std::string_view list) {
  while (!list.empty()) {
    const std::size_t end = NextAddress(list, false);
    if (EqualNoCase(StripAddress(list.substr(0, end)), address)) return true;
    // Steps over the separator too, except at the end of the list, where there is none to remove.
    list.remove_prefix(end == list.size() ? end : end + 1);
  }
  return false;
}

std::string RemoveOwnAddresses(std::string_view list) {
  std::vector<std::string> own = {GetIniText(setting::ReturnAddress), GetIniText(setting::POPAccount)};
  // Calling an empty std::function throws, hence the test. The expansion may be a whole list,
  // since it is searched with AddressInList.
  if (OwnNicknameExpander()) own.push_back(OwnNicknameExpander()());
  std::string kept;
  while (!list.empty()) {
    const std::size_t end = NextAddress(list);
    const std::string_view entry = list.substr(0, end);
    const std::string bare = StripAddress(entry);
    bool mine = false;
    for (const auto& addresses : own) mine = mine || AddressInList(bare, addresses);
    if (!mine) {
      if (!kept.empty()) kept += ',';
      kept += entry;
    }
    // When the list starts with a separator, end is 0; removing the run of separators below is
    // what keeps the loop moving.
    list.remove_prefix(end);
    while (!list.empty() && IsSeparator(list.front())) list.remove_prefix(1);
  }
  return kept;
}

std::string QualifyAddresses(std::string_view list) {
  std::string qualifier = GetIniText(setting::DomainQualifier);
  if (qualifier.empty()) return std::string(list);
  if (qualifier.front() != '@') qualifier.insert(0, 1, '@');
  std::string text(list);
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The entry runs to the first "," outside quotes and comments.
    Lexer lex;
    std::size_t entryEnd = pos;
    std::size_t angle = std::string::npos, first = std::string::npos;
    for (; entryEnd < text.size(); ++entryEnd) {
      const char c = text[entryEnd];
      // Taken before Plain advances, so that an opening quote still counts as the first character
      // of an address such as "a b"@host.
      const bool outside = !lex.escaped && !lex.quoted && lex.depth == 0;
      const bool plain = lex.Plain(c);
      if (plain && c == ',') break;
      if (plain && c == '<' && angle == std::string::npos) angle = entryEnd;
      if (first == std::string::npos && outside && !IsWhiteSpace(c) && c != '(') first = entryEnd;
    }
    // A bracketed address wins over the first word: in "Bob <bob>" the qualifier belongs after the
    // inner "bob", not after "Bob".
    std::size_t start = angle != std::string::npos ? angle + 1 : first;
    if (start != std::string::npos && start <= entryEnd) {
      // The address ends at "@" (already qualified), a blank, ">" or "(" outside quotes.
      Lexer inner;
      std::size_t at = start;
      for (; at < entryEnd; ++at) {
        const char c = text[at];
        const bool wasQuoted = inner.quoted;
        inner.Plain(c);
        if (!wasQuoted && !inner.quoted && (c == '@' || c == ' ' || c == '>' || c == '(')) break;
      }
      if (at == entryEnd || text[at] != '@') {
        text.insert(at, qualifier);
        // The insertion moved the rest of the text, so entryEnd moves along to stay on the comma.
        // With "@host", "ann,bob" becomes "ann@host,bob", entryEnd goes from 3 to 8 and the next
        // entry starts at 9.
        entryEnd += qualifier.size();
      }
    }
    pos = entryEnd + 1;
  }
  return text;
}

// The reference points into the cache, so it must not be used after ResetReturnAddress. An empty
// result is cached as well.
const std::string& GetReturnAddress() {
  auto& cached = CachedReturnAddress();
  if (cached) return *cached;
  std::string address = GetIniText(setting::ReturnAddress);
  // For text of blanks only the search gives npos, which erases everything and lets POPAccount
  // take over.
  address.erase(0, address.find_first_not_of(" \t"));
  if (address.empty()) {
    address = GetIniText(setting::POPAccount);
    address.erase(0, address.find_first_not_of(" \t"));
  }
  std::string name = Trimmed(GetIniText(setting::RealName));
  if (address.empty() || name.empty()) {
    cached = address;
    return *cached;
  }
  const std::string format = GetIniText(setting::ReturnAddressFormat);
  // With "<" in the format the name stands as a phrase before the brackets and needs its quotes;
  // in a form like "%2 (%1)" it is comment text.
  if (format.find('<') != std::string::npos) name = QuotePhrase(name);
  cached = FillReturnFormat(format, name, address);
  return *cached;
}

void ResetReturnAddress() { CachedReturnAddress().reset(); }

std::string QuotePhrase(std::string_view name) {
  bool plain = true;
  for (const char c : name) plain = plain && PhraseCharacter(static_cast<unsigned char>(c));
  if (plain) return std::string(name);
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

EnvelopeResult EnvelopeAddress(std::string_view entries, std::string& address, std::size_t& end) {
  end = NextAddress(entries);
  address = StripAddress(entries.substr(0, end));
  // The limit is on what goes into the envelope, so blanks, comments and the phrase around it do not count.
  if (address.size() >= kMaxEnvelopeAddress) return EnvelopeResult::TooLong;
  // A group name or source route ends in ":"; the mailbox follows the last one (RFC 822 section 6.1).
  std::size_t from = std::string::npos;
  bool quoted = false;
  for (std::size_t i = 0; i + 1 < address.size(); ++i) {
    // A colon inside a quoted local part is no prefix end.
    if (address[i] == '"') quoted = !quoted;
    if (!quoted && address[i] == ':' && address[i + 1] != ':') from = i + 1;
  }
  if (from != std::string::npos) {
    address.erase(0, from);
    address.erase(0, address.find_first_not_of(" \t"));
  }
  // NextAddress splits a group at its commas, so "friends:a@h,b@h;" arrives as "friends:a@h" and
  // "b@h;", and each piece loses its own part of the group syntax. An empty group "friends:;"
  // shrinks to nothing and returns Empty.
  if (!address.empty() && address.back() == ';') address.pop_back();
  if (address.empty()) return EnvelopeResult::Empty;
  return EnvelopeResult::Address;
}

void SetOwnNicknameExpander(std::function<std::string()> expander) { OwnNicknameExpander() = std::move(expander); }

}  // namespace tessel
