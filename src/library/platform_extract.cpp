/*
 * Text extraction runs through a file: the source path and a body path inside a fresh scratch
 * folder become C strings, `velm_extract` fills the body, and the bytes are read back and checked.
 * The scratch folder's destructor covers each return, so the body must be read while that object
 * lives.
 */
#include "library/platform_extract.hpp"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "base/files.hpp"
#include "library/platform.hpp"
#include "base/utf8.hpp"
#include "velm_extract.h"

namespace velloma::platform {

namespace {

namespace fs = std::filesystem;

// The call's own folder, removed with everything in it when the call ends.
class ScratchFolder {
 public:
  static Result<ScratchFolder> create() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return fail(files::error(error));
    // `mkdtemp` overwrites the six X in place, so the template must be a writable string;
    // afterwards `name` holds the real folder's path.
    std::string name = (base / ".tmpXXXXXX").native();
    if (!::mkdtemp(name.data())) return fail(files::error(errno));
    return ScratchFolder(fs::path(std::move(name)));
  }
  // A moved-from path has no guaranteed value, so it is cleared: an empty path makes the
  // destructor do nothing, and only the new owner deletes the folder.
  ScratchFolder(ScratchFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

}  // namespace

Result<std::string> extract(const fs::path& source, std::int32_t kind) {
  auto folder = ScratchFolder::create();
  if (!folder) return folder.failure();
  const fs::path body = folder->path() / "body.txt";
  auto source_text = c(source);
  if (!source_text) return source_text.failure();
  auto body_text = c(body);
  if (!body_text) return body_text.failure();

  switch (velm_extract(source_text->c_str(), body_text->c_str(), kind)) {
    case VELM_EXTRACT_WRITTEN: break;
    case VELM_EXTRACT_NO_TEXT: return fail(std::string(kPdfNoText));
    default: return fail(std::string(kImportEncoding));
  }
  auto text = files::read_bytes(body);
  if (!text) return text.failure();
  // A written body must still be UTF-8 throughout; the first fault becomes the error text.
  if (auto fault = utf8::first_error(*text)) return fail(fault->text());
  return text;
}

Result<std::string> extract(const fs::path& source, SourceKind kind) {
  return extract(source, static_cast<std::int32_t>(kind));
}

}  // namespace velloma::platform
