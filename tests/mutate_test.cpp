/*
 * Drives the mutate command with JSON text, as a page would send it, and checks the reply, the
 * folder and the manifest after a change. Success answers with the tree after the change and the
 * item to select; failure answers with the error text alone. A purge moves the chosen entries into
 * a staging folder inside the trash, commits the manifest and then deletes them, and the next
 * materials call settles one that was cut off. It also carries the revision that materials()
 * reported, so a test must read that after its last change to the trash.
 */
#include "commands/mutate.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "command_fixture.hpp"
#include "base/files.hpp"
#include "test_support.hpp"

namespace velloma::ipc {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::contents;
using test::write;

class MutateTest : public testing::CommandFixture {
 protected:
  MutateTest() : CommandFixture("mutate") {}
  // Both seams point at objects on a test's stack. They are cleared before the base cleans up, so
  // a test that leaves early hands no dangling pointer to the next one.
  void TearDown() override {
    set_purge_seam(nullptr);
    files::set_seam(nullptr);
    CommandFixture::TearDown();
  }

  // The op is pasted in as raw text and not built as a Json value, so tests can send what an
  // object could not hold, such as the same key twice.
  Reply change(const std::string& op) { return call("mutate", R"({"op":)" + op + "}"); }
  // For changes that are expected to succeed. A failure is recorded with the reply's text and
  // gives a null Json, which a caller can detect with is_object().
  Json changed(const std::string& op) {
    auto reply = change(op);
    EXPECT_EQ(reply.kind, Reply::Kind::json) << op << ": " << reply.body;
    if (reply.kind != Reply::Kind::json) return Json();
    return *json::parse(reply.body);
  }
  // Trashes the entry and finds its key by searching for the original path, as the key need not
  // equal it. The result is empty if nothing was recorded, and with two entries from one path the
  // last key wins, so a test should trash a path once.
  std::string trash(const std::string& rel) {
    changed(R"({"kind":"trash","at":["managed",")" + rel + R"("]})");
    std::string key;
    for (const auto& [k, v] : manifest().trash) {
      if (v == rel) key = k;
    }
    return key;
  }
  // Builds the op's text without sending it. keys is a finished JSON array, pasted in unquoted, so
  // tests can also pass an empty or repeated list.
  std::string purge(const std::string& keys, const std::string& revision) {
    return R"({"kind":"purgeTrash","root":"managed","keys":)" + keys + R"(,"revision":")" + revision + "\"}";
  }
  // The trash folder must exist, so call this after something has been trashed; the iterator
  // throws on a missing folder.
  std::vector<std::string> staging_folders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(bin())) {
      if (e.path().filename().string().starts_with(".purge-")) out.push_back(e.path().filename().string());
    }
    return out;
  }
  // The rels of the managed root's tree in the reply, in order.
  static std::vector<std::string> rels(const Json& reply) {
    std::vector<std::string> out;
    // The nodes form one flat list in which nested items carry their full path, so "d/a.md" is
    // found without recursion.
    for (const auto& node : reply["tree"]["roots"][0]["nodes"]) out.push_back(node["rel"]);
    return out;
  }
  fs::path bin() const { return managed_ / ".novel" / "trash"; }
};

// One row is one change on an emptied root. An empty order means that the check is skipped, so a
// row cannot demand an empty list.
struct KindCase {
  std::string_view name;
  std::vector<std::pair<std::string, std::string>> files;  // rel -> bytes; "x/" is a folder
  std::string op;
  std::string selection;            // the selection's rel, or "null"
  std::vector<std::string> present;  // entries of the root afterwards
  std::vector<std::string> absent;
  std::vector<std::string> order;   // the root's order list afterwards, when given
};

