// SPDX-License-Identifier: MIT
#include "find/CaseFold.h"

#include <algorithm>
#include <iterator>

namespace tessel {
namespace {

struct FoldRow {
  char32_t from;
  char32_t to;
};

// Made by scripts/case_folds.py from Python's Unicode data; run it again for a newer Unicode version.
constexpr FoldRow kFolds[] = {
#include "find/CaseFoldTable.inc"
};

}  // namespace

char32_t SimpleCaseFold(char32_t c) {
  const auto* row = std::lower_bound(std::begin(kFolds), std::end(kFolds), c,
                                     [](const FoldRow& r, char32_t value) { return r.from < value; });
  return row != std::end(kFolds) && row->from == c ? row->to : c;
}

std::vector<char32_t> CaseVariants(char32_t c) {
  const char32_t folded = SimpleCaseFold(c);
  std::vector<char32_t> variants{folded};
  for (const FoldRow& row : kFolds)
    if (row.to == folded) variants.push_back(row.from);
  std::sort(variants.begin(), variants.end());
  return variants;
}

}  // namespace tessel
