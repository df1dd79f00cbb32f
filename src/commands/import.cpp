/*
 * Reads foreign documents into Markdown text and creates a manuscript from each. Paths from the
 * file chooser first pass `local`, which turns file URLs into plain paths; `import_paths` then
 * converts every source by its extension and only afterwards enters the library to create them.
 * Three outcomes travel through the nested results: a failure, none for something the writer
 * declined, and a value.
 */
#include "commands/import.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "typeset/docx_reader.hpp"
#include "base/files.hpp"
#include "library/platform_extract.hpp"
#include "base/utf8.hpp"

namespace velloma::ipc {

namespace fs = std::filesystem;

namespace {

// Folds with ICU's root locale, so the result does not depend on the user's language; under
// Turkish rules "I" would not become "i" and an extension such as "PDF.MINI" would fail to match.
std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Answers -1 for a character that is no hex digit, which `local` takes as a broken escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The position of the extension's "." in a file name, or npos.
std::size_t extension_dot(std::string_view name) {
  // The last dot counts, so "a.b.txt" splits before "txt". A dot at position 0 marks a hidden
  // name, not an extension.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return dot;
}

Result<std::optional<std::string>> kept(Result<std::string> text) {
  if (!text) return text.failure();
  return std::optional<std::string>(std::move(*text));
}

// Only regular files (links followed) are read: a named pipe would block the
// import for good and a device could hand out bytes without end.
Result<void> regular_source(const fs::path& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return fail(files::error(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(files::kNotRegular));
  return {};
}

// One source converted to the text of its manuscript; none when the writer
// declined a legacy conversion.
Result<std::optional<std::string>> convert(Shell& shell, const fs::path& source, bool en) {
  // The extension alone picks the conversion. An unsupported one is refused before the file is
  // looked at, and the file type is checked before any reader opens it.
  const std::string extension = import_extension(source);
  const bool text = extension == "md" || extension == "markdown" || extension == "txt";
  if (!text && extension != "pdf" && extension != "doc" && extension != "docx") return fail(std::string(kImportFormat));
  if (auto regular = regular_source(source); !regular) return regular.failure();
  if (extension == "pdf") return kept(platform::extract(source, platform::SourceKind::pdf));
  if (extension == "doc") return kept(platform::extract(source, platform::SourceKind::word97));
  if (extension == "docx") return kept(publish::import_docx(source));

  auto bytes = files::read_bytes(source);
  if (!bytes) return bytes.failure();
  if (utf8::valid(*bytes)) return kept(std::move(bytes));
  // Converted before the question is put, so a text that cannot be converted fails without
  // bothering the writer.
  auto converted = platform::extract(source, platform::SourceKind::legacy_text);
  if (!converted) return converted.failure();
  auto agreed = shell.message(kConvertTitle, en ? kConvertEn : kConvertZh);
  if (!agreed) return agreed.failure();
  // Declining is no failure: `import_paths` skips this source and goes on with the others.
  if (!*agreed) return std::optional<std::string>();
  return kept(std::move(converted));
}

}  // namespace

Result<fs::path> local(const fs::path& entry) {
  const std::string& text = entry.native();
  constexpr std::string_view kScheme = "file://";
  if (text.size() >= kScheme.size() && lower(std::string_view(text).substr(0, kScheme.size())) == kScheme) {
    const std::string_view rest = std::string_view(text).substr(kScheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return fail(std::string(kNotLocal));
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && lower(host) != "localhost") return fail(std::string(kNotLocal));
    std::string decoded;
    // Starts at the slash itself, so the decoded path is always absolute. A bare "?" or "#" would
    // begin a query or fragment and is refused, while "%3F" and "%23" decode to those characters
    // as part of a name.
    for (std::size_t i = slash; i < rest.size(); ++i) {
      if (rest[i] == '?' || rest[i] == '#') return fail(std::string(kNotLocal));
      if (rest[i] != '%') {
        decoded.push_back(rest[i]);
        continue;
      }
      // Both digits must lie inside the text, so a trailing "%4" is refused. "%20" gives 2 * 16 +
      // 0 = 32, a space, and the index then skips the two digits. Bytes are decoded singly, so a
      // multibyte character is rebuilt from its escapes.
      const int high = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
      const int low = high >= 0 ? hex_value(rest[i + 2]) : -1;
      // A NUL byte would cut the path short in every system call.
      if (low < 0 || (high == 0 && low == 0)) return fail(std::string(kNotLocal));
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
    return fs::path(decoded);
  }
  if (entry.is_absolute()) return entry;
  return fail(std::string(kNotLocal));
}

Result<std::vector<fs::path>> local(const std::vector<fs::path>& entries) {
  std::vector<fs::path> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    auto path = local(entry);
    if (!path) return path.failure();
    out.push_back(std::move(*path));
  }
  return out;
}

// "Draft.MD" gives "md"; ".md" and "Draft." both give an empty text, which `convert` refuses as an
// unsupported format.
std::string import_extension(const fs::path& source) {
  const std::string name = source.filename().native();
  const auto dot = extension_dot(name);
  if (dot == std::string::npos) return {};
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!utf8::valid(extension)) return {};
  return lower(extension);
}

// Only the last extension is dropped: "notes.v2.docx" hands the stem "notes.v2" to `safe_title`,
// and ".md" is added to its answer.
std::string import_name(const fs::path& source) {
  const std::string name = source.filename().native();
  const auto dot = extension_dot(name);
  const std::string_view stem = std::string_view(name).substr(0, dot == std::string::npos ? name.size() : dot);
  return files::safe_title(utf8::valid(stem) ? stem : kFallbackStem) + ".md";
}

Result<std::optional<ChangeResult>> import_paths(Reredi& state, Shell& shell, const library::Item& dir,
                                                 const std::vector<fs::path>& paths, bool en) {
  struct Prepared {
    std::string name;
    std::string text;
  };
  std::vector<Prepared> prepared;
  // The first source that fails ends the import here, while the library is still untouched.
  for (const auto& source : paths) {
    auto text = convert(shell, source, en);
    if (!text) return text.failure();
    if (*text) prepared.push_back({import_name(source), std::move(**text)});
  }
  if (prepared.empty()) return std::optional<ChangeResult>();

  return with_lib(state, shell, [&](library::Library& library) -> Result<std::optional<ChangeResult>> {
    // Only the final creation is kept for the reply's selection; `prepared` is not empty here, so
    // it is set by the time the reply is built.
    std::optional<library::Item> last;
    for (const auto& manuscript : prepared) {
      auto created = library.create(dir, manuscript.name, std::string_view(manuscript.text));
      if (!created) return created.failure();
      last = std::move(*created);
    }
    auto tree = library.snapshot();
    if (!tree) return tree.failure();
    return std::optional<ChangeResult>(ChangeResult{std::move(*tree), std::move(last)});
  });
}

Result<std::optional<ChangeResult>> import_files(Reredi& state, Shell& shell, const library::Item& dir,
                                                 Format format, bool en) {
  // `format` only sets the dialog's filter. What each chosen file is converted from still depends
  // on its own extension.
  auto chosen = shell.open_files(en ? kImportTitleEn : kImportTitleZh,
                                 {FileFilter{std::string(kImportFilter), extensions(format)}});
  if (!chosen) return chosen.failure();
  if (!*chosen) return std::optional<ChangeResult>();
  auto paths = local(**chosen);
  if (!paths) return paths.failure();
  return import_paths(state, shell, dir, *paths, en);
}

}  // namespace velloma::ipc
