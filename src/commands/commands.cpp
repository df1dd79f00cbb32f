/*
 * Turns a command name and its payload into a reply: `CommandTable::call` finds the entry in
 * `kCommands` and passes it to `run`, directly or as a pool job. There a handler takes its
 * arguments through `Args`, calls the function that does the work and shapes the result with a
 * reply helper. A bad argument leaves the handler as a thrown `Rejected`, which `run` turns into
 * an error reply, while failures of the work travel as `Result` values. Handlers keep nothing
 * between calls; what they share is reached through `Context`.
 */
#include "commands/commands.hpp"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <utility>

#include "outline/diagrams.hpp"
#include "interface/documents.hpp"
#include "commands/export.hpp"
#include "commands/folder_picker.hpp"
#include "outline/folder_tidy.hpp"
#include "commands/import.hpp"
#include "base/files.hpp"
#include "base/in_parallel.hpp"
#include "base/json_read.hpp"
#include "library/entry_names.hpp"
#include "library/library.hpp"
#include "commands/materials.hpp"
#include "commands/menus.hpp"
#include "commands/mutate.hpp"
#include "outline/outline.hpp"
#include "library/outline_store.hpp"
#include "outline/search.hpp"
#include "typeset/typesetting_commands.hpp"
#include "library/tree.hpp"
#include "library/typography.hpp"
#include "typeset/word_layout.hpp"

namespace velloma::ipc {

namespace {

using json::Json;

// A decoding failure: the whole reply text. Thrown only inside this file, from
// an argument reader up to the command's own handler.
struct Rejected {
  std::string text;
};

// Decodes the arguments of one call. It holds a view of the command name and a reference to the
// payload, so both must outlive it. The order in which a handler calls these readers decides which
// error the page sees when several arguments are bad, because the first failure throws.
class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  std::string text(std::string_view key) { return read(key, json_read::string); }
  bool boolean(std::string_view key) { return read(key, json_read::boolean); }
  std::uint64_t number(std::string_view key) { return read(key, json_read::u64); }
  library::Item item(std::string_view key) { return read(key, library::read_item); }

  // Accepts only a string found in `names`, compared exactly, so "PDF" fails where "pdf" is
  // listed. The type is checked before `get_ref`, which needs a string to refer to. No return
  // follows the last line because `reject` does not return.
  std::string choice(std::string_view key, std::initializer_list<std::string_view> names) {
    const Json& value = required(key);
    if (!value.is_string()) reject(key, json_read::invalid_type(value, "one of the listed names"));
    const auto& name = value.get_ref<const std::string&>();
    for (auto allowed : names) {
      if (name == allowed) return name;
    }
    reject(key, json_read::unknown_variant(name, names));
  }

  template <class T>
  T read(std::string_view key, Result<T> (*reader)(const Json&)) {
    auto value = reader(required(key));
    if (!value) reject(key, value.error());
    return std::move(*value);
  }

  // Absent and null both mean the argument was not given.
  template <class T>
  std::optional<T> optional(std::string_view key, Result<T> (*reader)(const Json&)) {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    // Only absence and null are lenient: a value that is there but of the wrong form is rejected,
    // as for a required argument.
    auto read_value = reader(*value);
    if (!read_value) reject(key, read_value.error());
    return std::move(*read_value);
  }

  // For records whose reader comes with their own command's work: the value
  // must at least be there.
  void present(std::string_view key) { (void)required(key); }

