/*
 * Lays one manuscript revision out as pages and serves them in batches. `prepare_word` puts a job
 * in the shared `Preview`, reads the text and its bands, runs the layout without holding that
 * guard, and stores the document only if the job there still bears its token. `word_pages` cuts
 * from the stored document, so it answers as cancelled until the layout is in, and `release_word`
 * empties the slot. The cancel flag is shared by the job and the running layout, which lets either
 * later call stop work under way.
 */
#include "typeset/word_preview.hpp"

#include <algorithm>
#include <limits>

#include "base/files.hpp"
#include "outline/search.hpp"

namespace velloma::word_preview {

namespace {

// Empty until `set_layout_seam` fills it; `prepare_word` skips an empty one.
std::function<void()> g_layout_seam;

Failure cancelled() { return fail(std::string(word_layout::kPreviewCancelled)); }

// What the layout needs of the manuscript, read under the library lock.
struct Source {
  std::string text;
  typography::Styles bands;
  bool title_line = false;
};

Result<Source> read_source(ipc::Reredi& state, Shell& shell, const library::Item& at, std::string_view revision) {
  // Only the path lookup runs inside `with_lib`; the file is read after it returns.
  auto path = ipc::with_lib(state, shell, [&at](library::Library& library) { return library.resolve(at); });
  if (!path) return path.failure();
  auto bytes = files::read(*path);
  if (!bytes) return bytes.failure();
  // The digest is taken of the raw bytes, so it has to be compared before `normalize` changes
  // them.
  if (files::digest(*bytes) != revision) return fail(std::string(files::kConflict));
  Source source{search::normalize(*bytes), {}, false};
  // A second, separate hold: the entry is read from a loaded copy of the
  // manifest, which stays as it is.
  auto entry = ipc::with_lib(state, shell, [&at](library::Library& library) -> Result<std::optional<typography::Stored>> {
    auto catalogue = library.catalogue(at.root);
    if (!catalogue) return catalogue.failure();
    auto loaded = catalogue->load();
    if (!loaded) return loaded.failure();
    const auto found = loaded->manifest.typography.find(at.rel);
    // A manuscript without an entry is no failure: it is laid out with no bands and no title line.
    if (found == loaded->manifest.typography.end()) return std::optional<typography::Stored>();
    return std::optional<typography::Stored>(found->second);
  });
  if (!entry) return entry.failure();
  if (*entry) {
    // Bands hold offsets into one exact text, so those stored for another revision would style the
    // wrong words. The title flag holds no offsets and is taken whatever the revision.
    if ((*entry)->revision == revision) source.bands = std::move((*entry)->styles);
    source.title_line = (*entry)->title_line;
  }
  return source;
}

}  // namespace

void set_layout_seam(std::function<void()> seam) { g_layout_seam = std::move(seam); }

json::Json pages_json(const word_layout::Document& document) {
  json::Json out = json::Json::object();
  out["flow"] = document.flow();
  out["geometry"] = document.geometry().to_json();
  out["starts"] = document.starts();
  return out;
}

Result<json::Json> prepare_word(Preview& preview, ipc::Reredi& state, Shell& shell, const library::Item& at,
                                std::string_view revision, const word_layout::WordStyle& style,
                                std::string_view token) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto installed = preview.with([&](std::optional<Job>& job) -> Result<void> {
    // Even a job with the same token is cancelled and replaced.
    if (job) job->cancel->store(true);
    job = Job{std::string(token), cancel, std::nullopt};
    return {};
  });
  if (!installed) return installed.failure();

  auto source = read_source(state, shell, at, revision);
  if (!source) return source.failure();
  if (g_layout_seam) g_layout_seam();
  auto document = word_layout::Document::styled(std::move(source->text), style, source->bands, source->title_line,
                                                *cancel);
  if (!document) return document.failure();
  // Built before the store below, which moves the document away.
  json::Json pages = pages_json(*document);

  return preview.with([&](std::optional<Job>& job) -> Result<json::Json> {
    if (!job || job->token != token) return cancelled();
    job->document = std::move(*document);
    return pages;
  });
}

Result<json::Json> word_pages(Preview& preview, std::string_view token, std::uint64_t first, std::uint64_t count) {
  return preview.with([&](std::optional<Job>& job) -> Result<json::Json> {
    if (!job || job->token != token || !job->document) return cancelled();
    // With 40 pages, first 32 and count 40, `wanted` is 16 and `end` is min(48, 40), so 8 pages go
    // out. A `first` at or past the last page gives an empty array.
    const std::uint64_t wanted = std::min<std::uint64_t>(count, kMaxPagesPerCall);
    const std::uint64_t end = std::min<std::uint64_t>(
        first > std::numeric_limits<std::uint64_t>::max() - wanted ? std::numeric_limits<std::uint64_t>::max()
                                                                   : first + wanted,
        job->document->pages());
    json::Json out = json::Json::array();
    for (std::uint64_t index = first; index < end; ++index) {
      json::Json page = json::Json::array();
      for (const auto& line : job->document->page(index)) page.push_back(json::sorted(line.to_json()));
      out.push_back(std::move(page));
    }
    return out;
  });
}

Result<void> release_word(Preview& preview, std::string_view token) {
  return preview.with([&](std::optional<Job>& job) -> Result<void> {
    if (job && job->token == token) {
      // The layout holds its own share of the flag, so it still sees the stop after the job is
      // gone.
      job->cancel->store(true);
      job.reset();
    }
    return {};
  });
}

}  // namespace velloma::word_preview
