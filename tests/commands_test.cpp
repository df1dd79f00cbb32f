/*
 * Sends named commands through the fixture and compares the replies, and the files they leave on
 * disk, with exact expected values. A request is a command name with JSON text; a reply is bytes,
 * JSON or an error text, and the revision in one reply is often handed to the next request. Within
 * a test the commands share the library behind its lock, the short list of documents read, the
 * parked drop and the background indexers. Order matters: a document is read before it is saved,
 * and indexers are waited for before a cache folder is removed or moved. Some tests skip the
 * command table and call with_lib, docs, park_drop or open_library directly.
 */
#include "commands/commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "command_fixture.hpp"
#include "foreign_database.hpp"
#include "interface/documents.hpp"
#include "base/files.hpp"
#include "commands/folder_picker.hpp"
#include "base/sqlite.hpp"
#include "library/platform.hpp"
#include "test_support.hpp"

namespace velloma::ipc {
namespace {

using test::contents;
using test::write;

namespace fs = std::filesystem;
using json::Json;

// The folder `managed_` is the root that commands know as `managed`, so a file written by put can
// be named to a command by item with the same relative path. The JSON arguments are pasted
// together as text instead of being built from Json values.
class CommandsTest : public testing::CommandFixture {
 protected:
  CommandsTest() : CommandFixture("commands") {}
  // The result of the wait is dropped, so an indexer still busy after ten seconds does not by
  // itself fail the test.
  void TearDown() override {
    // A search leaves its indexer writing in the cache folder; the scratch
    // folder can go only once it ends.
    indexers_.wait(std::chrono::seconds(10));
    CommandFixture::TearDown();
  }