// The rows pin down how names are made: "Chapter One" gains .md, "notes.TXT" keeps its suffix,
// "memo.doc" becomes "memo.doc.md", and a folder gains nothing. In a draft's name the slash and
// the colon each turn into a space, and a blank name falls back to a default. The row with three
// files starts without an order list, so {b.md, c.md, z.md} has to be made from the folder's
// contents with the renamed file last. One row puts "kind" last to show that key order does not
// matter.
const KindCase kKinds[] = {
    {"new folder", {}, R"({"kind":"newFolder","dir":["managed",""],"name":"Part One"})", "Part One", {"Part One"}, {}, {}},
    {"new English manuscript", {}, R"({"kind":"newDocument","dir":["managed",""],"en":true})", "Untitled.md",
     {"Untitled.md"}, {}, {}},
    {"new Chinese manuscript beside a taken name", {{"无标题文稿.md", "x"}},
     R"({"en":false,"dir":["managed",""],"kind":"newDocument"})", "无标题文稿 2.md", {"无标题文稿.md", "无标题文稿 2.md"},
     {}, {}},
    {"rename adds .md", {{"a.md", "a"}}, R"({"kind":"rename","at":["managed","a.md"],"name":"Chapter One"})",
     "Chapter One.md", {"Chapter One.md"}, {"a.md"}, {}},
    {"rename keeps a supported suffix in any case", {{"a.md", "a"}},
     R"({"kind":"rename","at":["managed","a.md"],"name":"notes.TXT"})", "notes.TXT", {"notes.TXT"}, {"a.md"}, {}},
    {"rename extends an unsupported suffix", {{"a.md", "a"}},
     R"({"kind":"rename","at":["managed","a.md"],"name":"memo.doc"})", "memo.doc.md", {"memo.doc.md"}, {}, {}},
    {"rename never extends a folder", {{"p/", ""}}, R"({"kind":"rename","at":["managed","p"],"name":"Part One"})",
     "Part One", {"Part One"}, {"p"}, {}},
    {"rename of the first of three places it last", {{"a.md", ""}, {"b.md", ""}, {"c.md", ""}},
     R"({"kind":"rename","at":["managed","a.md"],"name":"z"})", "z.md", {"z.md"}, {"a.md"}, {"b.md", "c.md", "z.md"}},
    {"move without before goes last", {{"a.md", ""}, {"d/b.md", ""}},
     R"({"kind":"move","at":["managed","a.md"],"to":["managed","d"],"before":null})", "d/a.md", {"d/a.md"}, {"a.md"},
     {}},
    {"trash selects nothing", {{"a.md", "a"}}, R"({"kind":"trash","at":["managed","a.md"]})", "null",
     {".novel/trash/a.md"}, {"a.md"}, {}},
    {"copy draft with a name that cannot be a file name", {},
     R"({"kind":"copyDraft","dir":["managed",""],"text":"draft","name":"a/b:c"})", "a b c.md", {"a b c.md"}, {}, {}},
    {"copy draft without a name", {}, R"({"kind":"copyDraft","dir":["managed",""],"text":"draft","name":"  "})",
     "无题.md", {"无题.md"}, {}, {}},
    {"note selects nothing", {}, R"({"kind":"note","root":"managed","text":"idea"})", "null", {}, {}, {}},
    {"tag selects nothing", {{"a.md", ""}}, R"({"kind":"tag","at":["managed","a.md"],"tag":"x","remove":false})",
     "null", {}, {}, {}},
};