 private:
  // Gives null for an absent key and also for arguments that are not an object, so both end as a
  // missing key in `required` and as not given in `optional`. A bytes payload is rejected at the
  // first argument asked for, even an optional one; a command that asks for none, such as
  // `workspace`, runs with it. The pointer leads into the payload and is valid only as long as
  // that is.
  const Json* find(std::string_view key) {
    if (std::holds_alternative<std::string>(payload_)) {
      reject(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    }
    const Json& args = std::get<Json>(payload_);
    if (!args.is_object()) return nullptr;
    const Json* found = nullptr;
    // Repeated keys are kept in the parsed object, so the scan runs to the end instead of stopping
    // at the first match: {"en": false, "en": true} reads as true.
    for (const auto& member : args.items()) {
      if (member.key() == key) found = &member.value();  // the last one counts
    }
    return found;
  }

  const Json& required(std::string_view key) {
    const Json* value = find(key);
    if (value == nullptr) {
      reject(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    }
    return *value;
  }

  // Throws, so nothing after a bad argument runs. For `appearance` without its first flag the text
  // is: invalid args `en` for command `appearance`: command appearance missing required key en.
  [[noreturn]] void reject(std::string_view key, const std::string& detail) {
    throw Rejected{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + detail};
  }

  std::string_view command_;
  const Payload& payload_;
};

Reply error_reply(std::string text) { return Reply{Reply::Kind::error, std::move(text)}; }

// Writing the JSON text can fail too and then gives an error reply with its own prefix, so the
// page may get an error although the work itself succeeded.
Reply json_reply(const Result<Json>& value) {
  if (!value) return error_reply(value.error());
  auto text = json::compact(*value);
  if (!text) return error_reply("JSON error: " + text.error());
  return Reply{Reply::Kind::json, std::move(*text)};
}

// Goes through `json_reply`, so the page receives a quoted and escaped JSON string: abc is sent as
// "abc", quotes included. `bytes_reply` sends its text untouched.
Reply text_reply(const Result<std::string>& value) {
  if (!value) return error_reply(value.error());
  return json_reply(Json(*value));
}

Reply bytes_reply(Result<std::string> value) {
  if (!value) return error_reply(value.error());
  return Reply{Reply::Kind::bytes, std::move(*value)};
}

// Success without a value is the JSON text null, not an empty body, so the reply still parses as
// JSON.
Reply null_reply(const Result<void>& done) {
  if (!done) return error_reply(done.error());
  return json_reply(Json(nullptr));
}

// A reply already written as compact JSON text.
Reply bytes_or_json(Result<std::string> text) {
  if (!text) return error_reply(text.error());
  return Reply{Reply::Kind::json, std::move(*text)};
}

Result<Json> as_json(const Result<bool>& value) {
  if (!value) return value.failure();
  return Json(*value);
}

// A change that may have nothing to report: null then.
Reply change_reply(const Result<std::optional<ChangeResult>>& change) {
  if (!change) return error_reply(change.error());
  return json_reply(*change ? to_json(**change) : Json(nullptr));
}

// A list of records as one JSON array.
template <class T>
Result<Json> records(const Result<std::vector<T>>& list) {
  if (!list) return list.failure();
  Json out = Json::array();
  for (const auto& record : *list) out.push_back(outline::to_json(record));
  return out;
}

// Stores the page's counts of a chapter; the lock is held only to find the
// root's catalogue.
Result<void> cache_analysis(Reredi& state, Shell& shell, const library::Item& at, std::string_view revision,
                            const outline_store::Metrics& value) {
  auto catalogue = with_lib(state, shell, [&at](library::Library& library) { return library.catalogue(at.root); });
  if (!catalogue) return catalogue.failure();
  return catalogue->cache_metrics(at.rel, revision, value);
}

// Manuscripts handed to a lookup are made side by side, this many a thread
// at least.
constexpr std::size_t kManuscriptsPerThread = 256;

// The cache folder under its own hold of the lock, then the lookup without
// it, which lists the documents (under another hold) while it reads the
// index.
Result<Json> find_in_library(Reredi& state, Shell& shell, search::Indexers& indexers, const library::Item& at,
                             std::string_view query, std::uint64_t offset) {
  auto cache = cache_folder(state, shell, at.root);
  if (!cache) {
    // A root that cannot be listed says so first.
    if (auto documents = searched_docs(state, shell, at); !documents) return documents.failure();
    return cache.failure();
  }
  search::Listing listing;
  // Runs when the lookup asks for the list, not here. It captures this function's arguments by
  // reference, so it must not be called after the function has returned.
  listing.list = [&](const std::function<void()>& held) -> Result<std::vector<search::Manuscript>> {
    auto documents = searched_docs(state, shell, at, held);
    if (!documents) return documents.failure();
    // The walk that listed the manuscripts has just looked at each file:
    // its look is the lookup's stamp, which saves a second one.
    std::vector<search::Manuscript> manuscripts(documents->size());
    // The vector has its full size beforehand, and each index touches only its own document and
    // its own slot, so the threads need no lock and the order of the listing is kept. With at
    // least 256 a thread, 600 documents are enough for two threads, not three.
    in_parallel(manuscripts.size(), kManuscriptsPerThread, [&](std::size_t i) {
      ipc::Document& d = (*documents)[i];
      std::string seen = d.modified_ns ? search::stamp_of(d.length, *d.modified_ns) : std::string();
      manuscripts[i] = {std::move(d.item), std::move(d.path), std::move(seen)};
    });
    return manuscripts;
  };
  listing.may_list = [&at](std::string_view rel) { return library::within(rel, at.rel); };
  search::Matches matches;
  if (auto found = search::lookup_page(*cache, std::move(listing), query, offset, matches, indexers); !found) {
    return found.failure();
  }
  return search::to_json(matches);
}

// Shared by `export_text` and `import_files`. `choice` turns other names away first, which matters
// because `format_named` answers md for a name it does not know.
const std::initializer_list<std::string_view> kFormats = {"md", "txt", "doc", "pdf"};

using Handler = Reply (*)(Context&, Args&);

struct Command {
  std::string_view name;
  Handler handler;
};

// In the order in which the page's interface lists them; arguments in the
// order they are decoded.
const Command kCommands[] = {
    {"window_action",
     [](Context& c, Args& a) {
       const auto action = a.choice("action", {"minimize", "fit", "fullscreen", "close", "paste"});
       // The position in `kWindowActions` is cast to the enum, so that list must keep the enum's
       // order and hold each name accepted above: for a name it lacked, `find` would give the end
       // and the cast a value past the last entry.
       auto index = std::find(std::begin(menus::kWindowActions), std::end(menus::kWindowActions), action) -
                    std::begin(menus::kWindowActions);
       return json_reply(menus::window_action(c.shell, static_cast<menus::WindowAction>(index)));
     }},
    {"appearance",
     [](Context& c, Args& a) {
       menus::Flags flags;
       flags.en = a.boolean("en");
       flags.dark = a.boolean("dark");
       flags.focus = a.boolean("focus");
       flags.doc = a.boolean("doc");
       flags.folder = a.boolean("folder");
       return json_reply(menus::appearance(c.shell, flags));
     }},
    {"repair_scope",
     [](Context& c, Args& a) {
       const auto en = a.boolean("en");
       return change_reply(pick_folder(c.state, c.shell, FolderAction::mount, en));
     }},
    {"find_in_library",
     [](Context& c, Args& a) {
       // Each argument is decoded in a statement of its own, here and in the other handlers,
       // because C++ leaves open the order in which function arguments are evaluated: with the
       // `Args` calls inside the call below, the error reported for two bad arguments could vary.
       const auto at = a.item("at");
       const auto query = a.text("query");
       const auto offset = a.optional("offset", json_read::u64);
       return json_reply(find_in_library(c.state, c.shell, c.indexers, at, query, offset.value_or(0)));
     }},
    {"export_text",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       const auto format = format_named(a.choice("format", kFormats));
       const auto en = a.boolean("en");
       // A layout not given is passed on as none; `export_text` then uses a default `WordStyle`,
       // and only for the doc format.
       const auto layout = a.optional("layout", word_layout::WordStyle::read);
       auto done = export_text(c.state, c.shell, at, format, en, layout);
       if (!done) return error_reply(done.error());
       return json_reply(Json(*done));
     }},
    {"collect_drop",
     [](Context& c, Args& a) {
       const auto dir = a.item("dir");
       const auto en = a.boolean("en");
       return change_reply(collect_drop(c.state, c.shell, dir, en));
     }},
    {"import_files",
     [](Context& c, Args& a) {
       const auto dir = a.item("dir");
       const auto format = format_named(a.choice("format", kFormats));
       const auto en = a.boolean("en");
       return change_reply(import_files(c.state, c.shell, dir, format, en));
     }},
    {"pick_folder",
     [](Context& c, Args& a) {
       const auto action = folder_action_named(a.choice("action", {"mount", "migrate"}));
       const auto en = a.boolean("en");
       return change_reply(pick_folder(c.state, c.shell, action, en));
     }},
    {"cache_analysis",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       const auto revision = a.text("revision");
       const auto value = a.read("value", outline_store::read_metrics);
       return null_reply(cache_analysis(c.state, c.shell, at, revision, value));
     }},
    {"save_document",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       const auto revision = a.text("revision");
       const auto edits = a.read("edits", files::read_edits);
       return text_reply(save_document(c.state, c.shell, at, revision, edits));
     }},
    {"read_document",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       return bytes_reply(read_document(c.state, c.shell, at));
     }},
    {"save_typesetting",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       const auto revision = a.text("revision");
       const auto token = a.optional("token", json_read::string);
       const auto styles = a.read("styles", typography::Styles::read);
       auto saved = typography::save_typesetting(c.state, c.shell, at, revision, token, styles);
       if (!saved) return error_reply(saved.error());
       return json_reply(*saved ? Json(**saved) : Json(nullptr));
     }},
    {"read_typesetting",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       const auto revision = a.text("revision");
       auto saved = typography::read_typesetting(c.state, c.shell, at, revision);
       if (!saved) return error_reply(saved.error());
       return json_reply(saved->to_json());
     }},
    {"trash_preview",
     [](Context& c, Args& a) {
       const auto root = a.text("root");
       const auto key = a.text("key");
       const auto offset = a.number("offset");
       auto preview = trash_preview(c.state, c.shell, root, key, offset);
       if (!preview) return error_reply(preview.error());
       return bytes_or_json(trash::write(*preview));
     }},
    {"materials",
     [](Context& c, Args& a) {
       const auto root = a.text("root");
       auto read = materials(c.state, c.shell, root);
       if (!read) return error_reply(read.error());
       return json_reply(read->to_json());
     }},
    {"mutate",
     [](Context& c, Args& a) {
       auto change = a.read("op", Change::read);
       auto changed = mutate(c.state, c.shell, std::move(change));
       if (!changed) return error_reply(changed.error());
       return json_reply(to_json(*changed));
     }},
    {"workspace",
     [](Context& c, Args&) {
       // The tree is turned into Json inside the callback, while the library is held; only the
       // final text is written after `with_lib` has returned.
       return json_reply(with_lib(c.state, c.shell, [](library::Library& library) -> Result<Json> {
         auto tree = library.snapshot();
         if (!tree) return tree.failure();
         return library::to_json(*tree);
       }));
     }},
    {"release_word",
     [](Context& c, Args& a) {
       const auto token = a.text("token");
       return null_reply(word_preview::release_word(c.preview, token));
     }},
    {"word_pages",
     [](Context& c, Args& a) {
       const auto token = a.text("token");
       const auto first = a.number("first");
       const auto count = a.number("count");
       return json_reply(word_preview::word_pages(c.preview, token, first, count));
     }},
    {"prepare_word",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       const auto revision = a.text("revision");
       const auto style = a.read("style", word_layout::WordStyle::read);
       const auto token = a.text("token");
       return json_reply(word_preview::prepare_word(c.preview, c.state, c.shell, at, revision, style, token));
     }},
    {"export_diagram",
     [](Context& c, Args& a) {
       const auto name = a.text("name");
       // The result may be empty and is dereferenced below without a check. That rests on
       // `format_named` knowing the three names listed here, so a name added to this list must be
       // added there too.
       const auto format = diagrams::format_named(a.choice("format", {"svg", "opml", "mm"}));
       const auto content = a.text("content");
       const auto en = a.boolean("en");
       return json_reply(as_json(diagrams::export_diagram(c.shell, name, *format, content, en)));
     }},
    {"save_diagram",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       const auto key = a.text("key");
       const auto revision = a.optional("revision", json_read::string);
       const auto changes = a.read("changes", diagrams::Changes::read);
       return text_reply(diagrams::save_diagram(c.state, c.shell, at, key, revision, changes));
     }},
    {"load_diagram",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       const auto key = a.text("key");
       auto saved = diagrams::load_diagram(c.state, c.shell, at, key);
       return json_reply(saved ? Result<Json>(saved->to_json()) : Result<Json>(saved.failure()));
     }},
    {"chapter_outline",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       const auto revision = a.text("revision");
       const auto from = a.number("from");
       const auto to = a.number("to");
       return json_reply(records(outline::chapter_outline(c.state, c.shell, at, revision, from, to)));
     }},
    {"book_outline",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       return json_reply(records(outline::book_outline(c.state, c.shell, at)));
     }},
    {"tidy_folder",
     [](Context& c, Args& a) {
       const auto folder = a.item("folder");
       const auto chapters = a.read("chapters", folder_tidy::read_chapters);
       return null_reply(folder_tidy::tidy_folder(c.state, c.shell, folder, chapters));
     }},
    {"tidy_read",
     [](Context& c, Args& a) {
       const auto at = a.item("at");
       return bytes_reply(folder_tidy::tidy_read(c.state, c.shell, at));
     }},
};

