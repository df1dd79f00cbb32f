// One gzip member (RFC 1952) around raw DEFLATE data, for backups that any
// gzip tool can open: no extra field, no file name, no comment, modification
// time 0, so equal input gives equal bytes.
//
// Threads: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velloma::gzip {

// The member holding `bytes`, compressed at `level` (1 fastest, 9 smallest).
Result<std::string> member(std::string_view bytes, int level);

}  // namespace velloma::gzip
