#include "quorvel-password-generator/fold.h"

#include <algorithm>

#include "base/unicode_tables.h"
#include "base/utf8.h"

namespace qpg {
namespace {

// The member of a character's simple case-folding orbit that all of them
// fold to; characters outside the table fold to themselves.
char32_t simpleFold(char32_t rune) {
  const base::unicode::FoldPair* begin = base::unicode::kSimpleFolding;
  const base::unicode::FoldPair* end = begin + base::unicode::kSimpleFoldingCount;
  const auto* found =
      std::lower_bound(begin, end, rune, [](const base::unicode::FoldPair& pair, char32_t r) { return pair.from < r; });
  return found != end && found->from == rune ? found->to : rune;
}

}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const base::utf8::Decoded x = base::utf8::decode(a);
    const base::utf8::Decoded y = base::utf8::decode(b);
    if (!x.valid || !y.valid) return false;
    if (x.rune != y.rune && simpleFold(x.rune) != simpleFold(y.rune)) return false;
    a.remove_prefix(x.width);
    b.remove_prefix(y.width);
  }
  return a.empty() && b.empty();
}

}  // namespace qpg