TEST_F(MutateTest, EachKindAnswersTheTreeAfterItAndItsSelection) {
  for (const auto& c : kKinds) {
    SCOPED_TRACE(c.name);
    // This also removes .novel with its manifest and trash, so no order list, note or trashed
    // entry of one row reaches the next.
    fs::remove_all(managed_);
    fs::create_directories(managed_);
    for (const auto& [rel, bytes] : c.files) {
      if (rel.ends_with('/')) {
        fs::create_directories(managed_ / rel);
      } else {
        write(managed_ / rel, bytes);
      }
    }
    const Json reply = changed(c.op);
    ASSERT_TRUE(reply.is_object());
    // The first key is "tree" only if Json keeps the order of the text; sorted keys would put
    // "selection" first.
    EXPECT_EQ(reply.begin().key(), "tree") << "tree first, then selection";
    if (c.selection == "null") {
      EXPECT_TRUE(reply["selection"].is_null()) << reply["selection"].dump();
    } else {
      EXPECT_EQ(reply["selection"], Json::parse(R"({"root":"managed","rel":")" + c.selection + "\"}"));
      const auto listed = rels(reply);
      // Finding the selected item in the same reply shows that the tree was read after the change
      // and not before it.
      EXPECT_NE(std::find(listed.begin(), listed.end(), c.selection), listed.end()) << "the tree shows the change";
    }
    for (const auto& rel : c.present) EXPECT_TRUE(fs::exists(managed_ / rel)) << rel;
    for (const auto& rel : c.absent) EXPECT_FALSE(fs::exists(managed_ / rel)) << rel;
    if (!c.order.empty()) {
      // Subscripting yields an empty list when the root has none, so a missing list fails the
      // comparison instead of throwing.
      EXPECT_EQ(manifest().order[""], c.order);
    }
    if (c.op.find("copyDraft") != std::string::npos) {
      // Read through the selection, which also shows that the selected name is the file the text
      // went into.
      EXPECT_EQ(contents(managed_ / c.selection), "draft");
    }
  }
}

