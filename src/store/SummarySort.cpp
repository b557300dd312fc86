// SPDX-License-Identifier: MIT
#include "store/SummarySort.h"

#include <algorithm>
#include <numeric>

#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel {
namespace {

// Sorts a mailbox's summaries by one key, working on indexes until the whole order is known.
// SortToc asks SortOrder for a permutation of old indexes and hands it to the mailbox's
// ApplyOrder, which moves the summaries. For who and subject, SortOrder gathers the texts first
// and compares those; for the other keys it calls CompareSummaries on the pairs. Text is compared
// byte by byte with only A to Z folded, so the locale plays no part.
constexpr std::string_view kReplyPrefixes[] = {"Re:", "Fwd:"};

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes compare as unsigned, so those from 0x80 up sort after ASCII. When one text begins the
// other, the shorter comes first: "Re" before "reply".
int CompareNoCase(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(Fold(a[i]));
    unsigned char y = static_cast<unsigned char>(Fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// For 32-bit values, whose plain difference could overflow an int. The 16-bit fields are
// subtracted directly.
template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// "Re: re: Fwd: Lunch" loses both "Re:" in the first round and "Fwd:" in the second, giving
// "Lunch". The result is a view into the caller's text.
std::string_view StripReplyPrefixes(std::string_view subject) {
  subject = SkipBlanks(subject);
  // Each prefix in turn, as often as it repeats: "Fwd: Re:" keeps its "Re:".
  for (std::string_view prefix : kReplyPrefixes)
    while (StartsWithNoCase(subject, prefix)) subject = SkipBlanks(subject.substr(prefix.size()));
  return subject;
}

int CompareSummaries(const CSummary& a, const CSummary& b, SortKey key) {
  switch (key) {
    case SortKey::Status: return a.m_State - b.m_State;
    case SortKey::Priority: return a.m_Priority - b.m_Priority;
    case SortKey::Attachment:
      return ((a.m_Flags & option::HasAttachment) ? 1 : 0) - ((b.m_Flags & option::HasAttachment) ? 1 : 0);
    case SortKey::Label: return a.m_Label - b.m_Label;
    case SortKey::Who: return CompareNoCase(a.Who(), b.Who());
    case SortKey::Date: return Sign(a.m_Seconds, b.m_Seconds);
    case SortKey::Size: return Sign(a.m_Length, b.m_Length);
    case SortKey::Subject: return CompareNoCase(StripReplyPrefixes(a.Subject()), StripReplyPrefixes(b.Subject()));
  }
  return 0;
}

std::vector<int> SortOrder(const CTocDoc& toc, SortKey key, bool descending, ShownSortText shown) {
  std::vector<int> order(static_cast<std::size_t>(toc.NumSums()));
  std::iota(order.begin(), order.end(), 0);
  if (key == SortKey::Who || key == SortKey::Subject) {
    // The texts compared are found once per summary, not once per comparison.
    std::vector<std::string_view> texts(order.size());
    // Sized once and not grown later, because `texts` keeps views into these strings.
    std::vector<std::string> shownTexts(shown ? order.size() : 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const CSummary& summary = *toc.GetSummary(static_cast<int>(i));
      if (shown) shownTexts[i] = shown(summary, key);
      const std::string_view text = shown ? std::string_view(shownTexts[i])
                                          : key == SortKey::Who ? summary.Who() : summary.Subject();
      texts[i] = key == SortKey::Who ? text : StripReplyPrefixes(text);
    }
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
      int result = CompareNoCase(texts[static_cast<std::size_t>(x)], texts[static_cast<std::size_t>(y)]);
      // Descending swaps the test instead of reversing the finished order, so equal summaries keep
      // their order both ways.
      return descending ? result > 0 : result < 0;
    });
    return order;
  }
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    int result = CompareSummaries(*toc.GetSummary(x), *toc.GetSummary(y), key);
    return descending ? result > 0 : result < 0;
  });
  return order;
}

void SortToc(CTocDoc& toc, SortKey key, bool descending, ShownSortText shown) {
  if (toc.NumSums() < 2) return;
  toc.ApplyOrder(SortOrder(toc, key, descending, shown));
}

}  // namespace tessel
