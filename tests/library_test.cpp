/*
 * Exercises opening a library from a data folder and a managed folder, reading and writing its
 * settings, deriving root identifiers and turning items into paths. Each LibraryTest case works in
 * its own directory tree. Settings travel from workspace-v11.json through Library::open into
 * memory, where several tests edit them or the scopes directly before calling persist, resolve,
 * catalogue or grant. Some expected files are compared byte for byte, so the cases also pin the
 * format on disk.
 */
#include "library/library.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/files.hpp"
#include "base/temp.hpp"
#include "test_support.hpp"

namespace velloma::library {
namespace {

using test::contents;
using test::write;

namespace fs = std::filesystem;

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps runs side by side from sharing a tree, which matters because
    // TearDown removes all of it.
    base_ = fs::temp_directory_path() / ("velloma-library-" + temp::random_suffix(8));
    fs::create_directories(base_);
    // Only base_ exists after set-up. The data and managed folders stay missing so that a test can
    // tell whether opening created them.
    data_ = base_ / "data";
    managed_ = base_ / "Documents" / "Velloma" / "文稿箱";
  }
  void TearDown() override { fs::remove_all(base_); }

  // Builds the exact settings text expected: two-space indent, managed before external, no final
  // newline. Both arguments are pasted in unescaped, so `managed_list` must already be JSON and
  // the path must hold no character that JSON would escape.
  std::string settings_text(std::string_view managed_list, const fs::path& external) const {
    return "{\n  \"managed\": " + std::string(managed_list) + ",\n  \"external\": \"" + external.string() + "\"\n}";
  }

  fs::path base_, data_, managed_;
};

TEST_F(LibraryTest, FirstRunCreatesTheManagedFolderSettingsAndManifest) {
  auto library = Library::open(data_, managed_);
  ASSERT_TRUE(library.ok()) << library.error();
  EXPECT_TRUE(fs::is_directory(managed_));
  EXPECT_EQ(contents(data_ / "workspace-v11.json"), settings_text("[]", managed_)) << "ends at its closing brace";
  EXPECT_TRUE(fs::exists(managed_ / ".novel" / "manifest.json"));
  // The managed root's cache lies beside the folder, in its parent, and not inside it.
  EXPECT_EQ(library->cache, managed_.parent_path() / ".velloma");
  EXPECT_TRUE(fs::exists(library->cache / "project.sqlite")) << "the order cache is refreshed";
  EXPECT_TRUE(library->scopes.empty()) << "a managed folder without a bookmark needs no grant";

  // Opening again reads the same settings and keeps the manifest.
  const std::string manifest = contents(managed_ / ".novel" / "manifest.json");
  // The second argument only matters on a first run. Here the settings file exists, so its
  // external folder wins and "elsewhere" is ignored.
  auto again = Library::open(data_, base_ / "elsewhere");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->settings.external, managed_);
  EXPECT_EQ(contents(managed_ / ".novel" / "manifest.json"), manifest);
}

TEST_F(LibraryTest, AnExistingSettingsFileIsTrustedAsItIs) {
  // The managed folder is missing: opening neither creates it nor writes a
  // manifest (the root is listed offline later).
  write(data_ / "workspace-v11.json", settings_text("[]", managed_));
  auto library = Library::open(data_, base_ / "default");
  ASSERT_TRUE(library.ok()) << library.error();
  EXPECT_FALSE(fs::exists(managed_));
  EXPECT_FALSE(fs::exists(base_ / "default"));
}

struct SettingsCase {
  std::string_view name;
  std::string text;
  bool valid;
};