TEST_F(MutateTest, AChangeIsReadStrictlyBeforeAnyWork) {
  struct Case {
    std::string_view name;
    std::string op;
    std::string reason;  // after "invalid args `op` for command `mutate`: "
  };
  // The messages are compared whole, including the list of kinds in its order, so adding or
  // reordering a kind means changing the first row. Repeated keys are refused even when both
  // values are equal. A negative index is a wrong value, while a fraction is a wrong type.
  const Case cases[] = {
      {"kind in another case", R"({"kind":"Move","at":["managed","a.md"],"to":["managed",""]})",
       "unknown variant `Move`, expected one of `welcome`, `newPeer`, `renamePeer`, `newDocument`, `newFolder`, "
       "`rename`, `move`, `trash`, `restore`, `purgeTrash`, `unmount`, `split`, `copyDraft`, `note`, `tag`"},
      {"no kind", R"({"at":["managed","a.md"]})", "missing field `kind`"},
      {"kind twice", R"({"kind":"trash","kind":"trash","at":["managed","a.md"]})", "duplicate field `kind`"},
      {"a key twice", R"({"kind":"trash","at":["managed","a.md"],"at":["managed","a.md"]})", "duplicate field `at`"},
      {"a missing key", R"({"kind":"rename","at":["managed","a.md"]})", "missing field `name`"},
      {"an item without rel", R"({"kind":"trash","at":{"root":"managed"}})", "missing field `rel`"},
      {"text where a flag belongs", R"({"kind":"welcome","en":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {"negative index", R"({"kind":"note","root":"managed","index":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"fractional index", R"({"kind":"note","root":"managed","index":0.5})",
       "invalid type: floating point `0.5`, expected u64"},
  };
  // The file exists so that a trash op which slipped through the decoding would really remove it
  // and be noticed after the loop.
  write(managed_ / "a.md", "a");
  for (const auto& c : cases) {
    auto reply = change(c.op);
    EXPECT_EQ(reply.kind, Reply::Kind::error) << c.name;
    EXPECT_EQ(reply.body, "invalid args `op` for command `mutate`: " + c.reason) << c.name;
  }
  EXPECT_TRUE(fs::exists(managed_ / "a.md")) << "nothing ran";

  // A split's parts may carry the page's "kind"; the work then runs and
  // answers the split's own refusal, not a decoding one.
  auto split = change(R"({"kind":"split","at":["managed","a.md"],"dir":["managed",""],"revision":"stale",)"
                      R"("parts":[{"kind":"chapter","from":0,"title":"One","volume":"","group":0}]})");
  // An error is expected either way, since the revision is stale; the absence of the decoding
  // prefix is what shows that the extra "kind" was accepted.
  EXPECT_EQ(split.kind, Reply::Kind::error);
  EXPECT_EQ(split.body.find("invalid args"), std::string::npos) << split.body;
}

TEST_F(MutateTest, AFailedChangeAnswersOnlyItsError) {
  auto reply = change(R"({"kind":"rename","at":["managed","missing.md"],"name":"b"})");
  EXPECT_EQ(reply.kind, Reply::Kind::error);
  // The body must hold no part of a success reply, whose first key is "tree".
  EXPECT_EQ(reply.body.find("tree"), std::string::npos);
}

TEST_F(MutateTest, APurgeDeletesTheChosenEntriesAndLeavesNoStagingFolder) {
  write(managed_ / "a.md", "a");
  write(managed_ / "b.md", "b");
  write(managed_ / "c.md", "c");
  const auto a = trash("a.md"), b = trash("b.md"), c = trash("c.md");
  // Read after the three trashings. The purge of two entries must raise it by one, so it counts
  // changes and not entries.
  const auto generation = manifest().trash_generation;
  // With its file gone, this entry has nothing left to delete, yet the purge must still succeed
  // and drop its record.
  fs::remove(bin() / a);  // gone from the trash folder behind the program's back
  const Json reply = changed(purge("[\"" + a + "\",\"" + b + "\"]", materials()["revision"]));
  EXPECT_TRUE(reply["selection"].is_null());
  const auto m = manifest();
  EXPECT_EQ(m.trash, (std::map<std::string, std::string>{{c, "c.md"}}));
  // The metadata goes together with the trash record; a leftover would describe an entry that no
  // longer exists.
  EXPECT_EQ(m.trash_metadata.count(a) + m.trash_metadata.count(b), 0u);
  EXPECT_EQ(m.trash_generation, generation + 1);
  EXPECT_FALSE(fs::exists(bin() / b));
  EXPECT_EQ(contents(bin() / c), "c");
  EXPECT_TRUE(staging_folders().empty());
}

TEST_F(MutateTest, APurgeRefusesAStaleRevisionAndBadKeysAndChangesNothing) {
  write(managed_ / "a.md", "a");
  write(managed_ / "b.md", "b");
  const auto a = trash("a.md");
  // Read while just "a.md" is in the trash. Trashing "b.md" next makes it outdated, which is what
  // the first case sends.
  const std::string seen = materials()["revision"];
  trash("b.md");
  struct Case {
    std::string_view name;
    std::string op;
    std::string error;
  };
  // A hand-edited record whose key would lead out of the trash folder.
  auto edited = manifest();
  // Listing the key in the manifest gets it past the check for unknown keys, so the refusal must
  // rest on the form of the key. Joined to the trash folder it would mean .novel/a.md.
  edited.trash["../a.md"] = "a.md";
  write(managed_ / ".novel" / "manifest.json", *outline_store::write_pretty(edited));
  // Read again after the hand edit, so the other cases pass the revision check and reach the check
  // of their keys.
  const std::string now = materials()["revision"];
  const Case cases[] = {
      {"trash changed since the page looked", purge("[\"" + a + "\"]", seen), "TRASH_CHANGED"},
      {"no keys", purge("[]", now), "INVALID_TRASH_ENTRY"},
      {"a key given twice", purge("[\"" + a + "\",\"" + a + "\"]", now), "INVALID_TRASH_ENTRY"},
      {"a key not in the trash", purge("[\"zzz.md\"]", now), "INVALID_TRASH_ENTRY"},
      {"a key leaving the trash folder", purge("[\"../a.md\"]", now), "INVALID_TRASH_ENTRY"},
  };
  const auto before = manifest();
  for (const auto& c : cases) {
    auto reply = change(c.op);
    EXPECT_EQ(reply.body, c.error) << c.name;
    EXPECT_EQ(manifest(), before) << c.name;
    // In the first and third case the key itself is valid, so its file staying in place shows that
    // the whole request is checked before anything moves.
    EXPECT_EQ(contents(bin() / a), "a") << c.name;
    EXPECT_TRUE(staging_folders().empty()) << c.name;
  }
}

TEST_F(MutateTest, RestoreAndPeerRootsSelectWhatTheyMade) {
  write(managed_ / "a.md", "a");
  const auto key = trash("a.md");
  Json reply = changed(R"({"kind":"restore","root":"managed","key":")" + key + "\"}");
  EXPECT_EQ(reply["selection"], Json::parse(R"({"root":"managed","rel":"a.md"})"));
  EXPECT_EQ(contents(managed_ / "a.md"), "a");

  reply = changed(R"({"kind":"newPeer","name":"Second"})");
  ASSERT_TRUE(reply["selection"].is_object());
  // The new root's id is known only from the reply, so the later steps take it from here.
  const std::string peer = reply["selection"]["root"];
  // A whole root is selected by an empty rel.
  EXPECT_EQ(reply["selection"]["rel"], "");
  EXPECT_EQ(reply["tree"]["roots"].size(), 2u);
  reply = changed(R"({"kind":"renamePeer","root":")" + peer + R"(","name":"Third"})");
  EXPECT_EQ(reply["selection"], Json::parse(R"({"root":")" + peer + R"(","rel":""})"));
  reply = changed(R"({"kind":"unmount","root":")" + peer + R"("})");
  // The root has left the tree, so there is nothing to select; its entry is also gone from the
  // count below.
  EXPECT_TRUE(reply["selection"].is_null());
  EXPECT_EQ(reply["tree"]["roots"].size(), 1u);
}

TEST_F(MutateTest, ASplitSelectsTheNewFolder) {
  const std::string stored = "One\ntext\n";
  write(managed_ / "book.md", stored);
  // The revision is the digest of exactly the bytes written above. A value that does not match
  // makes the split refuse, as the stale one does in the decoding test.
  const Json reply = changed(R"({"kind":"split","at":["managed","book.md"],"dir":["managed",""],"revision":")" +
                             files::digest(stored) +
                             R"(","parts":[{"kind":"chapter","from":0,"title":"One","volume":"","group":0}]})");
  ASSERT_TRUE(reply["selection"].is_object());
  // The command picks the folder's name, so the test takes it from the reply and checks that it
  // exists and is listed.
  const std::string rel = reply["selection"]["rel"];
  EXPECT_TRUE(fs::is_directory(managed_ / rel)) << rel;
  const auto listed = rels(reply);
  EXPECT_NE(std::find(listed.begin(), listed.end(), rel), listed.end());
}