  // Writes the bytes exactly as given, with no line break conversion, and replaces an earlier file
  // of that name. The stream is a temporary, so the file is closed before the path is returned.
  // Parent folders are not created: a test that uses a subfolder makes it first.
  fs::path put(const std::string& rel, std::string_view bytes) {
    std::ofstream(managed_ / rel, std::ios::binary) << bytes;
    return managed_ / rel;
  }
  // Gives the object form of an item, such as {"root":"managed","rel":"a.md"}. The names go in
  // unescaped, so they must hold no quotes or backslashes. An empty rel names the root itself.
  static std::string item(std::string_view rel, std::string_view root = "managed") {
    return R"({"root":")" + std::string(root) + R"(","rel":")" + std::string(rel) + "\"}";
  }
  // The reply is a 64-character digest of the stored bytes followed by those bytes, so its first
  // 64 characters are the revision that save needs. Reading also makes the document one of the two
  // that can currently be saved, and several tests call this for that effect alone.
  std::string read(std::string_view rel) {
    auto reply = send("read_document", R"({"at":)" + item(rel) + "}");
    EXPECT_EQ(reply->kind, Reply::Kind::bytes) << reply->body;
    return reply->body.substr(0, 64);
  }
  // The edits go in as raw JSON, so a caller may write each one as an object with from, to and
  // text or as a short array such as [0,0,"x"]. The reply comes back unchecked, because refusals
  // are tested through here too.
  Reply save(std::string_view rel, std::string_view revision, std::string_view edits) {
    return *send("save_document",
                 R"({"at":)" + item(rel) + R"(,"revision":")" + std::string(revision) + R"(","edits":)" +
                     std::string(edits) + "}");
  }
  // The next start of the program: the next command opens the library afresh.
  void restart() {
    (void)state_.library.with([](std::optional<library::Library>& library) -> Result<void> {
      // Emptying the optional under its own lock drops everything the open library held in memory,
      // while the settings, grant records and caches stay on disk for the next opening to read.
      library.reset();
      return {};
    });
  }
  // The search's reply for "风" in the whole of a root.
  Reply find_wind(std::string_view root) {
    return call("find_in_library", R"({"at":)" + item("", root) + R"(,"query":"风"})");
  }
};

// One request and the reply it must get. The arguments are raw JSON text, which can hold what a
// Json value could not, such as a key given twice.
struct DecodeCase {
  std::string_view name;
  std::string command;
  std::string args;
  std::string expected;  // the error text; "decoded" when decoding passed
};

// A record may come as an object or as an array of its fields in order, so ["managed",""] is an
// item with an empty rel. Repeated fields are refused inside a record but accepted among the
// top-level arguments, where the last value wins. With several keys missing, the error names the
// first: the first case lacks both revision and edits, and hears of revision.
const DecodeCase kDecoding[] = {
    {"first missing key only", "save_document", R"({"at":{"root":"managed","rel":"a.md"}})",
     "invalid args `revision` for command `save_document`: command save_document missing required key revision"},
    {"nullable absent", "find_in_library", R"({"at":["managed",""],"query":"x"})", "decoded"},
    {"nullable null", "find_in_library", R"({"at":["managed",""],"query":"x","offset":null})", "decoded"},
    {"negative unsigned", "find_in_library", R"({"at":["managed",""],"query":"x","offset":-1})",
     "invalid args `offset` for command `find_in_library`: invalid value: integer `-1`, expected u64"},
    {"fractional unsigned", "trash_preview", R"({"root":"managed","key":"k","offset":1.5})",
     "invalid args `offset` for command `trash_preview`: invalid type: floating point `1.5`, expected u64"},
    {"enumeration in other case", "pick_folder", R"({"action":"Mount","en":true})",
     "invalid args `action` for command `pick_folder`: unknown variant `Mount`, expected one of `mount`, `migrate`"},
    {"enumeration outside the list", "window_action", R"({"action":"maximize"})",
     "invalid args `action` for command `window_action`: unknown variant `maximize`, expected one of `minimize`, "
     "`fit`, `fullscreen`, `close`, `paste`"},
    {"text where a boolean belongs", "appearance", R"({"en":"yes","dark":false,"focus":false,"doc":false,"folder":false})",
     "invalid args `en` for command `appearance`: invalid type: string \"yes\", expected a boolean"},
    {"null where text belongs", "materials", R"({"root":null})",
     "invalid args `root` for command `materials`: invalid type: null, expected a string"},
    {"a record refuses a repeated field", "read_document", R"({"at":{"root":"managed","root":"managed","rel":""}})",
     "invalid args `at` for command `read_document`: duplicate field `root`"},
    {"a key repeated at the top keeps its last value", "window_action", R"({"action":"maximize","action":"close"})",
     "decoded"},
    {"extra keys are ignored", "workspace", R"({"unrelated":1})", "decoded"},
    {"an edit refuses a repeated field", "save_document",
     R"({"at":["managed","a.md"],"revision":"r","edits":[{"from":0,"from":0,"to":0,"text":""}]})",
     "invalid args `edits` for command `save_document`: duplicate field `from`"},
    {"arguments that are not an object", "read_document", "[1]",
     "invalid args `at` for command `read_document`: command read_document missing required key at"},
    {"a chapter refuses a repeated field", "tidy_folder",
     R"({"folder":["managed",""],"chapters":[{"at":["managed","a.md"],"at":["managed","a.md"],"revision":"r","edits":[]}]})",
     "invalid args `chapters` for command `tidy_folder`: duplicate field `at`"},
    {"a chapter as an array", "tidy_folder", R"({"folder":["managed",""],"chapters":[[["managed","a.md"],"r",[]]]})",
     "decoded"},
    {"an overlay refuses a repeated field", "save_diagram",
     R"({"at":["managed",""],"key":"k","changes":{"hidden":[],"hidden":[]}})",
     "invalid args `changes` for command `save_diagram`: duplicate field `hidden`"},
    {"a map format in capitals", "export_diagram", R"({"name":"n","format":"SVG","content":"","en":true})",
     "invalid args `format` for command `export_diagram`: unknown variant `SVG`, expected one of `svg`, `opml`, `mm`"},
};

// No case has a file or an opened document prepared, so a command that began its work before
// decoding would answer with some other error than the one listed.
TEST_F(CommandsTest, ArgumentsAreDecodedInOrderBeforeAnyWork) {
  for (const auto& c : kDecoding) {
    // An unknown command gives an empty reply, so this stops the test before the reply is
    // dereferenced below.
    auto reply = send(c.command, c.args);
    ASSERT_TRUE(reply) << c.name;
    if (c.expected == "decoded") {
      // A decoded command goes on to run and may fail for reasons of its own, since the items it
      // names need not exist. Such an error still passes here as long as it is not about the
      // arguments.
      EXPECT_TRUE(reply->kind != Reply::Kind::error || reply->body.find("invalid args") == std::string::npos)
          << c.name << ": " << reply->body;
    } else {
      EXPECT_EQ(reply->kind, Reply::Kind::error) << c.name;
      EXPECT_EQ(reply->body, c.expected) << c.name;
    }
  }
  // An empty reply, not an error reply, marks a name outside the table. Neither a capital letter
  // nor a trailing space is forgiven; the text for the caller comes separately from not_found.
  EXPECT_FALSE(send("Workspace", "{}")) << "names match exactly";
  EXPECT_FALSE(send("workspace ", "{}"));
  EXPECT_EQ(not_found("Workspace"), "Command Workspace not found");
  // Adding or removing a command changes this count, so it has to be updated together with the
  // table.
  EXPECT_EQ(CommandTable::names().size(), 27u);

  // A raw bytes payload has no keys to look up, so decoding stops at the command's first key,
  // which is `at`.
  auto bytes = send_payload("read_document", Payload(std::string("raw")));
  EXPECT_EQ(bytes->body,
            "invalid args `at` for command `read_document`: command read_document expected a value for key at but "
            "the IPC call used a bytes payload");
}

// Edit offsets count UTF-16 units in the text as an editor holds it: the leading mark is not
// counted, CR LF counts as one break and the astral character as two units. The save must map them
// back to the stored bytes and keep the file's mark and its kind of line break.
TEST_F(CommandsTest, TheSaveRoadKeepsTheFilesOwnBytes) {
  // A mark, CR LF breaks and an astral character.
  const std::string stored = "\xEF\xBB\xBF第一章\r\n\xF0\x9F\x98\x80 end";
  const auto path = put("a.md", stored);
  auto reply = send("read_document", R"({"at":)" + item("a.md") + "}");
  ASSERT_EQ(reply->kind, Reply::Kind::bytes);
  EXPECT_EQ(reply->body, files::digest(stored) + stored);

  std::string revision = reply->body.substr(0, 64);
  // Both offsets refer to the text before either edit. There 第一章 takes 0 to 2, the break is 3 and
  // the astral character starts at 4, so the second insertion lands just before it. Had the first
  // insertion shifted it, 4 would fall in front of 章. The inserted "\n" is stored as CR LF like
  // the other breaks.
  auto saved = save("a.md", revision, R"([{"from":0,"to":0,"text":"序\n"},{"from":4,"to":4,"text":"正文\n"}])");
  ASSERT_EQ(saved.kind, Reply::Kind::json) << saved.body;
  const std::string expected = "\xEF\xBB\xBF序\r\n第一章\r\n正文\r\n\xF0\x9F\x98\x80 end";
  EXPECT_EQ(contents(path), expected);
  // The reply is the new revision as a JSON string, hence the quotes. It is the digest of the
  // bytes now on disk, so the next save can use it without another read.
  EXPECT_EQ(saved.body, "\"" + files::digest(expected) + "\"");
  revision = files::digest(expected);

  // The text now starts with 序 at 0 and a break at 1, then 第一章 at 2 to 4, a break at 5, 正文 at 6
  // and 7 and a break at 8. The astral character covers 9 and 10, so offset 10 would split its
  // surrogate pair.
  auto inside_pair = save("a.md", revision, R"([{"from":10,"to":10,"text":"x"}])");
  EXPECT_EQ(inside_pair.body, "BAD_OFFSET");
  // This is the revision from before the first save, which that save has already replaced.
  auto stale = save("a.md", files::digest(stored), R"([{"from":0,"to":0,"text":"x"}])");
  EXPECT_EQ(stale.body, "CONFLICT");
  EXPECT_EQ(contents(path), expected);

  // Another program writes the file: the save is refused and the file kept.
  std::ofstream(path, std::ios::binary) << "theirs";
  // Here the revision is the one the last save returned, so the conflict can only be noticed by
  // comparing it with the file on disk.
  EXPECT_EQ(save("a.md", revision, R"([{"from":0,"to":0,"text":"x"}])").body, "CONFLICT");
  EXPECT_EQ(contents(path), "theirs");
  EXPECT_EQ(read("a.md"), files::digest("theirs"));
}

// Reading a third document drops the one read longest ago, and a save of a dropped document
// answers CONFLICT even though its file and revision are unchanged. Reading it again is enough to
// make it savable.
TEST_F(CommandsTest, OnlyTheLastTwoDocumentsReadCanBeSaved) {
  for (auto name : {"a.md", "b.md", "c.md"}) put(name, name);
  const std::string a = read("a.md");
  read("b.md");
  read("c.md");
  EXPECT_EQ(save("a.md", a, R"([[0,0,"x"]])").body, "CONFLICT") << "a third read pushed the first out";
  read("a.md");
  EXPECT_EQ(save("a.md", a, R"([[0,0,"x"]])").kind, Reply::Kind::json);
  // Each file was filled with its own name, so inserting "x" at 0 turns a.md into xa.md.
  EXPECT_EQ(contents(managed_ / "a.md"), "xa.md");

  put("empty.md", "");
  auto empty = send("read_document", R"({"at":)" + item("empty.md") + "}");
  // An empty file is a valid document: the reply is the digest alone, with no text after it.
  EXPECT_EQ(empty->body, files::digest(""));
  // The byte B5 can only continue a UTF-8 sequence, never begin one, so this file is not UTF-8.
  // The reply is an error text asking for conversion, and no replacement characters are put in.
  put("legacy.txt", "\xB5\xDA");
  EXPECT_EQ(send("read_document", R"({"at":)" + item("legacy.txt") + "}")->body,
            "文稿需要采用 UTF-8 编码，请转换后重试");
}

TEST_F(CommandsTest, AFailureInsideTheLibraryLockPoisonsOnlyThatLock) {
  put("a.md", "text");
  const std::string revision = read("a.md");
  // The exception passes through the library lock, which marks it as poisoned, and is then caught
  // by background, which turns it into an ordinary error with the prefix "task failed: ".
  auto failed = background([&]() -> Result<int> {
    return with_lib(state_, shell_, [](library::Library&) -> Result<int> { throw std::runtime_error("boom"); });
  });
  EXPECT_EQ(failed.error(), "task failed: boom");
  EXPECT_EQ(send("read_document", R"({"at":)" + item("a.md") + "}")->body, "poisoned lock: another task failed inside");
  // Even a save without edits needs the library, so it meets the poisoned lock although its
  // document was read before the failure.
  EXPECT_EQ(save("a.md", revision, "[]").body, "poisoned lock: another task failed inside");
  // Commands that take no library lock keep working.
  EXPECT_EQ(send("window_action", R"({"action":"close"})")->body, "null");
}

TEST_F(CommandsTest, ChangesReplyTheTreeAndSelectionOrNull) {
  // This must run before anything is parked: it shows that an empty list is an unchanged library,
  // answered with null and not with an error.
  EXPECT_EQ(send("collect_drop", R"({"dir":)" + item("") + R"(,"en":true})")->body, "null") << "nothing dropped";
  const fs::path dropped = base_ / "in" / "a.txt";
  write(dropped, "text");
  // Only stores the path and reports the position. The import itself happens when collect_drop
  // picks the list up.
  park_drop(state_, shell_, {dropped}, 0, 0);
  auto reply = send("collect_drop", R"({"dir":)" + item("") + R"(,"en":true})");
  ASSERT_EQ(reply->kind, Reply::Kind::json) << reply->body;
  auto parsed = json::parse(reply->body, {});
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ(parsed->begin().key(), "tree");
  // The dropped a.txt enters the library as a.md, and the selection names the imported item, not
  // the file it came from.
  EXPECT_EQ((*parsed)["selection"], Json::parse(R"({"root":"managed","rel":"a.md"})"));
  EXPECT_EQ((*parsed)["tree"]["roots"][0]["nodes"][0]["rel"], "a.md");

  // The dialogs open: this shell has no answer for them.
  for (const auto& [name, args] : {std::pair<std::string, std::string>{"pick_folder", R"({"action":"migrate","en":true})"},
                                   {"repair_scope", R"({"en":false})"},
                                   {"import_files", R"({"dir":)" + item("") + R"(,"format":"txt","en":true})"}}) {
    // Getting this particular error shows that the arguments were decoded and the command went as
    // far as asking the shell for a dialog.
    EXPECT_EQ(send(name, args)->body, "no scripted answer is left for the dialog") << name;
  }
}

// Eight threads share the two places for opened documents, so saves may be refused at random. The
// test therefore does not expect 80 saves, but checks that the replies and the files agree.
TEST_F(CommandsTest, ManyDocumentsAtOnce) {
  constexpr int kDocuments = 8;
  for (int i = 0; i < kDocuments; ++i) put(std::to_string(i) + ".md", "");
  std::vector<std::thread> writers;
  std::atomic<int> saved{0};
  for (int i = 0; i < kDocuments; ++i) {
    writers.emplace_back([&, i] {
      const std::string rel = std::to_string(i) + ".md";
      for (int round = 0; round < 10; ++round) {
        const std::string revision = read(rel);
        // A save that succeeds adds exactly one byte to a file that started empty, which is what
        // lets file sizes be compared with the counter.
        if (save(rel, revision, R"([[0,0,"x"]])").kind == Reply::Kind::json) ++saved;
      }
    });
  }
  for (auto& w : writers) w.join();
  // A save finds its document unless another thread's two reads pushed it
  // out in between; either way every file holds exactly its saves.
  int written = 0;
  for (int i = 0; i < kDocuments; ++i) written += static_cast<int>(contents(managed_ / (std::to_string(i) + ".md")).size());
  EXPECT_EQ(written, saved.load());
  // Without this the test would also pass if every save had been refused and the files had stayed
  // empty.
  EXPECT_GT(saved.load(), 0);
}

TEST_F(CommandsTest, RenumberingAndMapsAnswerInTheirKinds) {
  fs::create_directories(managed_ / "卷");
  const std::string text = "\xEF\xBB\xBF第1章\r\n";
  put("卷/a.md", text);
  auto read_reply = send("tidy_read", R"({"at":)" + item("卷/a.md") + "}");
  ASSERT_EQ(read_reply->kind, Reply::Kind::bytes) << read_reply->body;
  EXPECT_EQ(read_reply->body, files::digest(text) + text);
  // A folder resolves as an item but has no text to give, so the answer is the error for something
  // that is not a regular file.
  EXPECT_EQ(send("tidy_read", R"({"at":)" + item("卷") + "}")->body, files::kNotRegular);

  // Offsets follow the same rule as in save_document: the mark is not counted, so 第 is 0 and the
  // digit is 1. Replacing 1 to 2 with "12" gives 第12章, with the mark and CR LF kept.
  auto renumbered = send("tidy_folder", R"({"folder":)" + item("卷") + R"(,"chapters":[{"at":)" + item("卷/a.md") +
                                            R"(,"revision":")" + files::digest(text) +
                                            R"(","edits":[{"from":1,"to":2,"text":"12"}]}]})");
  EXPECT_EQ(*renumbered, (Reply{Reply::Kind::json, "null"}));
  EXPECT_EQ(contents(managed_ / "卷/a.md"), "\xEF\xBB\xBF第12章\r\n");

  const std::string empty = R"({"labels":{},"parents":{},"order":{},"added":{},"hidden":[]})";
  // A map that was never saved is not an error: the revision is null and the changes carry all
  // five fields, empty.
  EXPECT_EQ(*send("load_diagram", R"({"at":)" + item("卷") + R"(,"key":"k"})"),
            (Reply{Reply::Kind::json, R"({"revision":null,"changes":)" + empty + "}"}));
  // The revision may be left out while no map exists, and fields missing from the changes are
  // filled in as empty, as the load below shows.
  auto saved = send("save_diagram", R"({"at":)" + item("卷/a.md") + R"(,"key":"k","changes":{"hidden":["n"]}})");
  ASSERT_EQ(saved->kind, Reply::Kind::json) << saved->body;
  // The reply is a quoted string, so the 64-character revision starts after the first quote.
  const std::string revision = saved->body.substr(1, 64);
  EXPECT_EQ(saved->body, "\"" + revision + "\"");
  const std::string with_hidden = R"({"labels":{},"parents":{},"order":{},"added":{},"hidden":["n"]})";
  EXPECT_EQ(send("load_diagram", R"({"at":)" + item("") + R"(,"key":"k"})")->body,
            R"({"revision":")" + revision + R"(","changes":)" + with_hidden + "}")
      << "one map file per root, whatever item of the root names it";
  // A null revision claims that no map exists yet. One was saved above through another item of the
  // same root, so the claim is out of date and the save is refused.
  EXPECT_EQ(send("save_diagram", R"({"at":)" + item("卷") + R"(,"key":"k","revision":null,"changes":{}})")->body,
            "MAP_CONFLICT");
  EXPECT_EQ(send("save_diagram", R"({"at":)" + item("missing.md") + R"(,"key":"k","changes":{}})")->body,
            files::error(ENOENT))
      << "the item must resolve";
}

