// The text a Windows console is given: the program's WTF-8 bytes back in
// UTF-16. Portable, so that the conversion is tested everywhere.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to UTF-16. The three-byte form of a surrogate, which WTF-8 uses for
// an unpaired one, becomes that surrogate again; every byte at which no
// valid sequence begins becomes one U+FFFD.
std::u16string utf16FromWtf8(std::string_view bytes);

}  // namespace platform
