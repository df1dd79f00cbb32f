// The file-system side of the DOCX reader, kept apart so that the reader
// itself depends on nothing but bytes (the fuzz build compiles it alone).
#include "typeset/docx_reader.hpp"
#include "base/files.hpp"

namespace velloma::publish {

Result<std::string> import_docx(const std::filesystem::path& path) {
  auto bytes = files::read_bytes(path);
  if (!bytes) return bytes.failure();
  return docx_markdown(*bytes);
}

}  // namespace velloma::publish