TEST_F(CommandsTest, TheFirstWorkspaceOpensTheLibrary) {
  // Removes the folder the fixture made, so that opening the library has to create it again.
  fs::remove_all(managed_);
  auto reply = send("workspace", R"({"unrelated":true})");
  ASSERT_EQ(reply->kind, Reply::Kind::json) << reply->body;
  auto tree = json::parse(reply->body);
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ((*tree)["roots"][0]["id"], "managed");
  EXPECT_TRUE(fs::is_directory(managed_)) << "a first run creates the managed folder";
  EXPECT_TRUE(fs::exists(base_ / "data" / "workspace-v11.json"));
}

// Calls docs directly, because the tests here compare the full path of each manuscript as well as
// its item.
TEST_F(CommandsTest, DocsListTheManuscriptsUnderAnItem) {
  fs::create_directories(managed_ / "卷一" / "节");
  for (auto rel : {"a.md", "卷一/b.md", "卷一/节/c.txt", "卷一/notes.pdf"}) put(rel, "x");
  const auto rels = [&](std::string_view rel) {
    std::vector<std::string> out;
    auto listed = docs(state_, shell_, library::Item{"managed", std::string(rel)});
    EXPECT_TRUE(listed.ok()) << listed.error();
    for (const auto& d : *listed) {
      // The path must be the root's folder joined with the item's rel, so both name the same file.
      EXPECT_EQ(d.path, managed_ / d.item.rel);
      out.push_back(d.item.rel);
    }
    return out;
  };
  EXPECT_EQ(rels("a.md"), std::vector<std::string>{"a.md"});
  // The PDF is left out, and c.txt comes before b.md because the subfolder 节 is walked before the
  // files beside it.
  EXPECT_EQ(rels("卷一"), (std::vector<std::string>{"卷一/节/c.txt", "卷一/b.md"})) << "folders first, at any depth";
  EXPECT_EQ(rels(""), (std::vector<std::string>{"卷一/节/c.txt", "卷一/b.md", "a.md"}));
  EXPECT_EQ(docs(state_, shell_, library::Item{"0123456789abcdef0123", ""}).error(), "UNKNOWN_ROOT");
}

