/*
 * Answers two read requests on a root's catalogue: the manifest trimmed for the page, and the
 * content of one trash entry. A preview checks the key against the manifest, looks at the entry's
 * type without following links, and then either reads a piece of a file or lists a folder. Long
 * files are read by calling again with the `next` offset of the previous answer until none is
 * given.
 */
#include "commands/materials.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "base/descriptor.hpp"
#include "base/files.hpp"
#include "base/utf8.hpp"

namespace velloma::ipc {

namespace fs = std::filesystem;

namespace {

Failure invalid_path() { return fail(std::string(outline_store::kInvalidPath)); }

Result<trash::Preview> file_piece(const fs::path& path, std::uint64_t offset) {
  // O_NOFOLLOW: the entry may have been swapped for a link since its lstat.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail(files::error(errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail(files::error(errno));
  // The type is checked again on the open descriptor, since the entry may have changed after the
  // caller's lstat.
  if (!S_ISREG(st.st_mode)) return invalid_path();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // An offset equal to the size is allowed and gives an empty piece with no next offset.
  if (offset > size) return invalid_path();

  std::string bytes(kPreviewPiece, '\0');
  std::size_t got = 0;
  // pread may return fewer bytes than asked or be interrupted by a signal, so it is repeated until
  // the piece is full or the file ends.
  while (got < kPreviewPiece) {
    const ssize_t n = ::pread(fd.get(), bytes.data() + got, kPreviewPiece - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(files::error(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);

  if (auto fault = utf8::first_error(bytes)) {
    // Only a character cut by the piece's end, with the rest still to come,
    // is left for the next piece; one cut by the file's end is broken text.
    const bool cut_by_piece = !fault->error_len && offset + got < size;
    if (!cut_by_piece) return fail(std::string(kInvalidUtf8));
    // In a 20000-byte file, a three-byte character starting at byte 16383 is cut by the first
    // piece. The text then ends after 16383 bytes and `next` is 16383, so the following piece
    // begins with the whole character.
    bytes.resize(fault->valid_up_to);
  }
  trash::Preview preview;
  const std::uint64_t end = offset + bytes.size();
  // Computed from the trimmed text, not from the bytes read, so a character held back is read
  // again.
  preview.next = end < size ? std::optional<std::uint64_t>(end) : std::nullopt;
  preview.text = std::move(bytes);
  return preview;
}

// Lists the direct children only, one name per line; names starting with a dot and symbolic links
// are left out. An empty folder gives an empty text with `folder` set.
Result<trash::Preview> folder_listing(const fs::path& path) {
  std::error_code ec;
  fs::directory_iterator listing(path, ec);
  if (ec) return fail(files::error(ec));
  std::vector<std::string> names;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) return fail(files::error(ec));
    // The names go out as JSON text, so bytes that are not UTF-8 are replaced here.
    std::string name = utf8::lossy(listing->path().filename().native());
    if (name.starts_with('.')) continue;
    const bool link = listing->is_symlink(ec);
    if (ec) return fail(files::error(ec));
    if (link) continue;
    names.push_back(std::move(name));
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and its error
  // is seen only here.
  if (ec) return fail(files::error(ec));
  // Directory order is unspecified; sorting by bytes keeps the answer stable between calls.
  std::sort(names.begin(), names.end());
  trash::Preview preview;
  preview.folder = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) preview.text += '\n';
    preview.text += names[i];
  }
  return preview;
}

}  // namespace

json::Json Materials::to_json() const {
  json::Json out = json::Json::object();
  outline_store::write_flattened(manifest, out);
  out["revision"] = revision ? json::Json(*revision) : json::Json(nullptr);
  return out;
}

Result<Materials> materials(Reredi& state, Shell& shell, const std::string& root) {
  return with_lib(state, shell, [&root](library::Library& library) -> Result<Materials> {
    auto catalogue = library.catalogue(root);
    if (!catalogue) return catalogue.failure();
    // Must come before the load, so that the manifest is read only once interrupted purges are
    // settled.
    if (auto recovered = trash::recover(*catalogue); !recovered) return recovered.failure();
    auto loaded = catalogue->load();
    if (!loaded) return loaded.failure();
    Materials out{std::move(loaded->manifest), std::move(loaded->revision)};
    // From here on only the loaded copy is trimmed; nothing is saved back.
    out.manifest.typography.clear();
    for (auto& [key, metadata] : out.manifest.trash_metadata) metadata.typography.clear();
    std::erase_if(out.manifest.tags, [&](const auto& entry) {
      return !library.resolve(library::Item{root, entry.first}).ok();
    });
    return out;
  });
}

Result<trash::Preview> trash_preview(Reredi& state, Shell& shell, const std::string& root, const std::string& key,
                                     std::uint64_t offset) {
  return with_lib(state, shell, [&](library::Library& library) -> Result<trash::Preview> {
    auto catalogue = library.catalogue(root);
    if (!catalogue) return catalogue.failure();
    // The key becomes a path component below, so its form is checked first, and then that the
    // manifest records it.
    if (!trash::valid_key(key)) return fail(std::string(trash::kInvalidTrashEntry));
    auto loaded = catalogue->load();
    if (!loaded) return loaded.failure();
    if (loaded->manifest.trash.count(key) == 0) return fail(std::string(trash::kInvalidTrashEntry));
    auto bin = trash::bin_dir(catalogue->root());
    if (!bin) return bin.failure();
    const fs::path entry = *bin / key;
    struct stat st{};
    // lstat reports a link as a link, so one matches neither case below and is refused.
    if (::lstat(entry.c_str(), &st) != 0) return fail(files::error(errno));
    if (S_ISREG(st.st_mode)) return file_piece(entry, offset);
    // A folder is listed whole; `offset` plays no part.
    if (S_ISDIR(st.st_mode)) return folder_listing(entry);
    return invalid_path();
  });
}

}  // namespace velloma::ipc
