/*
 * Reads one change from JSON and carries it out on the library. `Change::read` finds the kind,
 * `read_kind` fills the matching alternative field by field, and `apply` visits it and calls the
 * library. `mutate` wraps `apply` in `with_lib` and adds a snapshot, so the reply pairs the new
 * tree with the item to select, if there is one. Inside the reading, refusals travel as
 * exceptions; everywhere else they are results.
 */
#include "commands/mutate.hpp"

#include <sys/stat.h>

#include <initializer_list>
#include <utility>

#include "library/entry_names.hpp"
#include "base/files.hpp"
#include "base/json_read.hpp"
#include "base/utf8.hpp"

namespace velloma::ipc {

namespace {

using json::Json;
using library::Item;

// `Change::read` checks a kind against this list before `read_kind` sees it, and the list also
// goes into the error for an unknown one. A new kind needs an entry here, a branch in `read_kind`
// and one in `apply`.
const std::initializer_list<std::string_view> kKinds = {
    "welcome", "newPeer", "renamePeer", "newDocument", "newFolder", "rename",  "move", "trash",
    "restore", "purgeTrash", "unmount", "split",       "copyDraft", "note",    "tag"};

constexpr std::string_view kUntitledEnglish = "Untitled.md";
constexpr std::string_view kUntitledChinese = "无标题文稿.md";

// A refusal while reading one change; caught in `Change::read`.
struct Refused {
  std::string text;
};

// The fields of one kind, found once each; "kind" is always the first name.
class Fields {
 public:
  // Keeps pointers to the members, not copies, so the JSON value must outlive this object.
  // Positions in `names` are the indices that `required` and `optional` take.
  Fields(const Json& value, std::initializer_list<std::string_view> names) : names_(names) {
    auto found = json_read::fields(value, "Change", names, names.size());
    if (!found) throw Refused{found.error()};
    found_ = std::move(*found);
  }

  // A missing field is refused by name. A JSON null counts as present here and goes to the reader,
  // unlike in `optional`.
  template <class T>
  T required(std::size_t i, Result<T> (*reader)(const Json&)) {
    if (found_[i] == nullptr) throw Refused{json_read::missing_field(name(i))};
    return take(reader(*found_[i]));
  }
  // A missing field and a JSON null both mean none; any other value must still satisfy the reader.
  template <class T>
  std::optional<T> optional(std::size_t i, Result<T> (*reader)(const Json&)) {
    if (found_[i] == nullptr || found_[i]->is_null()) return std::nullopt;
    return take(reader(*found_[i]));
  }

 private:
  std::string_view name(std::size_t i) const { return names_[i]; }
  // Throwing lets `read_kind` build a change from nested calls without testing each one.
  template <class T>
  static T take(Result<T> value) {
    if (!value) throw Refused{value.error()};
    return std::move(*value);
  }

