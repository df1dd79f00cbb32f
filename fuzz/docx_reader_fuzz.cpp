// libFuzzer target for the DOCX reader. The first byte picks what the rest
// is: an odd byte, a whole package as it might arrive on disk; an even one,
// the XML of the document part and, after a NUL byte, of the style part,
// wrapped here in a sound package so that mutations reach the XML passes
// instead of stopping at the CRC check.
//
// What must hold for every input: no crash, no sanitizer report, memory
// within the fuzzer's limit, and an imported text that is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "typeset/docx_reader.hpp"
#include "base/utf8.hpp"
#include "zip_builder.hpp"
#include "promise.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string package;
  if (data[0] & 1) {
    package = std::string(rest);
  } else {
    const auto split = rest.find('\0');
    std::vector<velloma::testing::ZipEntry> entries{
        {.name = "word/document.xml", .content = std::string(rest.substr(0, split)), .method = 0}};
    if (split != std::string_view::npos) {
      entries.push_back({.name = "word/styles.xml", .content = std::string(rest.substr(split + 1)), .method = 0});
    }
    package = velloma::testing::zip(entries);
  }
  auto text = velloma::publish::docx_markdown(package);
  PROMISE(!text || velloma::utf8::valid(*text));
  return 0;
}
