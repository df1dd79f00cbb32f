// The page preview's one live job: a manuscript revision laid out as pages
// under a page style and its stored bands, named by a token the page chose.
// A newer preparation cancels the older one, and every call checks the token,
// so a late answer for an old job never reaches a newer view. Pages are handed
// out at most 16 at a time.
//
// Threads: `prepare_word` and `word_pages` on blocking threads, `release_word`
// on the thread that delivers the call. The preview lock is held only for the
// exchange of the job, the store of a finished layout and the cut of pages,
// never with the library lock and never while a layout runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.hpp"
#include "interface/ipc.hpp"
#include "base/json.hpp"
#include "library/library.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"
#include "typeset/word_document.hpp"
#include "typeset/word_layout.hpp"

namespace velloma::word_preview {

inline constexpr std::size_t kMaxPagesPerCall = 16;

struct Job {
  std::string token;
  // Shared with the layout task working for this job; set once, never cleared.
  std::shared_ptr<std::atomic<bool>> cancel;
  std::optional<word_layout::Document> document;
};

using Preview = Guarded<std::optional<Job>>;

// The reply of `prepare_word`: {"flow","geometry","starts"}.
json::Json pages_json(const word_layout::Document& document);

// Installs a new job for `token` (cancelling the live one), lays the revision
// out and keeps the result if the job is still live when it is done.
Result<json::Json> prepare_word(Preview& preview, ipc::Reredi& state, Shell& shell, const library::Item& at,
                                std::string_view revision, const word_layout::WordStyle& style,
                                std::string_view token);

// Pages first .. first + min(count, 16) of the live job, its objects with
// their keys in ascending order.
Result<json::Json> word_pages(Preview& preview, std::string_view token, std::uint64_t first, std::uint64_t count);

// Drops the live job when `token` names it; any other token changes nothing.
Result<void> release_word(Preview& preview, std::string_view token);

// A seam for tests: runs on the layout's thread just before the layout, so a
// test can hold a layout back while other calls come in.
void set_layout_seam(std::function<void()> seam);

}  // namespace velloma::word_preview
