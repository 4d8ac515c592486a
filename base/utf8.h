// UTF-8 decoding and encoding shared by the JSON writer, the %q quoting, the
// algorithm-name comparison, the Windows command-line conversion and the
// entry decoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

struct Decoded {
  char32_t rune;      // the code point; meaningless when !valid
  std::size_t width;  // bytes consumed: 1 to 4
  bool valid;
};

// Decodes the sequence that begins at text[0]. A byte at which no valid
// sequence begins (a stray continuation byte, the lead byte of a cut-off or
// overlong sequence, of an encoded surrogate or of a value above U+10FFFF,
// a byte from F5 to FF) decodes as invalid with width 1, so that a caller
// goes on with the next byte.
// REQUIRES: !text.empty()
Decoded decode(std::string_view text);

// How many bytes at the start of text some valid sequence begins with: the
// whole sequence when text begins with a valid one; otherwise the bytes
// before the first one that no valid sequence has at its place (0 when the
// first byte begins none), or all of text when it ends too early.
// REQUIRES: !text.empty()
std::size_t validPrefix(std::string_view text);

// Writes the 1 to 4 byte form of a value up to U+10FFFF into out and
// returns its length. Surrogates are written in their three-byte generalised
// form (WTF-8) rather than refused.
std::size_t encode(char32_t rune, char out[4]);

// Appends what encode writes.
void append(std::string& out, char32_t rune);

}  // namespace base::utf8
