// Carrying a manuscript between the disk and the page's editor.
//
// `read_document` answers the revision (64 hex characters) followed by the
// file's bytes exactly as stored, and remembers the document; the last two
// documents read are kept, newest last, one entry per item. `save_document`
// applies the page's edits to the remembered bytes through the offset map and
// writes them over the file by compare-and-swap against the revision the page
// edited; a document no longer remembered at that revision answers
// "CONFLICT" until it is read again.
//
// Threads: blocking threads, any number. The library lock is held only to
// resolve the item; the open-document lock is held by a save through its
// write, so saves and reads of documents never interleave.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "interface/ipc.hpp"
#include "library/library.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"

namespace velloma::ipc {

inline constexpr std::size_t kMaxOpenDocuments = 2;

// The document-bytes reply: revision, then the bytes.
std::string document_bytes(std::string_view revision, std::string_view bytes);

Result<std::string> read_document(Reredi& state, Shell& shell, const library::Item& at);
Result<std::string> save_document(Reredi& state, Shell& shell, const library::Item& at, std::string_view revision,
                                  const std::vector<files::Edit>& edits);

}  // namespace velloma::ipc