TEST_F(MutateTest, APurgeWithoutAManifestFileIsRefused) {
  materials();  // opens the library, which may write the manifest
  fs::remove(managed_ / ".novel" / "manifest.json");
  EXPECT_TRUE(materials()["revision"].is_null());
  // "a.md" is not in the trash either, yet the answer is TRASH_CHANGED and not
  // INVALID_TRASH_ENTRY: the revision is judged before the keys.
  EXPECT_EQ(change(purge("[\"a.md\"]", "")).body, "TRASH_CHANGED");
}

TEST_F(MutateTest, AFailedCommitPutsTheStagedEntriesBack) {
  write(managed_ / "a.md", "a");
  const auto a = trash("a.md");
  // Read before the seam is installed, so the revision still matches when the purge starts and the
  // conflict arises no earlier than the commit.
  const std::string revision = materials()["revision"];
  files::Seam seam;
  // Another writer changes the manifest between the load and the commit.
  seam.before_exchange = [&] {
    // Adding a note changes the file's bytes but not the trash, so the conflict is about the file
    // as a whole and not about the chosen entry.
    auto m = manifest();
    m.notes.push_back("theirs");
    write(managed_ / ".novel" / "manifest.json", *outline_store::write_pretty(m));
  };
  files::set_seam(&seam);
  EXPECT_EQ(change(purge("[\"" + a + "\"]", revision)).body, "CONFLICT");
  files::set_seam(nullptr);
  // The entry is back under its own key, which matches the manifest on disk: that one still lists
  // it.
  EXPECT_EQ(contents(bin() / a), "a");
  EXPECT_TRUE(staging_folders().empty());
  EXPECT_EQ(manifest().notes, (std::vector<std::string>{"theirs"})) << "their write stays";
}

