// libFuzzer target for the Word 97 text reader. The first byte picks what the
// rest is: an odd byte, a whole file as it might arrive on disk, which
// libgsf opens as a compound file before `word97_file_text` reads its
// streams; an even one, the two streams themselves (a 16-bit little-endian
// length of the "WordDocument" stream, that stream, then the table stream),
// so that mutations reach the FIB and the piece table without having to keep
// a compound file whole.
//
// What must hold for every input:
// - any text is valid UTF-8 and no longer than the bound it was read under
//   (the import's limit for files, small bounds for the streams);
// - the bound never cuts a text short: the streams read under a small bound
//   give either nothing or the very text a larger bound gives, and nothing
//   when that text is longer than the small bound;
// - nothing reaches GLib's log writer that it would print (libgsf's
//   complaints about damaged files must stay silent);
// - no crash, no sanitizer report, no leak.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/import_limits.hpp"
#include "base/utf8.hpp"
#include "extract_readers.hpp"
#include "file_input.hpp"
#include "promise.hpp"
#include "word97_text.hpp"

namespace {

namespace word97 = velloma::shim::word97;

constexpr std::uint64_t kSmallBound = 4096;
constexpr std::uint64_t kLargeBound = 1 << 20;

// The file the compound file is written to, in memory, named by a path.
std::optional<velloma::fuzzing::MemoryFile> file;

void read_file(std::string_view bytes) {
  const auto text = velloma::shim::word97_file_text(file->hold(bytes));
  if (text) PROMISE(text->size() <= velloma::import_limits::kLargestText && velloma::utf8::valid(*text));
}

void read_streams(std::string_view bytes) {
  if (bytes.size() < 2) return;
  const std::size_t length = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
  bytes.remove_prefix(2);
  const std::string_view document = bytes.substr(0, length);
  const std::string_view table = bytes.substr(document.size());
  const auto fib = word97::read_fib(document);
  if (!fib) return;
  const auto large = word97::main_text(document, table, *fib, kLargeBound);
  const auto small = word97::main_text(document, table, *fib, kSmallBound);
  if (large) PROMISE(large->size() <= kLargeBound && velloma::utf8::valid(*large));
  if (small) PROMISE(large && *small == *large && small->size() <= kSmallBound);
  if (large && large->size() > kSmallBound) PROMISE(!small);
}

}  // namespace

// GLib is built without frame pointers: the fast unwinder stops at
// `g_malloc`, and a leak inside libgsf (scripts/lsan.supp) could not be told
// from one of ours.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velloma::fuzzing::stop_on_printed_logs();
  file.emplace("word97");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    read_file(rest);
  } else {
    read_streams(rest);
  }
  return 0;
}
