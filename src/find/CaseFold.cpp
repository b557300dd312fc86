// SPDX-License-Identifier: MIT
#include "find/CaseFold.h"

#include <algorithm>
#include <iterator>

namespace tessel {
namespace {

// Answers letter-case questions from two constant tables. Both binary searches need their table in
// ascending order of its first column, and the functions reach a letter's other forms through its
// simple fold.
struct FoldRow {
  char32_t from;
  char32_t to;
};

// Made by scripts/case_folds.py from Python's Unicode data; run it again for a newer Unicode version.
constexpr FoldRow kFolds[] = {
#include "find/CaseFoldTable.inc"
};

struct LengthPartners {
  char32_t folded;
  char32_t capital;
  char32_t small;
};

// Made by scripts/case_folds.py --length-partners.
constexpr LengthPartners kLengthPartners[] = {
#include "find/CaseLengthPartners.inc"
};

int Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

char32_t OtherLengthForm(char32_t c) {
  const char32_t folded = SimpleCaseFold(c);
  const auto* row = std::lower_bound(std::begin(kLengthPartners), std::end(kLengthPartners), folded,
                                     [](const LengthPartners& r, char32_t value) { return r.folded < value; });
  if (row == std::end(kLengthPartners) || row->folded != folded) return 0;
  // The byte count of `c` picks the side: "ß" takes 2 bytes and the capital "ẞ" 3, so "ß" gives
  // the capital and "ẞ" the small form.
  return Utf8Length(c) == Utf8Length(row->capital) ? row->small : row->capital;
}

char32_t SimpleCaseFold(char32_t c) {
  const auto* row = std::lower_bound(std::begin(kFolds), std::end(kFolds), c,
                                     [](const FoldRow& r, char32_t value) { return r.from < value; });
  return row != std::end(kFolds) && row->from == c ? row->to : c;
}

std::vector<char32_t> CaseVariants(char32_t c) {
  const char32_t folded = SimpleCaseFold(c);
  std::vector<char32_t> variants{folded};
  // The rows are ordered by `from`, so gathering the sources of one target takes a full pass. For
  // "ς" the target is "σ", and "Σ" and "ς" join it.
  for (const FoldRow& row : kFolds)
    if (row.to == folded) variants.push_back(row.from);
  std::sort(variants.begin(), variants.end());
  return variants;
}

}  // namespace tessel
