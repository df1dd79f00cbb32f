// What the page's panels of ideas, tags and the trash read: a root's manifest
// as it stands, and a trashed entry's content a bounded piece at a time.
//
// Neither command writes the manifest. `materials` first finishes purges a
// crash interrupted, so every trash record it answers has its entry back in
// the trash folder; what it leaves out of the reply (typesetting entries,
// tags of paths that no longer resolve) stays in the file. A preview piece
// never cuts a UTF-8 character and never holds a broken one: text that is not
// UTF-8 is refused, not repaired.
//
// Threads: any; each body runs its whole work under one hold of the library
// lock, so a preview holds it for one read of at most 16384 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "interface/ipc.hpp"
#include "base/json.hpp"
#include "library/manifest.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"
#include "library/trash.hpp"

namespace velloma::ipc {

inline constexpr std::string_view kInvalidUtf8 = "INVALID_UTF8";
inline constexpr std::size_t kPreviewPiece = 16384;

struct Materials {
  outline_store::Manifest manifest;
  // Digest of ".novel/manifest.json" as read; none without the file.
  std::optional<std::string> revision;

  // The manifest's members flattened, then "revision" last.
  json::Json to_json() const;
};

Result<Materials> materials(Reredi& state, Shell& shell, const std::string& root);

Result<trash::Preview> trash_preview(Reredi& state, Shell& shell, const std::string& root, const std::string& key,
                                     std::uint64_t offset);

}  // namespace velloma::ipc