// The point of the crash decides how recovery ends. Before the commit the manifest still lists the
// key, so the staged entry is put back; after it the key is gone, so the staged entry is deleted.
struct CrashCase {
  std::string_view name;
  bool after_commit;
  bool listed_afterwards;
};

// WithParamInterface is mixed in because the fixture already derives from testing::Test;
// TestWithParam would bring in a second one.
class PurgeCrashTest : public MutateTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(PurgeCrashTest, TheNextMaterialsCallSettlesAnInterruptedPurge) {
  const auto& c = GetParam();
  write(managed_ / "a.md", "a");
  write(managed_ / "b.md", "b");
  const auto a = trash("a.md"), b = trash("b.md");
  // The conditional below selects which of the two hooks is assigned. The other stays unset, so a
  // run stops at a single point.
  PurgeSeam seam;
  (c.after_commit ? seam.crash_after_commit : seam.crash_after_moves) = [] { return true; };
  set_purge_seam(&seam);
  EXPECT_EQ(change(purge("[\"" + a + "\"]", materials()["revision"])).kind, Reply::Kind::error);
  set_purge_seam(nullptr);
  // Without a staging folder there would be nothing to recover, and the checks after the materials
  // call would prove little.
  ASSERT_EQ(staging_folders().size(), 1u) << "the crash left the purge unfinished";
  EXPECT_FALSE(fs::exists(bin() / a));
  EXPECT_EQ(call("trash_preview", R"({"root":"managed","key":")" + a + R"(","offset":0})").kind, Reply::Kind::error)
      << "staged away from the trash folder until recovery";

  // Recovery happens before the answer is put together, so this first reply already shows the
  // settled state and agrees with the disk.
  const Json read = materials();
  EXPECT_EQ(read["trash"].contains(a), c.listed_afterwards);
  EXPECT_EQ(fs::exists(bin() / a), c.listed_afterwards);
  if (c.listed_afterwards) {
    EXPECT_EQ(contents(bin() / a), "a") << "back under its key";
  }
  // The entry that was not chosen stays in place whichever way the recovery goes.
  EXPECT_EQ(contents(bin() / b), "b");
  EXPECT_TRUE(staging_folders().empty());
}

