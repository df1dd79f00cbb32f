/*
 * Keeps each map's overlay in a file of its own and writes rendered maps to places chosen in a
 * dialog. `load` and `save` both get their file from `path`, which refuses bad keys and links, and
 * the revision that `load` returns is what a later `save` must present. The commands for maps
 * first turn an item into a root folder through `root_for`, then work on that folder alone. An
 * export takes another way: dialog, extension check, a look at the target, then either creation or
 * replacement.
 */
#include "outline/diagrams.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"

namespace velloma::diagrams {

namespace fs = std::filesystem;

namespace {

std::string owned(std::string_view fixed) { return std::string(fixed); }

// Looks at the entry itself, so a link whose target is gone still counts. A path that cannot be
// examined gives false, which lets `path` answer for a root that has no maps folder yet.
bool is_link(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool entry_exists(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// The whole file, none when it does not exist. Never follows a link, and
// never waits on a FIFO put in the file's place.
Result<std::optional<std::string>> read_if_present(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A missing parent folder gives the same error as a missing file, so a root that never held a
    // map also reads as none.
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(files::error(errno));
  }
  // The descriptor is closed before the result is looked at, so a failed read does not leak it.
  auto bytes = files::read_all(fd);
  ::close(fd);
  if (!bytes) return bytes.failure();
  return std::optional<std::string>(std::move(*bytes));
}

// The text after the last "." of the file name, a leading dot not counting;
// none when there is no such dot.
std::optional<std::string> extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, by hand, so the result does not depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view extension(Format format) {
  switch (format) {
    case Format::svg: return "svg";
    case Format::opml: return "opml";
    case Format::mm: return "mm";
  }
  // Reached only for a value outside the enumeration; the function must return something on that
  // path too.
  return "svg";
}

// Compares with what `extension` gives, so the names are spelled in one place. The match is exact:
// "SVG" gives none. A new format must be added to this list as well as to the switch.
std::optional<Format> format_named(std::string_view name) {
  for (auto format : {Format::svg, Format::opml, Format::mm}) {
    if (extension(format) == name) return format;
  }
  return std::nullopt;
}

Result<fs::path> path(const fs::path& root, std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return fail(owned(kInvalidName));
  const fs::path folder = root / kMapsFolder;
  // Only the key's digest enters the file name, so slashes or dots in a key cannot lead out of the
  // maps folder.
  const fs::path file = folder / (files::digest(key) + ".json");
  // The steps run from the outside in: ".novel", the maps folder, the file. Steps that do not
  // exist yet pass, as they must before a first save.
  for (const auto& step : {folder.parent_path(), folder, file}) {
    if (is_link(step)) return fail(owned(library::kInvalidPath));
  }
  return file;
}

Result<Saved> load(const fs::path& root, std::string_view key) {
  auto file = path(root, key);
  if (!file) return file.failure();
  auto bytes = read_if_present(*file);
  if (!bytes) return bytes.failure();
  // No file is a normal state, answered with no revision and empty changes.
  if (!*bytes) return Saved{};
  auto diagram = Diagram::read_file(**bytes);
  if (!diagram) return diagram.failure();
  if (diagram->version != kVersion || diagram->key != key) return fail(owned(kMapFormat));
  // The digest is taken of the bytes as they were read, not of the overlay written out again, so
  // it matches the file even if its layout differs from that of `file_text`.
  return Saved{files::digest(**bytes), std::move(diagram->changes)};
}

Result<std::string> save(const fs::path& root, std::string_view key, const std::optional<std::string>& expected,
                         const Changes& changes) {
  auto file = path(root, key);
  if (!file) return file.failure();
  // The text is made before the folders, so an overlay that cannot be written out leaves nothing
  // on disk.
  auto text = Diagram{kVersion, std::string(key), changes}.file_text();
  if (!text) return text.failure();
  std::error_code ec;
  // Folders that already exist are not an error here, so later saves pass through the same call.
  fs::create_directories(file->parent_path(), ec);
  if (ec) return fail(files::error(ec));
  if (expected) return files::replace_bytes(*file, *expected, *text);
  if (auto created = files::new_bytes(*file, *text); !created) {
    // Another first save got there between our look and our creation.
    if (entry_exists(*file)) return fail(owned(kMapConflict));
    return created.failure();
  }
  return files::digest(*text);
}

Result<fs::path> root_for(ipc::Reredi& state, Shell& shell, const library::Item& at) {
  return ipc::with_lib(state, shell, [&at](library::Library& library) -> Result<fs::path> {
    // The resolved path is thrown away; resolving serves only to refuse an item that is not valid
    // before its root is handed out.
    if (auto resolved = library.resolve(at); !resolved) return resolved.failure();
    return library.root(at.root);
  });
}

Result<std::optional<Destination>> choose_destination(Shell& shell, std::string_view name, std::string_view extension,
                                                      bool en) {
  const std::string suggested = files::safe_title(name) + "." + std::string(extension);
  auto chosen = shell.save_file(en ? kExportTitleEn : kExportTitle, suggested,
                                {FileFilter{std::string(extension), {std::string(extension)}}});
  if (!chosen) return chosen.failure();
  if (!*chosen) return std::optional<Destination>();
  Destination destination{std::move(**chosen), false};
  // A path that ends in a separator has no file name to extend and is left alone.
  if (!destination.path.filename().empty() && !extension_of(destination.path)) {
    // `+=` appends to the name itself, "plot" becoming "plot.svg"; `/=` would make a file inside a
    // folder "plot".
    destination.path += "." + std::string(extension);
    destination.extension_added = true;
  }
  return std::optional<Destination>(std::move(destination));
}

Result<Saved> load_diagram(ipc::Reredi& state, Shell& shell, const library::Item& at, std::string_view key) {
  auto root = root_for(state, shell, at);
  if (!root) return root.failure();
  return load(*root, key);
}

Result<std::string> save_diagram(ipc::Reredi& state, Shell& shell, const library::Item& at, std::string_view key,
                                 const std::optional<std::string>& revision, const Changes& changes) {
  auto root = root_for(state, shell, at);
  if (!root) return root.failure();
  return save(*root, key, revision, changes);
}

Result<bool> export_diagram(Shell& shell, std::string_view name, Format format, std::string_view content, bool en) {
  const std::string_view wanted = extension(format);
  auto destination = choose_destination(shell, name, wanted, en);
  if (!destination) return destination.failure();
  if (!*destination) return false;
  const fs::path& target = (*destination)->path;
  const auto given = extension_of(target);
  // For an svg export "plot.SVG" passes and "plot.txt" is refused before anything is written.
  if (!given || !equal_ignoring_ascii_case(*given, wanted)) return fail(owned(kMapExtension));

  struct stat st{};
  const bool present = ::lstat(target.c_str(), &st) == 0;
  // Only "does not exist" counts as absent; after another error the state of the target is
  // unknown, so the export stops.
  if (!present && errno != ENOENT) return fail(files::error(errno));
  if (!present || (*destination)->extension_added) {
    // Create-only, so that a file the writer never named is not replaced.
    if (auto created = files::new_bytes(target, content); !created) return created.failure();
    return true;
  }
  // Refused before reading, so that nothing waits on a FIFO or follows a link.
  if (!S_ISREG(st.st_mode)) return fail(owned(files::kNotRegular));
  // The digest ties the replacement to the content present now: if the file changes before the
  // swap, the comparison fails and the other writer's content stays.
  auto current = files::file_digest(target);
  if (!current) return current.failure();
  if (auto replaced = files::replace_bytes(target, *current, content); !replaced) return replaced.failure();
  return true;
}

}  // namespace velloma::diagrams
