// The core's side of the folder grants and the disk watcher: paths become C
// strings for the platform shim, whose answers become results, and the
// shim's notice of changed files becomes the event "reredi-disk" to the page.
//
// A path reaches the shim only as valid UTF-8 without NUL bytes, so a folder
// whose name is not UTF-8 never gets a bookmark and so never enters the
// settings file. Nothing is sent to the page and no watch starts until the
// application handle has been stored.
//
// Threads: any thread. The application handle is stored once and never
// replaced; `velm_disk_changed` arrives on the watcher's own thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velloma::platform {

inline constexpr std::string_view kInvalidPath = "INVALID_PATH";
inline constexpr std::string_view kAccess = "ACCESS";
inline constexpr std::string_view kDiskEvent = "reredi-disk";

// The application handle, as far as this module needs it: sending a named
// event to the page. The shell's handle takes its place once the shell exists.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Result<void> emit(std::string_view event, const json::Json& payload) = 0;
};

// Stores the handle for the rest of the process; a second store is ignored
// and the first handle stays.
void store_handle(std::unique_ptr<EventSink> handle);

// The stored handle, or null before the shell's setup stored one.
EventSink* handle();

// The path's bytes as the shim takes them: "INVALID_PATH" when they are not
// UTF-8, the NUL-byte text with its position when they hold a NUL byte.
Result<std::string> c(const std::filesystem::path& path);

// Writes the folder's bookmark file; "ACCESS" when the shim cannot.
Result<void> remember(const std::filesystem::path& folder, const std::filesystem::path& bookmark);

// Whether the folder is now granted: it has a bookmark file and opens at its
// path; a bookmark that names another folder or does not read is rewritten.
bool restore(const std::filesystem::path& folder, const std::filesystem::path& bookmark);

// Forgets the folder's grant; a path that cannot be converted changes nothing.
void release(const std::filesystem::path& folder);

// A root of a library snapshot, as the watcher sees it.
struct WatchedRoot {
  std::filesystem::path path;
  bool online = false;
};

// Hands the online roots, in the snapshot's order, to the watcher, which
// restarts only when that list changed. A path that cannot be converted
// leaves the running watch as it is.
void watch(const std::vector<WatchedRoot>& roots);

}  // namespace velloma::platform