// Uses a bare state and shell without the fixture, since parking a drop needs no library. The
// shell's callback records each event in order.
TEST(Drops, EachDropReplacesTheListAndTellsThePageWhere) {
  std::vector<std::pair<std::string, Json>> events;
  ScriptedShell shell(fs::temp_directory_path(), std::nullopt, Json::array(),
                      [&](std::string_view name, const Json& payload) { events.emplace_back(name, payload); });
  Reredi state;
  park_drop(state, shell, {"/a/one.md", "/a/two.md"}, 10, 20.5);
  park_drop(state, shell, {"/b/three.txt"}, 30, 40);
  // Returns a copy, so the list is compared after the lock has been released.
  auto dropped = state.dropped.with([](std::vector<fs::path>& d) -> Result<std::vector<fs::path>> { return d; });
  EXPECT_EQ(*dropped, std::vector<fs::path>{"/b/three.txt"}) << "only the second drop's paths remain";
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "reredi-files-dropped");
  // The page is sent the position alone, as a pair of numbers; the paths stay in the state.
  EXPECT_EQ(events[0].second, Json::array({10.0, 20.5}));

  // A broken lock keeps the list as it was; the page hears of the drop all the same.
  try {
    (void)state.dropped.with([](std::vector<fs::path>&) -> Result<void> { throw std::runtime_error("boom"); });
  } catch (const std::runtime_error&) {
  }
  park_drop(state, shell, {"/c/four.md"}, 1, 2);
  EXPECT_TRUE(state.dropped.poisoned());
  EXPECT_EQ(events.size(), 3u);
}

