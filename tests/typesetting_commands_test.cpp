/*
 * Checks reading and saving a manuscript's typesetting through the two command functions, over a
 * scripted shell and a scratch folder. Two guards protect a save: the revision, a digest of the
 * text the caller worked on, and the token of the entry the caller last saw. A stale revision
 * gives CONFLICT and a stale token TYPE_CONFLICT, so a caller has to pass on the token from its
 * latest read or save.
 */
#include "typeset/typesetting_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.hpp"
#include "interface/scripted_shell.hpp"
#include "test_support.hpp"

namespace velloma::typography {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::contents;
using test::write;

// Dereferences both results unchecked, so the literal must parse and read. Offsets are not held
// against any text here, which lets the tests build bands that a save has to refuse.
Styles bands(std::string_view json_text) { return *Styles::read(*json::parse(json_text)); }

class TypesettingTest : public ::testing::Test {
 protected:
  Result<Saved> read(std::string_view rel, std::string_view revision) {
    return read_typesetting(state_, shell_, library::Item{"managed", std::string(rel)}, revision);
  }
  Result<std::optional<std::string>> save(std::string_view rel, std::string_view revision,
                                          const std::optional<std::string>& token, const Styles& styles) {
    return save_typesetting(state_, shell_, library::Item{"managed", std::string(rel)}, revision, token, styles);
  }
  fs::path managed() const { return scratch_ / "Documents" / "Velloma" / "文稿箱"; }
  std::string manifest() const { return contents(managed() / ".novel" / "manifest.json"); }

  // Must stay above shell_, which takes its paths from it: members are built in the order they are
  // declared and destroyed in reverse.
  test::ScratchDir scratch_{"typesetting"};
  ScriptedShell shell_{scratch_ / "data", scratch_ / "Documents", Json::array(), nullptr};
  ipc::Reredi state_;
};

TEST_F(TypesettingTest, ADocumentWithoutAnEntry) {
  write(managed() / "a.md", "第一章\r\n正文");
  // The revision covers the bytes on disk with their CR LF, while the bands below count the text
  // with LF alone.
  const std::string revision = files::digest("第一章\r\n正文");
  auto saved = read("a.md", revision);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*json::compact(saved->to_json()), R"({"styles":{},"token":null,"titleLine":false})");

  const std::string before = manifest();
  auto stored = save("a.md", revision, std::nullopt, Styles{});
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_FALSE(*stored) << "no entry is added for empty bands";
  EXPECT_EQ(manifest(), before);

  // Bands are checked against the LF text: "第一章\n正文" is 6 units.
  auto fits = save("a.md", revision, std::nullopt, bands(R"({"size":[[0,6,20]]})"));
  ASSERT_TRUE(fits.ok()) << fits.error();
  ASSERT_TRUE(*fits);
  EXPECT_EQ(save("a.md", revision, *fits, bands(R"({"size":[[0,7,20]]})")).error(), "INVALID_TYPE_RANGE");
  EXPECT_EQ(read("a.md", revision)->token, *fits) << "a refused save leaves the entry";
}

TEST_F(TypesettingTest, ANewManuscriptKeepsItsTitleLine) {
  auto library = library::Library::open(scratch_ / "data", managed());
  ASSERT_TRUE(library.ok());
  auto item = library->create_manuscript(library::Item{"managed", ""}, "第一章");
  ASSERT_TRUE(item.ok()) << item.error();
  const std::string empty = files::digest("");

  auto saved = read(item->rel, empty);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(saved->title_line);
  ASSERT_TRUE(saved->token);
  // The page saved the text first; the typesetting follows under its revision.
  write(managed() / item->rel, "第一章\n");
  const std::string revision = files::digest("第一章\n");
  auto again = save(item->rel, revision, saved->token, Styles{});
  ASSERT_TRUE(again.ok()) << again.error();
  ASSERT_TRUE(*again) << "an entry with a title line stays even without bands";
  // Only the revision inside the entry changed, yet the token covers the whole entry, so the
  // earlier one is spent.
  EXPECT_NE(**again, *saved->token);
  EXPECT_TRUE(read(item->rel, revision)->title_line);
  EXPECT_EQ(save(item->rel, revision, saved->token, Styles{}).error(), "TYPE_CONFLICT") << "the same token twice";
}

TEST_F(TypesettingTest, StaleEntriesShowTheirTokenButNotTheirBands) {
  write(managed() / "a.md", "old");
  auto first = save("a.md", files::digest("old"), std::nullopt, bands(R"({"size":[[0,3,20]]})"));
  ASSERT_TRUE(first.ok()) << first.error();
  write(managed() / "a.md", "newer text");
  const std::string revision = files::digest("newer text");
  // The read still gives the stale entry's token because the save below needs it: with null, a
  // save over an existing entry is refused as TYPE_CONFLICT.
  auto stale = read("a.md", revision);
  EXPECT_TRUE(stale->styles.lists.empty());
  EXPECT_EQ(stale->token, *first);
  auto replaced = save("a.md", revision, stale->token, bands(R"({"leading":[[0,5,2]]})"));
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(read("a.md", revision)->styles, bands(R"({"leading":[[0,5,2]]})"));
}

TEST_F(TypesettingTest, FailuresComeInTheirOrder) {
  write(managed() / "a.md", "text");
  const std::string revision = files::digest("text");
  // The text has 4 units, so a band to 99 is always out of range. Passing it along with other
  // faults shows which check comes first: the revision, then write access, then the bands, and
  // last the token.
  const Styles invalid = bands(R"({"size":[[0,99,20]]})");
  EXPECT_EQ(save("a.md", files::digest("other"), std::nullopt, invalid).error(), "CONFLICT");
  ::chmod((managed() / "a.md").c_str(), 0444);
  EXPECT_EQ(save("a.md", revision, std::nullopt, invalid).error(), "READ_ONLY") << "before the bands are checked";
  ::chmod((managed() / "a.md").c_str(), 0644);
  EXPECT_EQ(save("a.md", revision, std::string("token"), invalid).error(), "INVALID_TYPE_RANGE");
  EXPECT_EQ(save("a.md", revision, std::string("token"), Styles{}).error(), "TYPE_CONFLICT")
      << "a token while no entry exists";
  // Differs from Styles{}, which stores nothing where no entry exists: here the size key is
  // present, and a key counts even with no bands under it.
  auto kept = save("a.md", revision, std::nullopt, bands(R"({"size":[]})"));
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(*kept) << "a key with an empty list is stored";
  EXPECT_EQ(save("a.md", revision, std::nullopt, Styles{}).error(), "TYPE_CONFLICT") << "null while an entry exists";
}

}  // namespace
}  // namespace velloma::typography