TEST_F(LibraryTest, InvalidSettingsAreReportedAndLeftAlone) {
  const std::string id = "0123456789abcdef0123";
  // Valid rows only go through read_settings. Invalid rows are also written to disk and opened, to
  // show that the refusal leaves the file's bytes as they were.
  const SettingsCase cases[] = {
      {"minimal", R"({"managed":[],"external":"/x/y"})", true},
      {"welcome null, unknown keys, peer absent",
       R"({"managed":[{"id":")" + id + R"(","path":"/a"}],"welcome_file":null,"other":1,"external":"/x/y"})", true},
      {"missing external", R"({"managed":[]})", false},
      {"missing managed", R"({"external":"/x/y"})", false},
      {"repeated key", R"({"managed":[],"external":"/x","external":"/y"})", false},
      {"trailing text", R"({"managed":[],"external":"/x/y"} x)", false},
      {"wrong type", R"({"managed":{},"external":"/x/y"})", false},
      {"mount without path", R"({"managed":[{"id":")" + id + R"("}],"external":"/x/y"})", false},
      {"identifier climbing out of the data folder", R"({"managed":[{"id":"../x","path":"/a"}],"external":"/x/y"})", false},
      {"identifier shadowing the managed root", R"({"managed":[{"id":"managed","path":"/a"}],"external":"/x/y"})", false},
      {"identifier in upper case", R"({"managed":[{"id":"0123456789ABCDEF0123","path":"/a"}],"external":"/x/y"})", false},
      {"identifier given twice",
       R"({"managed":[{"id":")" + id + R"(","path":"/a"},{"id":")" + id + R"(","path":"/b"}],"external":"/x/y"})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_settings(c.text).ok(), c.valid) << c.name;
    // Paths such as /x/y in the valid rows lie outside the test's tree, so those rows are not
    // opened.
    if (c.valid) continue;
    write(data_ / "workspace-v11.json", c.text);
    auto library = Library::open(data_, managed_);
    ASSERT_FALSE(library.ok()) << c.name;
    EXPECT_EQ(library.error(), "CONFIG_INVALID") << c.name;
    EXPECT_EQ(contents(data_ / "workspace-v11.json"), c.text) << c.name;
  }
}

TEST_F(LibraryTest, SettingsWriteBackWithoutWhatTheyDoNotHold) {
  auto settings = read_settings(
      R"({"other":true,"external":"/x/y","managed":[{"path":"/a","id":"0123456789abcdef0123"}],"welcome_file":null})");
  ASSERT_TRUE(settings.ok()) << settings.error();
  // The input has its keys in another order, an unknown key, a null welcome_file and a mount
  // without peer. The output uses the fixed key order, fills in peer as false and drops the other
  // two.
  EXPECT_EQ(*write_settings(*settings),
            "{\n  \"managed\": [\n    {\n      \"peer\": false,\n      \"id\": \"0123456789abcdef0123\",\n"
            "      \"path\": \"/a\"\n    }\n  ],\n  \"external\": \"/x/y\"\n}");
  // The byte 0xFF occurs in no UTF-8 text, so the path has no JSON form and writing must fail.
  settings->external = std::string("/bad\xFF");
  EXPECT_FALSE(write_settings(*settings).ok()) << "a path that is not UTF-8 cannot be written";
}

TEST_F(LibraryTest, PersistNeverOverwritesAnotherWritersSettings) {
  auto library = Library::open(data_, managed_);
  ASSERT_TRUE(library.ok());
  library->settings.welcome_file = "欢迎.md";
  ASSERT_TRUE(library->persist().ok());
  EXPECT_NE(contents(data_ / "workspace-v11.json").find("\"welcome_file\": \"欢迎.md\""), std::string::npos);
  ::chmod((data_ / "workspace-v11.json").c_str(), 0444);
  // The file now has mode 0444. Changing the settings in memory gives persist something new to
  // write, and it must refuse because of the mode.
  library->settings.welcome_file.reset();
  EXPECT_EQ(library->persist().error(), "READ_ONLY");
}

TEST_F(LibraryTest, RootIdentifiersStepAsideFromTakenOnes) {
  const fs::path folder = "/home/writer/书稿";
  const std::string first = root_identifier(folder, {});
  // An identifier is the first 20 characters of the digest of the folder's path.
  EXPECT_EQ(first, files::digest(folder.string()).substr(0, 20));
  const std::string second = root_identifier(folder, {Mount{false, first, "/other"}});
  // When that identifier is taken, the identifier itself is digested for the next try, not the
  // path again.
  EXPECT_EQ(second, files::digest(first).substr(0, 20));
  // The path gives `first`, found at the end of the list, and the next step gives `second`, which
  // stands before it. A search going on from the last match would miss `second` and return a
  // duplicate.
  EXPECT_EQ(root_identifier(folder, {Mount{false, second, "/b"}, Mount{false, first, "/a"}}),
            files::digest(second).substr(0, 20))
      << "the whole list is searched again after each step";
  // A byte that is not UTF-8 is replaced by U+FFFD, the bytes EF BF BD, before the digest is
  // taken.
  EXPECT_EQ(root_identifier(std::string("/bad\xFF"), {}), files::digest("/bad\xEF\xBF\xBD").substr(0, 20));
}

TEST_F(LibraryTest, ResolveKeepsEveryItemInsideItsRoot) {
  auto library = Library::open(data_, managed_);
  ASSERT_TRUE(library.ok());
  fs::create_directories(managed_ / "卷一");
  write(managed_ / "卷一" / "第一章.md", "text");
  fs::create_directories(base_ / "outside");
  write(base_ / "outside" / "secret.md", "secret");
  fs::create_directory_symlink(base_ / "outside", managed_ / "escape");
  // This link's target is inside the root, unlike that of `escape`. Both are refused, so a link is
  // rejected whatever it points to.
  fs::create_symlink(managed_ / "卷一" / "第一章.md", managed_ / "link.md");

  struct Case {
    std::string rel;
    std::string expected;  // "ok" or the error text
  };
  // An empty path names the root itself. Malformed or linked paths answer INVALID_PATH, while a
  // well-formed path to nothing answers the system's own error.
  const Case cases[] = {
      {"", "ok"},
      {"卷一", "ok"},
      {"卷一/第一章.md", "ok"},
      {"/卷一", "INVALID_PATH"},
      {"卷一/", "INVALID_PATH"},
      {"卷一//第一章.md", "INVALID_PATH"},
      {"..", "INVALID_PATH"},
      {".novel", "INVALID_PATH"},
      {"卷一\\第一章.md", "INVALID_PATH"},
      {"a:b", "INVALID_PATH"},
      {"a\tb", "INVALID_PATH"},
      {"escape/secret.md", "INVALID_PATH"},
      {"link.md", "INVALID_PATH"},
      {"missing.md", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto path = library->resolve(Item{"managed", c.rel});
    if (c.expected == "ok") {
      ASSERT_TRUE(path.ok()) << c.rel << ": " << path.error();
      // Joining an empty path would add a trailing separator and compare unequal to managed_, so
      // the root is compared on its own.
      EXPECT_EQ(*path, c.rel.empty() ? managed_ : managed_ / c.rel) << c.rel;
    } else {
      ASSERT_FALSE(path.ok()) << c.rel;
      EXPECT_EQ(path.error(), c.expected) << c.rel;
    }
  }
  EXPECT_EQ(library->resolve(Item{"0123456789abcdef0123", ""}).error(), "UNKNOWN_ROOT");
  // No entry in scopes means no grant is needed; an entry set to false means access was not
  // obtained, and both calls then refuse the root.
  library->scopes["managed"] = false;
  EXPECT_EQ(library->resolve(Item{"managed", ""}).error(), "ACCESS");
  EXPECT_EQ(library->catalogue("managed").error(), "ACCESS");
}

TEST_F(LibraryTest, CataloguesUseTheRootsCacheFolder) {
  auto library = Library::open(data_, managed_);
  ASSERT_TRUE(library.ok());
  const std::string id = "0123456789abcdef0123";
  // The mount is added in memory only and its folder does not exist. The catalogue is still handed
  // out.
  library->settings.managed.push_back(Mount{false, id, base_ / "added"});
  auto added = library->catalogue(id);
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(added->root(), base_ / "added");
  // The identifier becomes a folder name under the data folder, which is why settings with an
  // identifier such as "../x" must be refused.
  EXPECT_EQ(added->cache(), data_ / "indexes" / id);
  EXPECT_EQ(library->catalogue("managed")->cache(), managed_.parent_path() / ".velloma");
  EXPECT_EQ(library->grant(id), data_ / ("scope-" + id + ".bookmark"));
}

TEST(Item, ReadsObjectsAndPairs) {
  // In an object the key order is free and unknown keys are ignored; in a pair the root comes
  // first.
  EXPECT_EQ(*read_item(json::Json::parse(R"({"rel":"a.md","root":"managed","x":1})")), (Item{"managed", "a.md"}));
  EXPECT_EQ(*read_item(json::Json::parse(R"(["managed","a.md"])")), (Item{"managed", "a.md"}));
  for (const char* bad : {R"({"root":"managed"})", R"(["managed"])", R"({"root":1,"rel":""})", "null"}) {
    EXPECT_FALSE(read_item(json::Json::parse(bad)).ok()) << bad;
  }
  EXPECT_EQ(*json::compact(to_json(Item{"managed", "卷一"})), R"({"root":"managed","rel":"卷一"})");
}

}  // namespace
}  // namespace velloma::library