// HOME belongs to the whole process, so it is pointed at a scratch folder for this test and put
// back at the end.
TEST(OpenLibrary, DocumentsFolderIsAskedOnlyOnTheFirstRun) {
  const fs::path base = fs::temp_directory_path() / ("velloma-open-" + temp::random_suffix(8));
  const char* old_home = std::getenv("HOME");
  // Copied into a string at once, because the pointer from getenv may no longer be valid after
  // setenv or unsetenv changes the variable.
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", base.c_str(), 1);
  {
    // No Documents folder named by the system: $HOME/Documents serves.
    ScriptedShell shell(base / "data", std::nullopt, Json::array(), nullptr);
    auto library = open_library(shell);
    ASSERT_TRUE(library.ok()) << library.error();
    EXPECT_EQ(library->settings.external, base / "Documents" / "Velloma" / "文稿箱");
    // Later openings read the settings file and never need the folder.
    ::unsetenv("HOME");
    // With HOME gone the fallback folder cannot be worked out, so success here means the location
    // came from the settings that the first opening wrote.
    EXPECT_TRUE(open_library(shell).ok());
  }
  // If HOME was not set at the start, nothing needs restoring: it has already been unset above.
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
  fs::remove_all(base);
}

// A failed opening must leave the library closed and its lock usable. If the failure were
// remembered, the second read would still answer CONFIG_INVALID after the file was repaired.
TEST_F(CommandsTest, ABrokenSettingsFileIsRetriedByTheNextCommand) {
  fs::create_directories(base_ / "data");
  const std::string good = R"({"managed":[],"external":")" + managed_.string() + R"("})";
  std::ofstream(base_ / "data" / "workspace-v11.json") << "{broken";
  put("a.md", "text");
  EXPECT_EQ(send("read_document", R"({"at":)" + item("a.md") + "}")->body, "CONFIG_INVALID");
  std::ofstream(base_ / "data" / "workspace-v11.json") << good;
  EXPECT_EQ(send("read_document", R"({"at":)" + item("a.md") + "}")->kind, Reply::Kind::bytes);
}

