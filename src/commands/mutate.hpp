// Structural changes of the library through one door: each call carries one
// `Change`, applies it under one hold of the library lock and answers the
// whole tree taken after it, with the item the page is to select.
//
// A change is read strictly before any work: its "kind" must name one of the
// fifteen kinds exactly, every required key must be there with its type, and
// no key may be given twice. A failing change answers only its error text; it
// undoes nothing that its own operation left done, and a snapshot that fails
// after a change leaves the change in place.
//
// The purge of trashed entries, the ideas and the tags edit the root's
// manifest themselves: one load and one commit against the loaded revision,
// so another writer's change is reported, never overwritten. A purge stages
// its entries under a locked journal before the commit, so a crash at any
// point is settled by the next recovery: entries the committed manifest still
// lists go back, the others are deleted.
//
// Threads: any; the library lock serialises the work.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/change_result.hpp"
#include "interface/ipc.hpp"
#include "base/json.hpp"
#include "library/library.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"
#include "library/split.hpp"
#include "library/tree.hpp"

namespace velloma::ipc {

inline constexpr std::string_view kTrashChanged = "TRASH_CHANGED";
inline constexpr std::string_view kIdeaChanged = "IDEA_CHANGED";

struct Change {
  struct Welcome {
    bool en = false;
  };
  struct NewPeer {
    std::string name;
  };
  struct RenamePeer {
    std::string root;
    std::string name;
  };
  struct NewDocument {
    library::Item dir;
    bool en = false;
  };
  struct NewFolder {
    library::Item dir;
    std::string name;
  };
  struct Rename {
    library::Item at;
    std::string name;
  };
  struct Move {
    library::Item at;
    library::Item to;
    std::optional<std::string> before;
  };
  struct Trash {
    library::Item at;
  };
  struct Restore {
    std::string root;
    std::string key;
  };
  struct PurgeTrash {
    std::string root;
    std::vector<std::string> keys;
    std::string revision;
  };
  struct Unmount {
    std::string root;
  };
  struct Split {
    library::Item at;
    library::Item dir;
    std::string revision;
    std::vector<files::Part> parts;
  };
  struct CopyDraft {
    library::Item dir;
    std::string text;
    std::string name;
  };
  struct Note {
    std::string root;
    std::optional<std::uint64_t> index;
    std::optional<std::string> text;
    std::optional<std::string> expected;
  };
  struct Tag {
    library::Item at;
    std::string tag;
    bool remove = false;
  };

  std::variant<Welcome, NewPeer, RenamePeer, NewDocument, NewFolder, Rename, Move, Trash, Restore, PurgeTrash,
               Unmount, Split, CopyDraft, Note, Tag>
      value;

  // The page's object: "kind" anywhere, keys the kind does not name skipped.
  static Result<Change> read(const json::Json& value);
};

// Applies the change and takes the snapshot under one hold of the lock.
Result<ChangeResult> mutate(Reredi& state, Shell& shell, Change change);

// The work of one change on the open library; answers the selection.
Result<std::optional<library::Item>> apply(library::Library& library, Change change);

// The three kinds that edit a root's manifest themselves.
Result<void> purge_trash(library::Library& library, const Change::PurgeTrash& purge);
Result<void> note(library::Library& library, const Change::Note& note);
Result<void> tag(library::Library& library, const Change::Tag& tag);

// A seam for tests: plays a crash of the purge. When a hook answers true the
// purge stops there as a dying process would, settling nothing and releasing
// its journal. Production code never sets it.
struct PurgeSeam {
  std::function<bool()> crash_after_moves;
  std::function<bool()> crash_after_commit;
};
void set_purge_seam(PurgeSeam* seam);

}  // namespace velloma::ipc
