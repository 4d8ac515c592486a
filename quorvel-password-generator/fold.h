// Comparison of algorithm names, ignoring letter case.
#pragma once

#include <string_view>

namespace qpg {

// Whether two texts have the same number of characters and each pair of
// characters is equal under Unicode simple case folding (so U+212A KELVIN
// SIGN equals k and K). A text that is not valid UTF-8 never matches, and
// nothing is trimmed.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace qpg
