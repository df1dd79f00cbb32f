/*
 * Reads documents into a short list of remembered ones and saves edits against that list. A read
 * stores the text, its revision and its offset map together; a save looks the entry up by item and
 * revision, edits its text and replaces the file. The new revision it returns is the one the next
 * save must name.
 */
#include "interface/documents.hpp"

#include <algorithm>

namespace velloma::ipc {

namespace fs = std::filesystem;

namespace {

Result<fs::path> resolve(Reredi& state, Shell& shell, const library::Item& at) {
  return with_lib(state, shell, [&at](library::Library& library) { return library.resolve(at); });
}

}  // namespace

std::string document_bytes(std::string_view revision, std::string_view bytes) {
  std::string reply;
  reply.reserve(revision.size() + bytes.size());
  reply.append(revision);
  reply.append(bytes);
  return reply;
}

Result<std::string> read_document(Reredi& state, Shell& shell, const library::Item& at) {
  auto path = resolve(state, shell, at);
  if (!path) return path.failure();
  auto text = files::read(*path);
  if (!text) return text.failure();
  const std::string revision = files::digest(*text);
  auto map = offsets::OffsetMap::build(*text);
  if (!map) return map.failure();
  // Built before the text is moved into the remembered entry below.
  std::string reply = document_bytes(revision, *text);

  auto remembered = state.open.with([&](std::vector<Open>& open) -> Result<void> {
    // Dropping the item's old entry makes a repeated read the newest: with A and B held, reading A
    // leaves B, A, and reading C then drops B.
    std::erase_if(open, [&](const Open& o) { return o.root == at.root && o.rel == at.rel; });
    open.push_back(Open{at.root, at.rel, revision, std::move(*text), std::move(*map)});
    while (open.size() > kMaxOpenDocuments) open.erase(open.begin());
    return {};
  });
  if (!remembered) return remembered.failure();
  return reply;
}

Result<std::string> save_document(Reredi& state, Shell& shell, const library::Item& at, std::string_view revision,
                                  const std::vector<files::Edit>& edits) {
  auto path = resolve(state, shell, at);
  if (!path) return path.failure();
  return state.open.with([&](std::vector<Open>& open) -> Result<std::string> {
    auto entry = std::find_if(open.begin(), open.end(), [&](const Open& o) {
      return o.root == at.root && o.rel == at.rel && o.revision == revision;
    });
    if (entry == open.end()) return fail(std::string(files::kConflict));
    auto edited = entry->offsets.edit(entry->text, edits);
    if (!edited) return edited.failure();
    auto written = files::replace_bytes(*path, revision, edited->bytes);
    if (!written) return written.failure();
    // Changed only once the write has succeeded, so a failed save leaves the entry usable at its
    // old revision. Text, map and revision change together, since the next edit is applied through
    // all three.
    entry->text = std::move(edited->bytes);
    entry->offsets = std::move(edited->map);
    entry->revision = *written;
    return *written;
  });
}

}  // namespace velloma::ipc