TEST_F(CommandsTest, SearchOutlinesAndCountsThroughTheTable) {
  fs::create_directories(managed_ / "卷" / "空");
  // Positions used below: "# " takes 0 and 1, 第一章 takes 2 to 4, the break is 5, 风起。 takes 6 to 8,
  // 风停 is 9 and 10, and the last break is 11. That gives hits at 6 and 9 and a length of 12 units.
  const std::string chapter = "# 第一章\n风起。风停\n";
  put("卷/a.md", chapter);
  put("b.md", "风");

  const std::string hits = R"({"total":3,"hits":[{"item":{"root":"managed","rel":"卷/a.md"},"at":6,)"
                           R"("excerpt":"# 第一章 风起。风停 "},{"item":{"root":"managed","rel":"卷/a.md"},"at":9,)"
                           R"("excerpt":"# 第一章 风起。风停 "},{"item":{"root":"managed","rel":"b.md"},"at":0,)"
                           R"("excerpt":"风"}]})";
  EXPECT_EQ(*send("find_in_library", R"({"at":)" + item("") + R"(,"query":"风","offset":null})"),
            (Reply{Reply::Kind::json, hits}));
  EXPECT_EQ(send("find_in_library", R"({"at":)" + item("") + R"(,"query":"风","offset":0})")->body, hits);
  // The offset skips hits, not characters: 2 passes over both hits in the chapter and leaves the
  // one in b.md, while total still counts all three.
  EXPECT_EQ(send("find_in_library", R"({"at":)" + item("") + R"(,"query":"风","offset":2})")->body,
            R"({"total":3,"hits":[{"item":{"root":"managed","rel":"b.md"},"at":0,"excerpt":"风"}]})");
  EXPECT_EQ(send("find_in_library", R"({"at":)" + item("") + R"(,"query":""})")->body, "QUERY_LENGTH");
  EXPECT_EQ(send("find_in_library", R"({"at":{"root":"0123456789abcdef0123","rel":""},"query":""})")->body,
            "UNKNOWN_ROOT")
      << "the item is looked at before the query";

  const std::string revision = files::digest(chapter);
  // The 7 words are the characters of 第一章 and 风起风停; the heading sign and the full stop are not
  // counted. The 12 units do include them and both breaks.
  EXPECT_EQ(*send("book_outline", R"({"at":)" + item("卷") + "}"),
            (Reply{Reply::Kind::json, R"([{"at":{"root":"managed","rel":"卷/a.md"},"revision":")" + revision +
                                          R"(","words":7,"units":12,"title":"第一章","headings":[{"from":0,"line":1,)"
                                          R"("level":1,"title":"第一章"}]}])"}));
  EXPECT_EQ(send("book_outline", R"({"at":)" + item("卷/空") + "}")->body, "[]");

  const std::string range = R"(,"from":0,"to":100})";
  // The range may reach past the end: 100 is accepted for a text of 12 units. Each non-empty line
  // here yields one entry with its starting offset.
  EXPECT_EQ(*send("chapter_outline", R"({"at":)" + item("卷/a.md") + R"(,"revision":")" + revision + "\"" + range),
            (Reply{Reply::Kind::json, R"([{"from":0,"title":"# 第一章"},{"from":6,"title":"风起。风停"}])"}));
  EXPECT_EQ(send("chapter_outline", R"({"at":)" + item("卷/a.md") + R"(,"revision":"old")" + range)->body,
            "CONFLICT");
  EXPECT_EQ(send("chapter_outline", R"({"at":)" + item("none.md") + R"(,"revision":"x")" + range)->body,
            files::error(ENOENT));

  EXPECT_EQ(*send("cache_analysis", R"({"at":)" + item("nowhere.md") +
                                        R"(,"revision":"any","value":{"words":1,"characters":2,"lines":3,)"
                                        R"("headings":[]}})"),
            (Reply{Reply::Kind::json, "null"}))
      << "neither the path nor the revision is checked";
  // The cache folder's path is copied out under the lock, and the database is then opened directly
  // to see what the command stored.
  const auto cache = with_lib(state_, shell_, [](library::Library& library) -> Result<fs::path> {
    return library.catalogue("managed")->cache();
  });
  auto db = sqlite::Database::open(*cache / "index.sqlite");
  auto row = db->prepare("SELECT revision,words,characters,lines,headings FROM analysis WHERE path='nowhere.md'");
  ASSERT_TRUE(*row->step());
  EXPECT_EQ(row->column_text(0), "any");
  EXPECT_EQ(row->column_text(4), "[]");
  EXPECT_EQ(send("cache_analysis", R"({"at":{"root":"0123456789abcdef0123","rel":"a.md"},"revision":"r",)"
                                   R"("value":{"words":1,"characters":2,"lines":3,"headings":[]}})")
                ->body,
            "UNKNOWN_ROOT");
}

// A cache folder lives in a folder that writers sync: whatever is found at a
// cache database's name that is not a file of its own (a link, a second
// name) is never written through, and the root goes on without that cache.
class CacheFolderTest : public CommandsTest {
 protected:
  // A root with a chapter; the added one lives beside the Documents folder.
  std::string root(bool added) {
    if (!added) {
      put("a.md", kChapter);
      return "managed";
    }
    test::write(base_ / "Novel" / "a.md", kChapter);
    auto id = with_lib(state_, shell_, [this](library::Library& library) {
      return library.register_folder(base_ / "Novel", false);
    });
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : "";
  }
  // After a failure this returns an empty path, having already recorded the failure for the test.
  fs::path cache_of(const std::string& root) {
    auto cache = cache_folder(state_, shell_, root);
    EXPECT_TRUE(cache.ok()) << cache.error();
    return cache.ok() ? *cache : fs::path();
  }
  // The replies of a search and an outline of the root.
  std::pair<std::string, std::string> look(const std::string& root) {
    const Reply found = find_wind(root);
    EXPECT_EQ(found.kind, Reply::Kind::json) << found.body;
    auto outline = send("book_outline", R"({"at":)" + item("", root) + "}");
    EXPECT_EQ(outline->kind, Reply::Kind::json) << outline->body;
    return {found.body, outline->body};
  }

  static constexpr std::string_view kChapter = "# 第一章\n风起。风停\n";
};

// Tries both databases with four kinds of planted file, for the managed and the added root, which
// makes sixteen cases. In each one the commands must work as usual and the outside file must keep
// its exact bytes.
TEST_F(CacheFolderTest, ACacheDatabaseThatIsNotAFileOfItsOwnIsNeverWrittenThrough) {
  const fs::path text = base_ / "elsewhere" / "notes.md";
  const fs::path theirs = base_ / "elsewhere" / "theirs.sqlite";
  const struct {
    std::string_view name;
    const fs::path* outside;
    bool hard;
  } kinds[] = {
      {"a link to a text file", &text, false},
      {"a link to another program's database", &theirs, false},
      {"a hard link to a text file", &text, true},
      {"a hard link to another program's database", &theirs, true},
  };
  // Counts across both roots and all cases, so each new folder gets a name not used before, from
  // "Part 1" to "Part 16".
  int made = 0;
  for (bool added : {false, true}) {
    const std::string id = root(added);
    const fs::path cache = cache_of(id);
    // Taken once per root while its cache is intact. The folders created later are empty, so they
    // do not change these replies.
    const auto expected = look(id);
    // An indexer still writing could recreate files in the cache folder while the loop below
    // removes and replaces it.
    ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
    // Makes sure the replies to compare with have real content, since two equally empty replies
    // would also match.
    ASSERT_NE(expected.first.find("第一章"), std::string::npos) << expected.first;
    for (std::string_view database : {"index.sqlite", "project.sqlite"}) {
      for (const auto& kind : kinds) {
        const std::string name = std::string(added ? "added root, " : "") + std::string(database) + ", " +
                                 std::string(kind.name);
        fs::remove_all(base_ / "elsewhere");
        test::write(text, "# 另一部书\n不可改动。\n");
        test::as_another_program(theirs, "CREATE TABLE theirs(x); INSERT INTO theirs VALUES('kept');");
        const std::string before = contents(*kind.outside);
        // Removing the folder deletes a planted link without touching its target, so the next case
        // starts with an empty cache.
        fs::remove_all(cache);
        fs::create_directories(cache);
        const fs::path file = cache / database;
        if (kind.hard) {
          fs::create_hard_link(*kind.outside, file);
        } else {
          fs::create_symlink(*kind.outside, file);
        }

        // The first round meets the planted file with no cache built. The second runs after any
        // indexer from the first has ended, so a write made in the background would show up too.
        for (int round = 0; round < 2; ++round) {
          EXPECT_EQ(look(id), expected) << name;
          ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60))) << name;
        }
        const std::string folder = "Part " + std::to_string(++made);
        auto created = send("mutate", R"({"op":{"kind":"newFolder","dir":)" + item("", id) + R"(,"name":")" + folder +
                                          R"("}})");
        EXPECT_EQ(created->kind, Reply::Kind::json) << name << ": " << created->body;
        EXPECT_TRUE(fs::is_directory((added ? base_ / "Novel" : managed_) / folder)) << name;
        // A change of the manifest, which writes the directory order.
        auto noted = send("mutate", R"({"op":{"kind":"note","root":")" + id + R"(","text":"idea"}})");
        EXPECT_EQ(noted->kind, Reply::Kind::json) << name << ": " << noted->body;

        EXPECT_EQ(contents(*kind.outside), before) << name;
        // The status is taken of the name itself, without following a link, to show that the
        // planted entry is still there.
        EXPECT_EQ(fs::symlink_status(file).type(), kind.hard ? fs::file_type::regular : fs::file_type::symlink)
            << name;
        // A hard link looks like any regular file, so the count tells them apart: 2 means the
        // cache name still shares the outside file, while 1 would mean it was replaced. A symbolic
        // link adds nothing to the count.
        EXPECT_EQ(fs::hard_link_count(*kind.outside), kind.hard ? 2u : 1u) << name;
      }
    }
  }
}

