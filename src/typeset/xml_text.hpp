// Text made fit to stand between XML tags, appended to a buffer that grows in
// place. `publish::xml` (publish.hpp) is the same filter returning a new text.
//
// XML 1.0 allows TAB, LF, CR and the characters from U+0020 on, less the
// surrogates and the noncharacters U+FFFE and U+FFFF. Surrogates cannot occur
// in UTF-8; every other character that XML refuses is dropped, since a
// consumer rejects the whole document for one of them.
//
// Threads: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace velloma::publish {

void append_xml(std::string& out, std::string_view text);

}  // namespace velloma::publish
