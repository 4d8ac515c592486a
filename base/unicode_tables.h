// Tables from the Unicode Character Database, generated into
// unicode_tables.cc by tools/unicode_tables.py.
#pragma once

#include <cstddef>

namespace base::unicode {

struct FoldPair {
  char32_t from;
  char32_t to;
};

struct CodeRange {
  char32_t low;
  char32_t high;
};

// Simple case folding: each character that folds, ascending, with the
// character it folds to.
extern const FoldPair kSimpleFolding[];
extern const std::size_t kSimpleFoldingCount;

// Printable characters (letters, marks, numbers, punctuation, symbols) as
// ascending, disjoint, inclusive ranges.
extern const CodeRange kPrintable[];
extern const std::size_t kPrintableCount;

}  // namespace base::unicode
