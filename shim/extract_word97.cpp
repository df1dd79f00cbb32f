// Word 97 documents: libgsf opens the OLE2 compound file and hands out its
// streams; the text itself is read by `word97::main_text`.
#include <gsf/gsf-infile-impl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <mutex>

#include "extract_readers.hpp"
#include "word97_text.hpp"

namespace velloma::shim {

namespace {

constexpr std::size_t kReadPiece = 1 << 16;

void ignore_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// libgsf reports damaged containers through GLib's log, which prints. Its
// container code logs under these domains. The failure it logs without a
// domain is avoided by `child_by_name` below instead, since a handler for
// the default domain would silence every library's messages in the process.
void prepare_gsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    for (const char* domain : {"libgsf", "libgsf:msole"}) g_log_set_handler(domain, levels, ignore_log, nullptr);
  });
}

// Drops a GObject reference when it goes out of scope.
template <class T>
struct Ref {
  T* object = nullptr;
  ~Ref() {
    if (object) g_object_unref(object);
  }
};

// The named stream of the container, none when it is missing or damaged.
// `gsf_infile_child_by_name` would log its failure without a log domain
// ("Unable to get child ... insufficient blocks"); the container's own
// lookup hands the same failure back as an error instead.
GsfInput* child_by_name(GsfInfile* container, const char* name) {
  GError* error = nullptr;
  GsfInput* child = GSF_INFILE_CLASS(G_OBJECT_GET_CLASS(container))->child_by_name(container, name, &error);
  if (error) {
    g_error_free(error);
    if (child) g_object_unref(child);
    return nullptr;
  }
  return child;
}

// A whole stream, or none when it is missing, unreadable or claims more
// bytes than the file it lives in holds.
std::optional<std::string> read_stream(GsfInfile* container, const char* name, gsf_off_t file_size) {
  Ref<GsfInput> stream{child_by_name(container, name)};
  if (!stream.object) return std::nullopt;
  const gsf_off_t size = gsf_input_size(stream.object);
  if (size < 0 || size > file_size) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t piece = std::min(kReadPiece, bytes.size() - done);
    if (!gsf_input_read(stream.object, piece, reinterpret_cast<guint8*>(bytes.data() + done))) return std::nullopt;
    done += piece;
  }
  return bytes;
}

}  // namespace

std::optional<std::string> word97_file_text(const char* path) {
  prepare_gsf();
  GError* error = nullptr;
  Ref<GsfInput> file{gsf_input_stdio_new(path, &error)};
  if (error) g_error_free(error);
  if (!file.object) return std::nullopt;
  error = nullptr;
  Ref<GsfInfile> container{gsf_infile_msole_new(file.object, &error)};
  if (error) g_error_free(error);
  if (!container.object) return std::nullopt;

  const gsf_off_t file_size = gsf_input_size(file.object);
  const auto document = read_stream(container.object, "WordDocument", file_size);
  if (!document) return std::nullopt;
  const auto fib = word97::read_fib(*document);
  if (!fib) return std::nullopt;
  const auto table = read_stream(container.object, fib->table_one ? "1Table" : "0Table", file_size);
  if (!table) return std::nullopt;
  return word97::main_text(*document, *table, *fib);
}

}  // namespace velloma::shim
