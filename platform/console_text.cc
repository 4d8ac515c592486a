/*
 * Goes through the bytes once, writing one or two units for each sequence, and looks for an
 * encoded surrogate before the UTF-8 decoder can refuse it.
 */
#include "platform/console_text.h"

#include "base/utf8.h"

namespace platform {

std::u16string utf16FromWtf8(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data() + i);
    // ED A0..BF 80..BF: a surrogate, which UTF-8 itself refuses.
    if (bytes.size() - i >= 3 && s[0] == 0xED && s[1] >= 0xA0 && s[1] <= 0xBF && (s[2] & 0xC0) == 0x80) {
      // ED A0 80 gives 0xD000 | 0x20 << 6 | 0, which is 0xD800.
      units.push_back(static_cast<char16_t>(0xD000 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F)));
      i += 3;
      continue;
    }
    const base::utf8::Decoded decoded = base::utf8::decode(bytes.substr(i));
    if (!decoded.valid) {
      units.push_back(u'\uFFFD');
    } else if (decoded.rune >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give D83D, its low ten, 0x200, give
      // DE00.
      units.push_back(static_cast<char16_t>(0xD800 + ((decoded.rune - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((decoded.rune - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(decoded.rune));
    }
    i += decoded.width;
  }
  return units;
}

}  // namespace platform
