/*
 * Exercises the manifest and its two SQLite caches through real files in a temporary folder. Most
 * tests write or commit a manifest, then check the loaded value, the exact error text, the bytes
 * on disk or the rows of a cache table. The revision returned by a load is the digest of the
 * file's bytes, and a commit takes it back to detect other writers, so load has to come before
 * commit. The caches are derived data: a commit refreshes the order table, analysis rows are
 * stored separately, and a cache database that cannot be used is rebuilt instead of failing the
 * call.
 */
#include "library/outline_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "base/files.hpp"
#include "base/temp.hpp"
#include "foreign_database.hpp"

namespace velloma::outline_store {
namespace {

namespace fs = std::filesystem;
using test::as_another_program;

// A well-formed digest for typesetting entries whose revision value does not matter to the test.
// It must stay above kEntry, which is built from it: globals in one source file are initialised in
// order of definition.
const std::string kEmptyRevision = files::digest("");

// Gives each test its own randomly named folder, removed afterwards, so tests do not see one
// another's manifests or caches. Only root exists at the start; the cache folder sits beside it,
// not inside it, and is left for the code under test to create.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("velloma-catalogue-" + temp::random_suffix(8));
    fs::create_directories(base_ / "root");
  }
  void TearDown() override { fs::remove_all(base_); }

