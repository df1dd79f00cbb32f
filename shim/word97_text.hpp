// The main text of a Word 97 (binary .doc) document from its two streams, as
// the file format lays it out: the file information block (FIB) at the start
// of the "WordDocument" stream names the table stream and the piece table
// (Clx) in it; each piece holds characters either compressed, one byte each
// in code page 1252, or as UTF-16 little-endian.
//
// Of the main text (the first `text_chars` characters; footnotes, headers and
// the like that follow it are left out): a paragraph mark becomes a line
// break; a table cell mark a tab, and the mark ending a table row a line break
// in place of its last cell's tab; manual line, page, section and column
// breaks line breaks; field codes are dropped and field results kept (nested
// fields too); other control characters, pictures and objects leave nothing.
// Every offset and length read from the streams is checked against them;
// anything out of range, a lone surrogate or an unknown Clx record makes the
// document unreadable rather than partly read. So does a main text of more
// than 192 MiB (the import's limit), counted twice: its characters, before
// any is read, since a piece table may list the same stored text over and
// over; then the UTF-8 as it grows. The first count also refuses the rare
// text that would have shrunk below the limit (long field codes are left
// out), a price paid for refusing a crafted table at once.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/import_limits.hpp"

namespace velloma::shim::word97 {

struct Fib {
  bool table_one = false;  // the table stream is "1Table", else "0Table"
  std::uint32_t text_chars = 0;
  std::uint32_t clx_offset = 0;
  std::uint32_t clx_length = 0;
  std::uint32_t papx_bins_offset = 0;  // paragraph properties, for row ends
  std::uint32_t papx_bins_length = 0;
};

// None when the stream is no Word 97 document: a wrong identifier, a version
// older than Word 97, an encrypted or obfuscated document, a short FIB.
std::optional<Fib> read_fib(std::string_view word_document);

// None when the piece table or the text it points to is damaged, or when the
// text has more than `largest` characters or bytes (tests pass a smaller
// bound).
std::optional<std::string> main_text(std::string_view word_document, std::string_view table, const Fib& fib,
                                     std::uint64_t largest = import_limits::kLargestText);

}  // namespace velloma::shim::word97