  // A copy: the list a caller writes in braces lives only as long as the
  // constructor's call.
  std::vector<std::string_view> names_;
  // In the order of `names_`, with a null pointer for a field that was not found.
  std::vector<const Json*> found_;
};

// Gives the list reader the one-argument shape that `required` expects.
Result<std::vector<std::string>> texts(const Json& value) { return json_read::list(value, json_read::string); }

Result<Item> item(const Json& value) { return library::read_item(value); }

// Each branch names its fields and then reads them by index, where 0 is "kind" itself. They are
// read in ascending order, so when several values are bad the first listed is the one refused.
// Keep the names and the indices in step: a swapped pair of the same type would compile and mix up
// the values.
Change read_kind(const Json& value, std::string_view kind) {
  const auto& s = json_read::string;
  const auto& b = json_read::boolean;
  if (kind == "welcome") {
    Fields f(value, {"kind", "en"});
    return {Change::Welcome{f.required(1, b)}};
  }
  if (kind == "newPeer") {
    Fields f(value, {"kind", "name"});
    return {Change::NewPeer{f.required(1, s)}};
  }
  if (kind == "renamePeer") {
    Fields f(value, {"kind", "root", "name"});
    auto root = f.required(1, s);
    return {Change::RenamePeer{std::move(root), f.required(2, s)}};
  }
  if (kind == "newDocument") {
    Fields f(value, {"kind", "dir", "en"});
    auto dir = f.required(1, item);
    return {Change::NewDocument{std::move(dir), f.required(2, b)}};
  }
  if (kind == "newFolder") {
    Fields f(value, {"kind", "dir", "name"});
    auto dir = f.required(1, item);
    return {Change::NewFolder{std::move(dir), f.required(2, s)}};
  }
  if (kind == "rename") {
    Fields f(value, {"kind", "at", "name"});
    auto at = f.required(1, item);
    return {Change::Rename{std::move(at), f.required(2, s)}};
  }
  if (kind == "move") {
    Fields f(value, {"kind", "at", "to", "before"});
    auto at = f.required(1, item);
    auto to = f.required(2, item);
    // "before" may be missing or null; `apply` then passes no sibling to `relocate`.
    return {Change::Move{std::move(at), std::move(to), f.optional(3, s)}};
  }
  if (kind == "trash") {
    Fields f(value, {"kind", "at"});
    return {Change::Trash{f.required(1, item)}};
  }
  if (kind == "restore") {
    Fields f(value, {"kind", "root", "key"});
    auto root = f.required(1, s);
    return {Change::Restore{std::move(root), f.required(2, s)}};
  }
  if (kind == "purgeTrash") {
    Fields f(value, {"kind", "root", "keys", "revision"});
    auto root = f.required(1, s);
    auto keys = f.required(2, texts);
    return {Change::PurgeTrash{std::move(root), std::move(keys), f.required(3, s)}};
  }
  if (kind == "unmount") {
    Fields f(value, {"kind", "root"});
    return {Change::Unmount{f.required(1, s)}};
  }
  if (kind == "split") {
    Fields f(value, {"kind", "at", "dir", "revision", "parts"});
    auto at = f.required(1, item);
    auto dir = f.required(2, item);
    auto revision = f.required(3, s);
    return {Change::Split{std::move(at), std::move(dir), std::move(revision), f.required(4, files::read_parts)}};
  }
  if (kind == "copyDraft") {
    Fields f(value, {"kind", "dir", "text", "name"});
    auto dir = f.required(1, item);
    auto text = f.required(2, s);
    return {Change::CopyDraft{std::move(dir), std::move(text), f.required(3, s)}};
  }
  if (kind == "note") {
    Fields f(value, {"kind", "root", "index", "text", "expected"});
    auto root = f.required(1, s);
    // Index, text and expected may each be absent, and the absence is handed on to `note` as none.
    auto index = f.optional(2, json_read::u64);
    auto text = f.optional(3, s);
    return {Change::Note{std::move(root), index, std::move(text), f.optional(4, s)}};
  }
  // Needs no test of its own: the other kinds have returned above and `Change::read` lets no
  // unknown name through.
  Fields f(value, {"kind", "at", "tag", "remove"});
  auto at = f.required(1, item);
  auto tag_text = f.required(2, s);
  return {Change::Tag{std::move(at), std::move(tag_text), f.required(3, b)}};
}

// lstat does not follow links, so a link to a file is not a regular file here. A path that cannot
// be examined is not one either.
bool regular_file(const std::filesystem::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// For changes that end with an item to select.
Result<std::optional<Item>> selected(Result<Item> item) {
  if (!item) return item.failure();
  return std::optional<Item>(std::move(*item));
}

// For changes that leave nothing to select: success becomes none.
Result<std::optional<Item>> done(Result<void> result) {
  if (!result) return result.failure();
  return std::optional<Item>();
}

Result<std::optional<Item>> rename(library::Library& library, const Change::Rename& change) {
  auto path = library.resolve(change.at);
  if (!path) return path.failure();
  std::string name = change.name;
  // Only a regular file gets the suffix; a folder keeps the name as typed. A file renamed to
  // "Chapter 2", when `supported_name` does not accept that, becomes "Chapter 2.md".
  if (regular_file(*path) && !files::supported_name(name)) name += ".md";
  // A rename is a relocation into the item's present parent under a new name, with no sibling to
  // stand before.
  const Item parent{change.at.root, library::parent(change.at.rel)};
  return selected(library.relocate(change.at, parent, name, std::nullopt));
}

// Both items are resolved before `files::split` runs, so a bad source or destination stops the
// change first. The caller's revision goes along with the parts.
Result<std::optional<Item>> split(library::Library& library, const Change::Split& change) {
  auto source = library.resolve(change.at);
  if (!source) return source.failure();
  auto destination = library.resolve(change.dir);
  if (!destination) return destination.failure();
  auto folder = files::split(*source, change.revision, change.parts, *destination);
  if (!folder) return folder.failure();
  // Only the last component of the returned path is used, joined to the destination's relative
  // path to form an item. That text must be UTF-8 and not empty.
  const std::string name = folder->filename().string();
  if (name.empty() || !utf8::valid(name)) return fail(std::string(library::kInvalidName));
  return std::optional<Item>(Item{change.dir.root, library::child(change.dir.rel, name)});
}

Result<std::optional<Item>> copy_draft(library::Library& library, const Change::CopyDraft& change) {
  // The suffix is added whatever the name held, after it has been made a title.
  const std::string name = files::safe_title(change.name) + ".md";
  return selected(library.create(change.dir, name, std::string_view(change.text)));
}

}  // namespace

Result<Change> Change::read(const Json& value) {
  if (!value.is_object()) return fail(json_read::invalid_type(value, json_read::kExpectedMap));
  const Json* kind = nullptr;
  // Goes through all members instead of stopping at the first match, so that a second "kind" is
  // refused. The kind must be known first because it decides which other fields are looked up.
  for (const auto& member : value.items()) {
    if (member.key() != "kind") continue;
    if (kind != nullptr) return fail(json_read::duplicate_field("kind"));
    kind = &member.value();
  }
  if (kind == nullptr) return fail(json_read::missing_field("kind"));
  auto name = json_read::string(*kind);
  if (!name) return name.failure();
  bool known = false;
  for (auto k : kKinds) known = known || k == *name;
  if (!known) return fail(json_read::unknown_variant(*name, kKinds));
  // The exception ends here, so callers of `read` get an ordinary failure with the same text.
  try {
    return read_kind(value, *name);
  } catch (const Refused& refused) {
    return fail(refused.text);
  }
}

// Works on a library the caller has already locked, and answers the item to select or none. The
// branches are chosen at compile time by the alternative's type; one without a branch of its own
// would land in the last, which calls `tag`.
Result<std::optional<Item>> apply(library::Library& library, Change change) {
  return std::visit(
      [&library](auto& c) -> Result<std::optional<Item>> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Change::Welcome>) {
          return library.welcome(c.en);
        } else if constexpr (std::is_same_v<C, Change::NewPeer>) {
          return selected(library.create_peer(c.name));
        } else if constexpr (std::is_same_v<C, Change::RenamePeer>) {
          return selected(library.rename_peer(c.root, c.name));
        } else if constexpr (std::is_same_v<C, Change::NewDocument>) {
          return selected(library.create_manuscript(c.dir, c.en ? kUntitledEnglish : kUntitledChinese));
        } else if constexpr (std::is_same_v<C, Change::NewFolder>) {
          return selected(library.create(c.dir, c.name, std::nullopt));
        } else if constexpr (std::is_same_v<C, Change::Rename>) {
          return rename(library, c);
        } else if constexpr (std::is_same_v<C, Change::Move>) {
          // A view into the change, which stays alive until `relocate` returns.
          std::optional<std::string_view> before;
          if (c.before) before = *c.before;
          // No new name is given, unlike in `rename`, which passes one but no sibling.
          return selected(library.relocate(c.at, c.to, std::nullopt, before));
        } else if constexpr (std::is_same_v<C, Change::Trash>) {
          return done(library.trash(c.at));
        } else if constexpr (std::is_same_v<C, Change::Restore>) {
          return selected(library.restore_trash(c.root, c.key));
        } else if constexpr (std::is_same_v<C, Change::PurgeTrash>) {
          return done(purge_trash(library, c));
        } else if constexpr (std::is_same_v<C, Change::Unmount>) {
          return done(library.unmount(c.root));
        } else if constexpr (std::is_same_v<C, Change::Split>) {
          return split(library, c);
        } else if constexpr (std::is_same_v<C, Change::CopyDraft>) {
          return copy_draft(library, c);
        } else if constexpr (std::is_same_v<C, Change::Note>) {
          return done(note(library, c));
        } else {
          return done(tag(library, c));
        }
      },
      change.value);
}

Result<ChangeResult> mutate(Reredi& state, Shell& shell, Change change) {
  return with_lib(state, shell, [&change](library::Library& library) -> Result<ChangeResult> {
    // Moves the captured change away, so this body can run only once for a call.
    auto selection = apply(library, std::move(change));
    if (!selection) return selection.failure();
    // Taken after the change and within the same `with_lib` call, so the tree and the selection
    // belong together. If the change fails, no snapshot is made.
    auto tree = library.snapshot();
    if (!tree) return tree.failure();
    return ChangeResult{std::move(*tree), std::move(*selection)};
  });
}

}  // namespace velloma::ipc
