// What the targets of readers that open a file by its path share: the input
// written to a file in memory that a path names, and a GLib log writer that
// stops the run when a library would print (the readers promise silence).
#pragma once

#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "promise.hpp"

namespace velloma::fuzzing {

class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : descriptor_(::memfd_create(name, 0)) {
    PROMISE(descriptor_ >= 0);
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the file's bytes; answers the path that names it.
  const char* hold(std::string_view bytes) {
    PROMISE(::ftruncate(descriptor_, 0) == 0);
    PROMISE(::pwrite(descriptor_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    return path_.c_str();
  }

 private:
  int descriptor_;
  std::string path_;
};

inline GLogWriterOutput refuse_printing(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const char* domain = nullptr;
  for (gsize k = 0; k < count; ++k) {
    if (std::strcmp(fields[k].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[k].value);
  }
  PROMISE(g_log_writer_default_would_drop(level, domain));
  return G_LOG_WRITER_HANDLED;
}

// Once, before the first input.
inline void stop_on_printed_logs() { g_log_set_writer_func(refuse_printing, nullptr, nullptr); }

}  // namespace velloma::fuzzing