// GoogleTest accepts only letters, digits and underscores in parameter names, hence the
// underscores in the case names.
INSTANTIATE_TEST_SUITE_P(Points, PurgeCrashTest,
                         ::testing::Values(CrashCase{"after_the_moves", false, true},
                                           CrashCase{"after_the_commit", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MutateTest, IdeasAreEditedAgainstWhatThePageSaw) {
  struct Step {
    std::string op;
    std::string error;  // "" for success
    std::vector<std::string> ideas;
  };
  // The steps build on one another. Text without an index appends, even when it is empty; an index
  // with text replaces; an index with a null text removes. Index 2 is refused because two ideas
  // occupy 0 and 1, and "uno" is refused because idea 0 reads "one". With neither index nor text
  // the call succeeds and changes nothing.
  const Step steps[] = {
      {R"({"kind":"note","root":"managed","text":"one"})", "", {"one"}},
      {R"({"kind":"note","root":"managed","text":""})", "", {"one", ""}},
      {R"({"kind":"note","root":"managed","index":1,"text":"two"})", "", {"one", "two"}},
      {R"({"kind":"note","root":"managed","index":2,"text":"x"})", "IDEA_CHANGED", {"one", "two"}},
      {R"({"kind":"note","root":"managed","index":0,"expected":"uno"})", "IDEA_CHANGED", {"one", "two"}},
      {R"({"kind":"note","root":"managed"})", "", {"one", "two"}},
      {R"({"kind":"note","root":"managed","index":0,"expected":"one","text":null})", "", {"two"}},
  };
  for (const auto& s : steps) {
    auto reply = change(s.op);
    if (s.error.empty()) {
      EXPECT_EQ(reply.kind, Reply::Kind::json) << s.op << ": " << reply.body;
    } else {
      EXPECT_EQ(reply.body, s.error) << s.op;
    }
    // Compared after a refused step too, which must leave the list as the step before it did.
    EXPECT_EQ(manifest().notes, s.ideas) << s.op;
  }
}

TEST_F(MutateTest, TagsAreTrimmedKeptOnceAndRemovedEverywhere) {
  write(managed_ / "a.md", "");
  write(managed_ / "b.md", "");
  // The word is pasted in unescaped, so JSON escapes in it reach the command's parser and are
  // decoded there.
  auto tag = [&](std::string_view rel, std::string_view word, bool remove) {
    return change(R"({"kind":"tag","at":["managed",")" + std::string(rel) + R"("],"tag":")" + std::string(word) +
                  R"(","remove":)" + (remove ? "true" : "false") + "}");
  };
  // The raw string passes the escapes on as they stand. Decoded, they are a space, an ideographic
  // space, the word and a tab, so trimming has to cover more than ASCII blanks.
  EXPECT_EQ(tag("a.md", R"( \u3000draft\t)", false).kind, Reply::Kind::json);
  // Adding a tag that is already there succeeds without storing it twice.
  EXPECT_EQ(tag("a.md", "draft", false).kind, Reply::Kind::json);
  EXPECT_EQ(manifest().tags.at("a.md"), (std::vector<std::string>{"draft"}));
  auto m = manifest();
  // Written by hand because adding through the command keeps a tag once. One removal must take out
  // both copies and leave "x".
  m.tags["a.md"] = {"draft", "x", "draft"};
  write(managed_ / ".novel" / "manifest.json", *outline_store::write_pretty(m));
  EXPECT_EQ(tag("a.md", "draft", true).kind, Reply::Kind::json);
  EXPECT_EQ(manifest().tags.at("a.md"), (std::vector<std::string>{"x"}));
  // Removing a tag the item does not have is no error.
  EXPECT_EQ(tag("b.md", "none", true).kind, Reply::Kind::json);
  EXPECT_EQ(manifest().tags.at("b.md"), (std::vector<std::string>{})) << "an empty list stays under its path";
  EXPECT_EQ(tag("a.md", "   ", false).body, "INVALID_NAME");
  EXPECT_EQ(tag("gone.md", "   ", false).body.find("INVALID_NAME"), std::string::npos)
      << "the item is resolved before the tag is looked at";
}

TEST_F(MutateTest, IdeasAndTagsSurviveAReloadBesideUnknownKeys) {
  write(managed_ / "a.md", "");
  // The typed lists are missing from this text, and two keys are ones the program does not know.
  // Both changes below load the manifest and write it again, so the unknown keys must survive two
  // rounds.
  write(managed_ / ".novel" / "manifest.json", R"({"version": 1, "future": {"b": [1, 2]}, "zeta": "z"})"
                                               "\n");
  changed(R"({"kind":"note","root":"managed","text":"idea"})");
  changed(R"({"kind":"tag","at":["managed","a.md"],"tag":"draft","remove":false})");
  const auto m = manifest();
  EXPECT_EQ(m.notes, (std::vector<std::string>{"idea"}));
  EXPECT_EQ(m.tags.at("a.md"), (std::vector<std::string>{"draft"}));
  // Unknown keys are kept in other with their nested values intact.
  EXPECT_EQ(m.other.at("future"), Json::parse(R"({"b":[1,2]})"));
  EXPECT_EQ(m.other.at("zeta"), "z");
  const Json read = materials();
  EXPECT_EQ(read["notes"], Json::parse(R"(["idea"])"));
  // The materials reply passes an unknown key on at its top level, beside the notes.
  EXPECT_EQ(read["future"], Json::parse(R"({"b":[1,2]})"));
}

}  // namespace
}  // namespace velloma::ipc
