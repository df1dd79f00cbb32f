/*
 * Connects the library to the C shim: paths are checked and turned into C strings on the way in,
 * and disk changes come back through one process-wide sink. `store_handle` must come before
 * `watch`, which does nothing without a sink.
 */
#include "library/platform.hpp"

#include <atomic>
#include <exception>

#include "base/files.hpp"
#include "base/utf8.hpp"
#include "velm.h"

namespace velloma::platform {

namespace {

// Never deleted: the watcher's thread may emit through it until the process
// ends.
std::atomic<EventSink*> g_handle{nullptr};

}  // namespace

void store_handle(std::unique_ptr<EventSink> handle) {
  EventSink* expected = nullptr;
  // Only the first non-null sink is kept. Ownership is given up only when the exchange succeeds,
  // so a later sink is destroyed with its argument.
  if (handle && g_handle.compare_exchange_strong(expected, handle.get())) handle.release();
}

EventSink* handle() { return g_handle.load(); }

Result<std::string> c(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (!utf8::valid(bytes)) return fail(std::string(kInvalidPath));
  // A C string ends at the first NUL, so "a", NUL, "b" would reach the shim as "a"; the failure
  // carries the index, here 1.
  if (const auto at = bytes.find('\0'); at != std::string::npos) {
    return fail(std::string(files::kNulInData) + std::to_string(at));
  }
  return bytes;
}

Result<void> remember(const std::filesystem::path& folder, const std::filesystem::path& bookmark) {
  auto folder_text = c(folder);
  if (!folder_text) return folder_text.failure();
  auto bookmark_text = c(bookmark);
  if (!bookmark_text) return bookmark_text.failure();
  if (velm_remember_path(folder_text->c_str(), bookmark_text->c_str()) == 0) return fail(std::string(kAccess));
  return {};
}

bool restore(const std::filesystem::path& folder, const std::filesystem::path& bookmark) {
  auto folder_text = c(folder);
  auto bookmark_text = c(bookmark);
  if (!folder_text || !bookmark_text) return false;
  return velm_restore_path(folder_text->c_str(), bookmark_text->c_str()) != 0;
}

void release(const std::filesystem::path& folder) {
  if (auto text = c(folder)) velm_release_path(text->c_str());
}

void watch(const std::vector<WatchedRoot>& roots) {
  if (!handle()) return;
  json::Json paths = json::Json::array();
  for (const WatchedRoot& root : roots) {
    if (!root.online) continue;
    auto text = c(root.path);
    // One path that cannot be passed on abandons the whole call before the shim is reached.
    // Offline roots are merely skipped, and if all are offline the shim still gets an empty array.
    if (!text) return;
    paths.push_back(std::move(*text));
  }
  auto text = json::compact(paths);
  if (!text) return;
  velm_watch(text->c_str());
}

}  // namespace velloma::platform

// Called by the shim on the watcher's thread. A failed emit is ignored; an
// unexpected failure must not unwind into C code, so it ends the process.
extern "C" void velm_disk_changed(void) {
  try {
    if (auto* sink = velloma::platform::handle()) {
      (void)sink->emit(velloma::platform::kDiskEvent, nullptr);
    }
  } catch (...) {
    std::terminate();
  }
}
