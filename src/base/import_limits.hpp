// How much text one imported file may give. A reader that would give more
// refuses the file instead of handing out part of it: the DOCX reader bounds
// each part it inflates, the Word 97 reader the main text it assembles, so a
// small file cannot make the import hold an unbounded text.
//
// Threads: constants only.
#pragma once

#include <cstdint>

namespace velloma::import_limits {

// 192 MiB: far beyond any book, yet small enough to hold a few times over.
inline constexpr std::uint64_t kLargestText = 201'326'592;

}  // namespace velloma::import_limits