TEST_F(CacheFolderTest, LinkedFoldersAboveTheCacheKeepItsIndex) {
  // The Documents folder on another disk, before the library first opens.
  fs::create_directories(base_ / "disk");
  // Moved before the first command, so the library opens through the link from the start.
  fs::rename(base_ / "Documents", base_ / "disk" / "Documents");
  fs::create_directory_symlink(base_ / "disk" / "Documents", base_ / "Documents");
  const std::string id = root(false);
  const fs::path cache = cache_of(id);
  const auto expected = look(id);
  ASSERT_NE(expected.first.find("第一章"), std::string::npos) << expected.first;

  const fs::path moved = base_ / "disk" / "cache";
  for (const std::string_view name : {"a linked Documents folder", "a linked cache folder"}) {
    if (name == "a linked cache folder") {
      // The index moves along with its folder, so in this second pass it must be found through the
      // link and not built again.
      fs::rename(cache, moved);
      fs::create_directory_symlink(moved, cache);
    }
    ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60))) << name;
    // The links are resolved first, so the check below is about the database file itself and not
    // about a folder above it.
    const fs::path real = fs::canonical(cache) / "index.sqlite";
    ASSERT_EQ(fs::symlink_status(real).type(), fs::file_type::regular) << name;
    EXPECT_EQ(test::read_number(real, "SELECT count(*) FROM indexed WHERE path='a.md'"), 1) << name;
    EXPECT_EQ(look(id), expected) << name;
    EXPECT_FALSE(indexers_.running(cache)) << name << ": the index was used, nothing was handed over";
  }
  // The cache path still leads to the moved folder, so the link was not replaced by a new folder.
  EXPECT_EQ(fs::canonical(cache), fs::canonical(moved));
}