  // Builds a new Catalogue on every call, so no object is carried from one step to the next and a
  // test sees what was really stored in the folders.
  Catalogue catalogue() const { return Catalogue(base_ / "root", base_ / "cache" / "managed"); }
  fs::path manifest() const { return base_ / "root" / ".novel" / "manifest.json"; }
  void write_manifest(std::string_view bytes) const {
    fs::create_directories(manifest().parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the caller's next load. Opening it truncates, so an earlier manifest is replaced
    // whole.
    std::ofstream(manifest(), std::ios::binary) << bytes;
  }
  std::string manifest_bytes() const {
    std::ifstream in(manifest(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Rows of a cache table, one "a|b|c" text per row in key order.
  std::vector<std::string> rows(std::string_view database, std::string_view sql) const {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open((base_ / "cache" / "managed" / database).c_str(), &db);
    // sqlite3_exec takes a plain function pointer, so the lambda captures nothing and reaches the
    // result list through the void pointer. Returning 0 asks for the next row; any other value
    // would stop the query.
    sqlite3_exec(
        db, std::string(sql).c_str(),
        [](void* sink, int n, char** values, char**) {
          std::string row;
          // The separator goes before every column but the first, so an empty first column still
          // shows: parent "", name "zeta.md", position 0 reads "|zeta.md|0". SQL NULL arrives as a
          // null pointer and is spelled out, since a std::string cannot be built from one.
          for (int i = 0; i < n; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
          static_cast<std::vector<std::string>*>(sink)->push_back(row);
          return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
  }

  fs::path base_;
};

// Loading a root without a manifest succeeds with default values and no revision, and an update
// that changes nothing still writes the file. The expected text also fixes which fields appear
// when empty: the trash generation, trash metadata and typography are left out, the other five are
// written.
TEST_F(CatalogueTest, AFreshRootGetsTheDefaultManifestOnFirstUpdate) {
  auto loaded = catalogue().load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->manifest, Manifest{});
  EXPECT_FALSE(loaded->revision);

  ASSERT_TRUE(catalogue().update([](Manifest&) {}).ok());
  EXPECT_EQ(manifest_bytes(),
            "{\n"
            "  \"version\": 1,\n"
            "  \"order\": {},\n"
            "  \"trash\": {},\n"
            "  \"notes\": [],\n"
            "  \"tags\": {}\n"
            "}\n");
  EXPECT_EQ(*catalogue().load()->revision, files::digest(manifest_bytes()));
}

TEST_F(CatalogueTest, WritesEveryFieldInItsPlaceAndOrder) {
  Manifest m;
  // "b" is inserted before "" and the expected text has them the other way round, so the keys of a
  // map come out sorted while the names inside each list keep their order.
  m.order["b"] = {"2.md"};
  m.order[""] = {"b", "a.md"};
  m.trash["k1"] = "old.md";
  m.trash_generation = 3;
  TrashedMetadata t;
  t.tags[""] = {"x"};
  m.trash_metadata["k1"] = t;
  m.typography["a.md"] = typography::Stored{kEmptyRevision, {}, true};
  m.notes = {"idea"};
  m.tags["a.md"] = {"draft"};
  m.other["zeta"] = json::Json::parse(R"({"b":1,"a":[{"d":0,"c":0}]})");
  auto text = write_compact(m);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            R"({"version":1,"order":{"":["b","a.md"],"b":["2.md"]},"trash":{"k1":"old.md"},"trashGeneration":3,)"
            R"("trashMetadata":{"k1":{"tags":{"":["x"]},"order":{},"position":null}},)"
            R"("typography":{"a.md":{"revision":")" + kEmptyRevision + R"(","styles":{},"titleLine":true}},)"
            R"("notes":["idea"],"tags":{"a.md":["draft"]},"zeta":{"a":[{"c":0,"d":0}],"b":1}})");
  // Reads the pretty form and writes it compactly again; equal text shows that both layouts carry
  // the same fields and that nothing is lost on the way, the unknown "zeta" included.
  auto back = read_manifest(*write_pretty(m));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*write_compact(*back), *text);
  EXPECT_EQ(back->typography, m.typography);

  // The flattened form adds the manifest's keys to an object that already has some. "first" must
  // stay ahead of "version" and "last" must follow everything, which holds only if insertion order
  // is kept and the object is not cleared.
  json::Json outer = json::Json::object();
  outer["first"] = 0;
  write_flattened(m, outer);
  outer["last"] = 1;
  EXPECT_EQ(outer.begin().key(), "first");
  EXPECT_EQ(std::next(outer.begin()).key(), "version");
  EXPECT_EQ((--outer.end()).key(), "last");
}

struct ReadCase {
  std::string_view name;
  std::string bytes;
  std::string expected;  // "ok", or the load's error text
};

// The smallest entry accepted: it has no "titleLine", so that field is optional, while the case
// with only "styles" shows that the revision is required.
const std::string kEntry = R"({"revision":")" + kEmptyRevision + R"(","styles":{}})";

// Strictness depends on the place. A repeated field that the reader knows is refused, but repeats
// inside a map or among unknown keys are accepted. Version 2 is a readable number of an
// unsupported version and gets its own error; 256, -1, 1.5 and "1" count as malformed. Records may
// also be arrays: two elements pass for trash metadata, five are too many. 1e400 does not fit a
// double and fails even under an unknown key.
const ReadCase kReads[] = {
    {"version missing reads as 1", R"({"order":{}})", "ok"},
    {"version 2", R"({"version":2})", "MANIFEST_VERSION"},
    {"version 256", R"({"version":256})", "MANIFEST_INVALID"},
    {"version -1", R"({"version":-1})", "MANIFEST_INVALID"},
    {"version 1.5", R"({"version":1.5})", "MANIFEST_INVALID"},
    {"version as text", R"({"version":"1"})", "MANIFEST_INVALID"},
    {"duplicate recognised key", R"({"version":1,"version":1})", "MANIFEST_INVALID"},
    {"duplicate key inside a map keeps the last", R"({"tags":{"a.md":["x"],"a.md":["y"]}})", "ok"},
    {"duplicate unknown key keeps the last", R"({"extra":1,"extra":2})", "ok"},
    {"byte-order mark", "\xEF\xBB\xBF{}", "MANIFEST_INVALID"},
    {"an array at the top", "[]", "MANIFEST_INVALID"},
    {"text after the object", "{} {}", "MANIFEST_INVALID"},
    {"white space after the object", "{}\n\n", "ok"},
    {"null where a map belongs", R"({"order":null})", "MANIFEST_INVALID"},
    {"negative trash generation", R"({"trashGeneration":-1})", "MANIFEST_INVALID"},
    {"trash metadata as a short array", R"({"trashMetadata":{"k":[{},{"":["t"]}]}})", "ok"},
    {"trash metadata repeating a field", R"({"trashMetadata":{"k":{"tags":{},"tags":{}}}})", "MANIFEST_INVALID"},
    {"trash metadata as a five-element array", R"({"trashMetadata":{"k":[{},{},{},null,1]}})", "MANIFEST_INVALID"},
    {"good typesetting entry", R"({"typography":{"a.md":)" + kEntry + "}}", "ok"},
    {"typesetting entry as a two-element array", R"({"typography":{"a.md":[")" + kEmptyRevision + R"(",{}]}})", "ok"},
    {"one bad typesetting entry fails everything",
     R"({"typography":{"a.md":)" + kEntry + R"(,"b.md":{"styles":{}}}})", "MANIFEST_INVALID"},
    {"typesetting entry repeating a field",
     R"({"typography":{"a.md":{"revision":"r","revision":"r","styles":{}}}})", "MANIFEST_INVALID"},
    {"number overflow", R"({"extra":1e400})", "MANIFEST_INVALID"},
};

// Each row overwrites the manifest of the row before and goes through load, so file reading and
// parsing are tested together.
TEST_F(CatalogueTest, ReadingRules) {
  for (const auto& c : kReads) {
    write_manifest(c.bytes);
    auto loaded = catalogue().load();
    if (c.expected == "ok") {
      EXPECT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
    } else {
      // Asserted, not merely expected, because the next line reads an error that exists only when
      // the load failed.
      ASSERT_FALSE(loaded.ok()) << c.name;
      EXPECT_EQ(loaded.error(), c.expected) << c.name;
    }
  }
}

// Checks which value survives a repeat, where the table above checks only that the file loads. The
// unknown object still has "z" before "a" here: loading keeps the source order, and sorting
// happens on writing.
TEST_F(CatalogueTest, LastValueWinsInsideMapsAndUnknownKeys) {
  write_manifest(R"({"tags":{"a.md":["x"],"a.md":["y"]},"extra":1,"extra":{"z":1,"a":2}})");
  auto loaded = catalogue().load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->manifest.tags.at("a.md"), Names{"y"});
  EXPECT_EQ(json::compact(loaded->manifest.other.at("extra")).value(), R"({"z":1,"a":2})");
}

// Unknown keys follow the known ones, sorted at every depth, even in objects inside arrays, while
// array elements keep their places. 19.0 must not turn into 19, and the non-ASCII text is written
// unescaped.
TEST_F(CatalogueTest, UnknownKeysSurviveACommitSorted) {
  write_manifest(R"({"zz":{"y":[1,{"b":true,"a":null}],"x":"文"},"version":1,"aa":19.0,"tags":{}})");
  ASSERT_TRUE(catalogue().update([](Manifest& m) { m.notes.push_back("new idea"); }).ok());
  EXPECT_EQ(manifest_bytes(),
            "{\n  \"version\": 1,\n  \"order\": {},\n  \"trash\": {},\n  \"notes\": [\n    \"new idea\"\n  ],\n"
            "  \"tags\": {},\n  \"aa\": 19.0,\n  \"zz\": {\n    \"x\": \"文\",\n    \"y\": [\n      1,\n      {\n"
            "        \"a\": null,\n        \"b\": true\n      }\n    ]\n  }\n}\n");
}

TEST_F(CatalogueTest, ACommitNeverOverwritesAManifestItDidNotLoad) {
  ASSERT_TRUE(catalogue().update([](Manifest&) {}).ok());
  auto loaded = catalogue().load();
  ASSERT_TRUE(loaded.ok());
  const std::string other_writer = "{\"version\":1,\"notes\":[\"theirs\"]}\n";
  // Replaces the file between load and commit, so the loaded revision no longer matches the digest
  // of what is on disk. The commit must report the conflict and leave the other writer's bytes as
  // they are.
  write_manifest(other_writer);
  loaded->manifest.notes.push_back("mine");
  auto committed = catalogue().commit(loaded->manifest, loaded->revision);
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.error(), "CONFLICT");
  EXPECT_EQ(manifest_bytes(), other_writer);

  // A load that found nothing creates; a file that appeared since is kept.
  fs::remove(manifest());
  // With no file there is no revision, which tells commit to create and not to replace. The
  // manifest written on the next line then occupies the name, so the error is a taken name and not
  // CONFLICT.
  auto none = catalogue().load();
  write_manifest(other_writer);
  auto created = catalogue().commit(none->manifest, none->revision);
  ASSERT_FALSE(created.ok());
  EXPECT_TRUE(created.error().starts_with(files::kNameTaken)) << created.error();
  EXPECT_EQ(manifest_bytes(), other_writer);
}

TEST_F(CatalogueTest, LinksAndSpecialFilesAreRefused) {
  // A link to the folder or the file: refused even with nothing behind it.
  fs::create_directories(base_ / "elsewhere");
  // The link's target exists and is an ordinary folder, so the refusal is due to the link itself.
  // The later remove deletes only the link, which makes room for a real folder.
  fs::create_directory_symlink(base_ / "elsewhere", base_ / "root" / ".novel");
  EXPECT_EQ(catalogue().load().error(), "INVALID_PATH");
  EXPECT_EQ(catalogue().update([](Manifest&) {}).error(), "INVALID_PATH");
  fs::remove(base_ / "root" / ".novel");

  fs::create_directories(manifest().parent_path());
  // Nothing exists at the target. A check that followed the link would find no file and take this
  // for a fresh root, so the link itself has to be examined.
  fs::create_symlink(base_ / "elsewhere" / "m.json", manifest());
  EXPECT_EQ(catalogue().load().error(), "INVALID_PATH");
  fs::remove(manifest());

  // A FIFO must not block the reader (and with it the library) forever.
  ASSERT_EQ(::mkfifo(manifest().c_str(), 0644), 0);
  // No process has the FIFO open for writing, so a plain blocking open for reading would wait here
  // and hang the test run.
  auto fifo = catalogue().load();
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error(), "Invalid argument (os error 22)");
  fs::remove(manifest());

  fs::create_directory(manifest());
  EXPECT_EQ(catalogue().load().error(), "Is a directory (os error 21)");
}

TEST_F(CatalogueTest, DirectoryOrderFollowsEachCommit) {
  Manifest m;
  // "zeta.md" is listed twice. The first mention decides its position, 0, the repeat adds no row,
  // and "alpha.md" gets 1.
  m.order[""] = {"zeta.md", "alpha.md", "zeta.md"};
  m.order["part"] = {"b.md"};
  ASSERT_TRUE(catalogue().commit(m, std::nullopt).ok());
  EXPECT_EQ(rows("project.sqlite", "SELECT parent, name, position FROM directory_order ORDER BY parent, position"),
            (std::vector<std::string>{"|zeta.md|0", "|alpha.md|1", "part|b.md|0"}));

  // The second commit replaces an existing file and so needs the current revision. Its empty order
  // must clear the rows of both folders, not just leave them unmentioned.
  auto loaded = catalogue().load();
  ASSERT_TRUE(catalogue().commit(Manifest{}, loaded->revision).ok());
  EXPECT_TRUE(rows("project.sqlite", "SELECT * FROM directory_order").empty());
}

// A locked database is healthy, unlike the damaged ones further down, so project must report the
// error and not make the file again.
TEST_F(CatalogueTest, AFailedProjectionKeepsThePreviousRows) {
  Manifest m;
  m.order[""] = {"a.md"};
  ASSERT_TRUE(Catalogue::project(catalogue().cache(), m).ok());
  // Another connection holds a write lock: the rebuild fails after its wait.
  sqlite3* holder = nullptr;
  sqlite3_open((catalogue().cache() / "project.sqlite").c_str(), &holder);
  sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(holder, 0);
  Manifest other;
  other.order[""] = {"b.md"};
  auto result = Catalogue::project(catalogue().cache(), other);
  // The lock has to be released before rows() opens its own connection, which could not read the
  // table while the exclusive transaction lasted.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("locked"), std::string::npos) << result.error();
  EXPECT_EQ(rows("project.sqlite", "SELECT name FROM directory_order"), std::vector<std::string>{"a.md"});
}

TEST_F(CatalogueTest, AnalysisRowsAreReplacedPerPath) {
  // The heading is given as an array in the order from, line, level, title, and the unknown key is
  // ignored. The last check shows the same heading stored as an object with named fields.
  const auto metrics = read_metrics(json::Json::parse(
      R"({"headings":[[0,1,1,"第一章"]],"lines":3,"words":10,"characters":12,"unknown":true})"));
  ASSERT_TRUE(metrics.ok()) << metrics.error();
  ASSERT_TRUE(catalogue().cache_metrics("a.md", "rev1", *metrics).ok());
  // The same path with another revision must replace the first row, not add a second: one row is
  // left, with "rev2" and an empty heading list stored as "[]".
  ASSERT_TRUE(catalogue().cache_metrics("a.md", "rev2", Metrics{1, 2, 3, {}}).ok());
  EXPECT_EQ(rows("index.sqlite", "SELECT * FROM analysis"), std::vector<std::string>{"a.md|rev2|1|2|3|[]"});
  ASSERT_TRUE(catalogue().cache_metrics("b.md", "r", *metrics).ok());
  EXPECT_EQ(rows("index.sqlite", "SELECT headings FROM analysis WHERE path='b.md'"),
            std::vector<std::string>{R"([{"from":0,"line":1,"level":1,"title":"第一章"}])"});
}

// What a synced or damaged cache folder may hold instead of our databases.
struct ForeignCache {
  // The damage function gets the path of one database file and is called once for each of the two,
  // so it has to suit both.
  std::string_view name;
  std::function<void(const fs::path& file)> damage;
};

const ForeignCache kForeignCaches[] = {
    {"random bytes",
     [](const fs::path& file) { std::ofstream(file, std::ios::binary) << std::string(9000, '\x5a'); }},
    {"cut short",
     [](const fs::path& file) {
       // 200 rows of 2,000 characters make about 400,000 bytes. Cutting the file to a third keeps
       // its beginning, so it still looks like a database at first but lacks pages it refers to.
       as_another_program(file,
                          "CREATE TABLE filler(x); "
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200) "
                          "INSERT INTO filler SELECT printf('%.*c', 2000, 'x') FROM n;");
       fs::resize_file(file, fs::file_size(file) / 3);
     }},
    {"another version's tables",
     [](const fs::path& file) {
       // The table names are the right ones but the columns are not, so a check for the names
       // alone would accept this file.
       as_another_program(file,
                          "CREATE TABLE directory_order(folder TEXT, name TEXT);"
                          "CREATE TABLE analysis(file TEXT PRIMARY KEY, words INTEGER);");
     }},
    {"a trigger planted on a table of its own",
     [](const fs::path& file) {
       // The table is created from the real schema text, so its columns match exactly and only the
       // extra table and trigger differ. The file name decides which of the two tables that is.
       const bool index = file.filename() == "index.sqlite";
       const std::string table = index ? "analysis" : "directory_order";
       as_another_program(file, "CREATE TABLE seen(x); " +
                                    std::string(index ? cache_schema::kCreateAnalysis
                                                      : cache_schema::kCreateDirectoryOrder) +
                                    " CREATE TRIGGER planted AFTER INSERT ON " + table +
                                    " BEGIN INSERT INTO seen VALUES(1); END;");
     }},
};

