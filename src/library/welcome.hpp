// The welcome letter: one Markdown text per interface language, which the
// program puts into the managed folder on the writer's first start
// (`Library::welcome`). For each language the byte length and digest of the
// letter's previous version are kept too, so that a copy nobody touched can
// be upgraded in place while a copy the writer edited is never changed.
//
// Threads: constant data.
#pragma once

#include <cstdint>
#include <string_view>

namespace velloma::library {

struct Letter {
  std::string_view file_name;
  std::string_view text;
  std::uint64_t previous_length = 0;
  std::string_view previous_digest;  // files::digest of the previous version

  // The file name without ".md".
  std::string_view stem() const { return file_name.substr(0, file_name.size() - 3); }
};

const Letter& letter(bool english);

}  // namespace velloma::library
