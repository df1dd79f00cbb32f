// Library-wide search, and the text normalisation every module applies before
// it exchanges UTF-16 offsets with the page.
//
// Threads: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace velloma::search {

// The text as the page sees it: every leading U+FEFF removed, each CR LF
// turned into LF and each remaining CR into LF.
std::string normalize(std::string_view text);

}  // namespace velloma::search
