#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/files.hpp"
#include "typeset/pdf_lines.hpp"
#include "typeset/publish.hpp"
#include "velm_pdf.h"

namespace velloma::publish {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kScratchPrefix = "velloma-print-";
constexpr std::string_view kPrintFile = "print.pdf";

// A folder of the system's temporary folder that only this process may enter
// (mkdtemp: mode 0700, a name no one can predict), removed with everything in
// it when the owner goes away.
class ScratchDir {
 public:
  static Result<ScratchDir> create() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return fail(files::error(error));
    std::string name = (base / kScratchPrefix).native() + "XXXXXX";
    if (!::mkdtemp(name.data())) return fail(files::error(errno));
    return ScratchDir(fs::path(std::move(name)));
  }

  ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ScratchDir& operator=(ScratchDir&&) = delete;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }

  const fs::path& path() const { return path_; }

 private:
  explicit ScratchDir(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// The shim takes NUL-terminated texts; a NUL inside one would cut it short.
Result<void> without_nul(std::string_view text) {
  if (const auto at = text.find('\0'); at != std::string_view::npos) {
    return fail(std::string(files::kNulInData) + std::to_string(at));
  }
  return {};
}

}  // namespace

Result<std::string> pdf(std::string_view text, const std::vector<std::uint64_t>& titles) {
  auto scratch = ScratchDir::create();
  if (!scratch) return scratch.failure();
  // The path goes to the shim as the bytes it has: a Linux path need not be
  // UTF-8, and any other spelling would name another file.
  const std::string path = (scratch->path() / kPrintFile).native();
  auto json = line_json(pdf_lines(text, titles));
  if (!json) return json.failure();
  if (auto checked = without_nul(path); !checked) return checked.failure();
  if (auto checked = without_nul(*json); !checked) return checked.failure();

  if (velm_pdf_create(path.c_str(), json->c_str()) != 1) return fail(std::string(kPdfFailed));
  return files::read_bytes(path);
}

}  // namespace velloma::publish