// Decodes and runs one command; a rejected argument answers before any work.
Reply run(Context& context, const Command& command, const Payload& payload) {
  // `Rejected` is caught inside the callable, so its text reaches the page word for word. The
  // outer Result tells whether `background` brought back a reply at all; its failure becomes an
  // error reply too, so there is one to send either way.
  auto answered = background([&]() -> Result<Reply> {
    Args args(command.name, payload);
    try {
      return command.handler(context, args);
    } catch (const Rejected& rejected) {
      return error_reply(rejected.text);
    }
  });
  return answered ? std::move(*answered) : error_reply(answered.error());
}

}  // namespace

bool CommandTable::call(std::string_view name, Payload payload, std::function<void(Reply)> reply) {
  const Command* command = nullptr;
  for (const auto& c : kCommands) {
    if (c.name == name) command = &c;
  }
  if (command == nullptr) return false;
  // The reply callback runs here on the caller's thread, before `call` returns, so the caller must
  // not hold a lock that the callback also takes.
  if (command->name == "release_word") {
    reply(run(context_, *command, payload));
    return true;
  }
  // The job has its own copy of the context, takes over the payload and the callback, and points
  // at a row of the static table, so it does not need this `CommandTable` to stay alive. The
  // context itself holds references: the state, shell, pool, preview and indexers must outlive the
  // job. `mutable` is needed because `run` takes a non-const `Context`.
  context_.pool.submit([context = context_, command, payload = std::move(payload), reply = std::move(reply)]() mutable {
    reply(run(context, *command, payload));
  });
  return true;
}

const std::vector<std::string_view>& CommandTable::names() {
  // C++ runs the initialiser of a local static once, even when several threads arrive together.
  // The views point at string literals in the table, so they stay valid afterwards, and the order
  // is that of `kCommands`.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& c : kCommands) out.push_back(c.name);
    return out;
  }();
  return names;
}

std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace velloma::ipc
