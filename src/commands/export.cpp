/*
 * Exports one document or a folder of them as a single file. `export_text` lists the documents,
 * asks for a destination, refuses one that is itself a source, joins the texts and hands the
 * result to the writer of the chosen format. `join` keeps saved styles and title marks aligned by
 * counting the position at which each document starts. The destination is examined before the
 * content is built, and what was found there decides how it is written at the end.
 */
#include "commands/export.hpp"

#include <sys/stat.h>

#include <system_error>

#include "base/files.hpp"
#include "outline/manuscript_style.hpp"
#include "typeset/publish.hpp"
#include "outline/search.hpp"
#include "library/typography.hpp"
#include "base/utf8.hpp"

namespace velloma::ipc {

namespace fs = std::filesystem;

namespace {

Failure owned(std::string_view text) { return fail(std::string(text)); }

std::string suggested_name(const library::Item& at, bool en) {
  if (at.rel.empty()) return en ? "Library" : "文稿箱";
  const std::string stem = fs::path(library::leaf(at.rel)).stem().string();
  return stem.empty() ? "Manuscript" : stem;
}

// Canonical paths compared whole: an export must never replace what it reads.
Result<void> refuse_sources(const fs::path& chosen, const std::vector<Document>& documents) {
  if (!chosen.has_parent_path()) return owned(library::kInvalidPath);
  std::error_code ec;
  // `canonical` needs an existing path and the chosen file may be new, so its folder alone is
  // resolved and the name is appended again.
  const fs::path parent = fs::canonical(chosen.parent_path(), ec);
  if (ec) return fail(files::error(ec));
  if (!chosen.has_filename()) return owned(library::kInvalidPath);
  const fs::path target = parent / chosen.filename();
  for (const auto& document : documents) {
    const fs::path source = fs::canonical(document.path, ec);
    if (ec) continue;
    if (source == target) return owned(kExportSource);
  }
  return {};
}

// The text with each heading line reduced to its title.
std::string plain_text(std::string_view joined) {
  std::string out;
  out.reserve(joined.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = joined.find('\n', start);
    const std::string_view line = joined.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out.append(manuscript_style::heading(line).text);
    if (end == std::string_view::npos) break;
    // A newline goes between lines only: "a\n" is split into "a" and an empty last line and keeps
    // its one newline, and a text without a final newline gains none.
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

struct Joined {
  std::string text;
  typography::Styles bands;
  std::vector<std::uint64_t> titles;
};

Result<Joined> join(const std::vector<Document>& documents, const typography::TypesettingMap& typesetting,
                    bool with_bands) {
  Joined joined;
  // Where the next document starts in the joined text, in UTF-16 code units. With "ab" and then
  // "cd" the first adds 2, the inserted newline 1, and the second starts at 3. Without typesetting
  // no position is used, so the lengths are not counted.
  std::uint64_t units = 0;
  for (const auto& document : documents) {
    if (!joined.text.empty() && joined.text.back() != '\n') {
      joined.text.push_back('\n');
      ++units;
    }
    auto bytes = files::read(document.path);
    if (!bytes) return bytes.failure();
    std::string text = search::normalize(*bytes);
    if (const auto entry = typesetting.find(document.item.rel); entry != typesetting.end()) {
      if (entry->second.title_line && !text.empty()) joined.titles.push_back(units);
      // Styles belong to the exact bytes they were saved for, so the digest is taken of the raw
      // file, not of the normalised text, and a changed file goes out without them.
      if (with_bands && !entry->second.styles.lists.empty() && files::digest(*bytes) == entry->second.revision) {
        joined.bands.append(entry->second.styles, units);
      }
    }
    if (!typesetting.empty()) units += utf8::utf16_length(text);
    joined.text += text;
  }
  return joined;
}

}  // namespace

// The index becomes the enum value, so `kFormatNames` must keep the order of `Format`.
Format format_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kFormatNames); ++i) {
    if (kFormatNames[i] == name) return static_cast<Format>(i);
  }
  return Format::md;
}

std::vector<std::string> extensions(Format format) {
  switch (format) {
    case Format::md: return {"md", "markdown"};
    case Format::txt: return {"txt"};
    // An export takes the first entry, so doc is written as docx.
    case Format::doc: return {"docx", "doc"};
    case Format::pdf: return {"pdf"};
  }
  return {};
}

Result<std::optional<fs::path>> export_destination(Shell& shell, std::string_view name, std::string_view extension,
                                                   bool en) {
  const std::string ext(extension);
  return shell.save_file(en ? "Export" : "导出", std::string(name) + "." + ext, {FileFilter{ext, {ext}}});
}

Result<bool> export_text(Reredi& state, Shell& shell, const library::Item& at, Format format, bool en,
                         const std::optional<word_layout::WordStyle>& layout) {
  auto documents = docs(state, shell, at);
  if (!documents) return documents.failure();
  if (documents->empty()) return owned(kEmptyFolder);

  auto chosen = export_destination(shell, suggested_name(at, en), extensions(format).front(), en);
  if (!chosen) return chosen.failure();
  // A cancelled dialog is a success with the value false; nothing has been written by then.
  if (!*chosen) return false;
  const fs::path& path = **chosen;
  if (auto refused = refuse_sources(path, *documents); !refused) return refused.failure();

  // Set only when the destination exists: its digest, taken before the build, goes to
  // `replace_binary` at the end, while an unset value leads to `new_bytes`.
  std::optional<std::string> expected;
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    auto existing = files::read_bytes(path);
    if (!existing) return existing.failure();
    expected = files::digest(*existing);
  }

  // Stays empty for md and txt, which then get neither bands nor titles; pdf gets titles but no
  // bands.
  typography::TypesettingMap typesetting;
  if (format == Format::doc || format == Format::pdf) {
    auto loaded = with_lib(state, shell, [&at](library::Library& library) -> Result<typography::TypesettingMap> {
      auto catalogue = library.catalogue(at.root);
      if (!catalogue) return catalogue.failure();
      auto manifest = catalogue->load();
      if (!manifest) return manifest.failure();
      return std::move(manifest->manifest.typography);
    });
    if (!loaded) return loaded.failure();
    typesetting = std::move(*loaded);
  }

  auto joined = join(*documents, typesetting, format == Format::doc);
  if (!joined) return joined.failure();

  Result<std::string> bytes = std::string();
  switch (format) {
    case Format::md: bytes = std::move(joined->text); break;
    case Format::txt: bytes = plain_text(joined->text); break;
    case Format::doc:
      bytes = publish::docx_local(joined->text, layout.value_or(word_layout::WordStyle{}), joined->bands,
                                  joined->titles);
      break;
    case Format::pdf: bytes = publish::pdf(joined->text, joined->titles); break;
  }
  if (!bytes) return bytes.failure();

  if (expected) {
    auto written = files::replace_binary(path, *expected, *bytes);
    if (!written) return written.failure();
  } else if (auto created = files::new_bytes(path, *bytes); !created) {
    return created.failure();
  }
  return true;
}

}  // namespace velloma::ipc