TEST_F(CatalogueTest, CacheDatabasesThatCannotBeUsedAreMadeAgain) {
  Manifest m;
  m.order[""] = {"b.md", "a.md"};
  const fs::path cache = catalogue().cache();
  for (const ForeignCache& c : kForeignCaches) {
    // Starts each case from an empty folder, so nothing rebuilt for the previous case can make
    // this one pass.
    fs::remove_all(cache);
    fs::create_directories(cache);
    c.damage(cache / "project.sqlite");
    c.damage(cache / "index.sqlite");
    auto projected = Catalogue::project(cache, m);
    ASSERT_TRUE(projected.ok()) << c.name << ": " << projected.error();
    EXPECT_EQ(rows("project.sqlite", "SELECT name, position FROM directory_order ORDER BY position"),
              (std::vector<std::string>{"b.md|0", "a.md|1"}))
        << c.name;
    auto stored = catalogue().cache_metrics("a.md", "r", Metrics{1, 2, 3, {}});
    ASSERT_TRUE(stored.ok()) << c.name << ": " << stored.error();
    EXPECT_EQ(rows("index.sqlite", "SELECT * FROM analysis"), std::vector<std::string>{"a.md|r|1|2|3|[]"}) << c.name;
    // Correct rows alone would not prove a rebuild, because the planted trigger does not disturb
    // them. The schema must hold none of the foreign objects either.
    for (std::string_view database : {"project.sqlite", "index.sqlite"}) {
      EXPECT_EQ(rows(database, "SELECT name FROM sqlite_schema WHERE name IN ('seen','planted','filler')"),
                std::vector<std::string>{})
          << c.name << " in " << database;
    }
  }
}

// Each value breaks one rule: no headings, a heading without a title, a negative count, a heading
// level of 256, and an array at the top. Headings may be arrays, but the metrics themselves may
// not.
TEST(Metrics, RefusesIncompleteValues) {
  for (const char* bad : {R"({"words":1,"characters":1,"lines":1})",
                          R"({"words":1,"characters":1,"lines":1,"headings":[{"from":0,"line":1,"level":1}]})",
                          R"({"words":-1,"characters":1,"lines":1,"headings":[]})",
                          R"({"words":1,"characters":1,"lines":1,"headings":[[0,1,256,"t"]]})",
                          R"([1,2,3])"}) {
    EXPECT_FALSE(read_metrics(json::Json::parse(bad)).ok()) << bad;
  }
}

}  // namespace
}  // namespace velloma::outline_store