// A grant record that names another folder, as settings that failed to save
// after the record was written leave it, or a data folder restored from
// another machine: the settings name each root's folder, so every root opens
// at the next start and its record comes to name it.
TEST_F(CommandsTest, AGrantRecordNamingAnotherFolderLocksNoRootOut) {
  put("a.md", "风起");
  write(base_ / "Novel" / "b.md", "风停");
  fs::create_directories(base_ / "Elsewhere");
  // This one resolved path is both registered and later compared, as text, with the path in the
  // record.
  const fs::path novel = fs::canonical(base_ / "Novel");
  auto added =
      with_lib(state_, shell_, [&](library::Library& library) { return library.register_folder(novel, false); });
  ASSERT_TRUE(added.ok()) << added.error();
  const std::vector<std::pair<std::string, fs::path>> roots = {{"managed", managed_}, {*added, novel}};
  const auto record = [&](const std::string& root) { return base_ / "data" / ("scope-" + root + ".bookmark"); };
  const auto hits = [](const std::string& root, std::string_view rel, std::string_view text) {
    return R"({"total":1,"hits":[{"item":{"root":")" + root + R"(","rel":")" + std::string(rel) +
           R"("},"at":0,"excerpt":")" + std::string(text) + R"("}]})";
  };

  const struct {
    std::string_view name;
    std::vector<std::string> stale;  // the roots whose record names "Elsewhere"
  } cases[] = {
      {"the managed folder's record", {"managed"}},
      {"the added folder's record", {*added}},
      {"both records", {"managed", *added}},
  };
  for (const auto& c : cases) {
    // Every record is first made correct, so a case starts with just its own stale records and not
    // those of the case before.
    for (const auto& [root, folder] : roots) ASSERT_TRUE(platform::remember(folder, record(root)));
    for (const std::string& root : c.stale) ASSERT_TRUE(platform::remember(base_ / "Elsewhere", record(root)));
    restart();

    const Reply workspace = call("workspace", "{}");
    auto tree = json::parse(workspace.body);
    // Checked by hand instead of with ASSERT, so that one failing case is reported and the
    // remaining ones still run. The size check also guards the loop over the roots.
    if (!tree.ok() || (*tree)["roots"].size() != 2u) {
      ADD_FAILURE() << c.name << ": " << workspace.body;
      continue;
    }
    for (const Json& root : (*tree)["roots"]) EXPECT_TRUE(root["online"].get<bool>()) << c.name << ": " << root["id"];
    EXPECT_EQ(find_wind("managed").body, hits("managed", "a.md", "风起")) << c.name;
    EXPECT_EQ(find_wind(*added).body, hits(*added, "b.md", "风停")) << c.name;
    for (const auto& [root, folder] : roots) {
      struct stat st{};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      // Beside the path, a record holds the device and inode of the folder. All three must be
      // those of the folder in the settings, so a corrected path with the old numbers would fail.
      const Json recorded = Json::parse(contents(record(root)));
      EXPECT_EQ(recorded, (Json{{"path", folder.string()}, {"dev", st.st_dev}, {"ino", st.st_ino}}))
          << c.name << ": " << root;
    }
  }
}

// The managed folder moved to another disk with a link left in its place.
// The root is the folder the settings name, reached through its link as the
// tree reaches it; only items inside the root must not be links.
TEST_F(CommandsTest, AManagedFolderThatIsALinkWorksInFull) {
  const fs::path disk = base_ / "disk" / "文稿箱";
  // Creates only the parent, because the rename below puts the managed folder itself at this name.
  fs::create_directories(disk.parent_path());
  fs::rename(managed_, disk);
  fs::create_directory_symlink(disk, managed_);
  write(disk / "卷" / "a.md", "# 第一章\n风起\n");
  fs::create_symlink(disk / "卷" / "a.md", disk / "link.md");

  // The total of 1 also shows that link.md was not followed, as its target holds the same text and
  // would have given a second hit.
  EXPECT_EQ(find_wind("managed").body,
            R"({"total":1,"hits":[{"item":{"root":"managed","rel":"卷/a.md"},"at":6,"excerpt":"# 第一章 风起 "}]})");
  const Reply outline = call("book_outline", R"({"at":)" + item("") + "}");
  auto entries = json::parse(outline.body);
  EXPECT_TRUE(entries.ok() && entries->size() == 1u && (*entries)[0]["at"]["rel"] == "卷/a.md" &&
              (*entries)[0]["title"] == "第一章")
      << outline.body;

  // The expected paths are spelled through the real folder on the other disk, so a creation counts
  // only if it went through the link.
  const struct {
    std::string_view name;
    std::string op;
    fs::path made;
    bool folder;
  } creations[] = {
      {"new manuscript", R"({"kind":"newDocument","dir":["managed",""],"en":true})", disk / "Untitled.md", false},
      {"new folder", R"({"kind":"newFolder","dir":["managed",""],"name":"Part One"})", disk / "Part One", true},
  };
  for (const auto& c : creations) {
    auto made = call("mutate", R"({"op":)" + c.op + "}");
    EXPECT_EQ(made.kind, Reply::Kind::json) << c.name << ": " << made.body;
    // The status is read without following links, so the new item must itself be a real folder or
    // file.
    EXPECT_EQ(fs::is_directory(fs::symlink_status(c.made)), c.folder) << c.name;
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(c.made)), !c.folder) << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(managed_)) << "the link stays a link";

  // An item inside the root that is itself a link is still refused.
  EXPECT_EQ(send("read_document", R"({"at":)" + item("link.md") + "}")->body, "INVALID_PATH");
  // The link's target lies inside the root and is a readable chapter, so the refusal is about the
  // link itself and not about where it leads.
  EXPECT_EQ(send("book_outline", R"({"at":)" + item("link.md") + "}")->body, "INVALID_PATH");
  EXPECT_EQ(send("find_in_library", R"({"at":)" + item("link.md") + R"(,"query":"风"})")->body, "INVALID_PATH");
}

}  // namespace
}  // namespace velloma::ipc
