/*
 * Exercises the preview of trashed files and folders and the reply that describes a library's
 * materials. Files are written to the managed folder and trashed through the mutate command; the
 * key found in the manifest then goes to trash_preview with a byte offset. The materials tests set
 * a reply against the manifest on disk, since the two differ on purpose.
 */
#include "commands/materials.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "command_fixture.hpp"
#include "test_support.hpp"

namespace velloma::ipc {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::contents;
using test::write;

class MaterialsTest : public testing::CommandFixture {
 protected:
  MaterialsTest() : CommandFixture("materials") {}

  // Replaces the whole manifest file without going through a command. Start from manifest() when
  // entries already there must be kept.
  void set_manifest(const outline_store::Manifest& m) {
    write(managed_ / ".novel" / "manifest.json", *outline_store::write_pretty(m));
  }
  // Trashes the entry at `rel` and answers its trash key.
  std::string trashed(const std::string& rel) {
    auto reply = call("mutate", R"({"op":{"kind":"trash","at":["managed",")" + rel + R"("]}})");
    EXPECT_EQ(reply.kind, Reply::Kind::json) << reply.body;
    // The trash map leads from key to former path. The first match is returned, so a path trashed
    // twice would be ambiguous.
    for (const auto& [key, was] : manifest().trash) {
      if (was == rel) return key;
    }
    return "";
  }
  Reply preview(const std::string& key, std::uint64_t offset) {
    return call("trash_preview", R"({"root":"managed","key":")" + key + R"(","offset":)" + std::to_string(offset) + "}");
  }
};

const std::string kEuro = "\xE2\x82\xAC";  // one three-byte character

struct PieceCase {
  std::string_view name;
  std::string file;
  std::uint64_t offset;
  std::string text;  // "!" + error text for a refusal
  std::optional<std::uint64_t> next;
};

// A piece holds at most 16384 bytes, so 40000 bytes split into 16384, 16384 and 7232. With 16383
// letters before the euro sign only its first byte would fit, so the piece ends at 16383 and the
// next one starts there. If the file itself ends inside a character, no later piece could complete
// it, and the preview is refused even when the piece is exactly full.
const PieceCase kPieces[] = {
    {"ASCII, first piece", std::string(40000, 'a'), 0, std::string(16384, 'a'), 16384},
    {"ASCII, second piece", std::string(40000, 'a'), 16384, std::string(16384, 'a'), 32768},
    {"ASCII, last piece", std::string(40000, 'a'), 32768, std::string(7232, 'a'), std::nullopt},
    {"a character across the boundary stays whole", std::string(16383, 'a') + kEuro + "bcd", 0,
     std::string(16383, 'a'), 16383},
    {"the next piece begins with it", std::string(16383, 'a') + kEuro + "bcd", 16383, kEuro + "bcd", std::nullopt},
    {"an incomplete character at the end of the file", "abc\xE2\x82", 0, "!INVALID_UTF8", std::nullopt},
    {"an incomplete character at the end of a full piece", std::string(16382, 'a') + "\xE2\x82", 0,
     "!INVALID_UTF8", std::nullopt},
    {"an offset inside a character", "a" + kEuro, 2, "!INVALID_UTF8", std::nullopt},
    {"a byte that is never UTF-8", "ab\xFF", 0, "!INVALID_UTF8", std::nullopt},
    {"an offset equal to the size", "abc", 3, "", std::nullopt},
    {"an offset beyond the size", "abc", 4, "!INVALID_PATH", std::nullopt},
    {"a byte-order mark is kept", "\xEF\xBB\xBFtext", 0, "\xEF\xBB\xBFtext", std::nullopt},
    {"an empty file", "", 0, "", std::nullopt},
};

TEST_F(MaterialsTest, APreviewPieceNeverCutsOrHoldsABrokenCharacter) {
  int n = 0;
  for (const auto& c : kPieces) {
    SCOPED_TRACE(c.name);
    const std::string rel = "t" + std::to_string(++n) + ".md";  // one trash key each
    write(managed_ / rel, c.file);
    const auto key = trashed(rel);
    auto reply = preview(key, c.offset);
    if (c.text.starts_with('!')) {
      EXPECT_EQ(reply.kind, Reply::Kind::error);
      EXPECT_EQ(reply.body, c.text.substr(1));
      continue;
    }
    ASSERT_EQ(reply.kind, Reply::Kind::json) << reply.body;
    const Json piece = *json::parse(reply.body);
    const std::string text = piece["text"];
    // Size and equality are checked apart, so that a failure does not print two strings of up to
    // 16 KB.
    EXPECT_EQ(text.size(), c.text.size());
    EXPECT_TRUE(text == c.text) << "the text differs";
    EXPECT_EQ(piece["next"], c.next ? Json(*c.next) : Json(nullptr));
    EXPECT_EQ(piece["folder"], false);
  }
}

TEST_F(MaterialsTest, AFolderPreviewListsItsVisibleEntriesInByteOrder) {
  write(managed_ / "d" / "b.md", "");
  write(managed_ / "d" / "a.md", "");
  write(managed_ / "d" / ".hidden", "");
  fs::create_directories(managed_ / "d" / "sub");
  // Neither this link nor the hidden file may appear in the listing.
  fs::create_symlink(managed_ / "d" / "a.md", managed_ / "d" / "c");
  const auto key = trashed("d");
  // The offset has no effect on a folder: even 99, beyond the end of the listing, answers all of
  // it with next set to null.
  auto reply = preview(key, 99);
  ASSERT_EQ(reply.kind, Reply::Kind::json) << reply.body;
  EXPECT_EQ(reply.body, R"({"text":"a.md\nb.md\nsub","next":null,"folder":true})");
}

TEST_F(MaterialsTest, APreviewNeedsAKeyTheManifestLists) {
  write(managed_ / "a.md", "a");
  trashed("a.md");
  // This file does lie in the trash folder, but the manifest has no key for it, and the manifest
  // decides.
  write(managed_ / ".novel" / "trash" / "byhand.md", "x");
  EXPECT_EQ(preview("byhand.md", 0).body, "INVALID_TRASH_ENTRY");
  EXPECT_EQ(preview("../a.md", 0).body, "INVALID_TRASH_ENTRY");
  EXPECT_EQ(preview(".purge-x", 0).body, "INVALID_TRASH_ENTRY");
}

TEST_F(MaterialsTest, WithoutAManifestFileTheDefaultsAndNoRevision) {
  materials();  // opens the library, which may write the manifest
  fs::remove(managed_ / ".novel" / "manifest.json");
  EXPECT_EQ(materials(), Json::parse(R"({"version":1,"order":{},"trash":{},"notes":[],"tags":{},"revision":null})"));
}

TEST_F(MaterialsTest, TheReplyLeavesOutTypesettingAndDeadTagsButTheFileKeepsThem) {
  write(managed_ / "a.md", "a");
  write(managed_ / "b.md", "b");
  write(managed_ / "gone.md", "g");
  auto m = manifest();
  const typography::Stored entry{std::string(64, '1'), {}, false};
  m.typography = {{"a.md", entry}, {"b.md", entry}};
  // Only b.md's tags may appear in the reply: gone.md is deleted below and ../x.md leads out of
  // the root.
  m.tags = {{"b.md", {"keep"}}, {"gone.md", {"old"}}, {"../x.md", {"out"}}};
  // A member the library does not know is kept and passed on in the reply.
  m.other = {{"later", Json::parse(R"({"z":1})")}};
  set_manifest(m);
  // Trashing comes after set_manifest, so that a.md's typesetting entry moves into the trash
  // record. The other way round, the older copy in `m` would overwrite that record.
  trashed("a.md");
  // Deleted directly, not through a command, so the manifest still holds its tags.
  fs::remove(managed_ / "gone.md");

  const Json read = materials();
  std::vector<std::string> keys;
  for (const auto& member : read.items()) keys.push_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "order", "trash", "trashGeneration", "trashMetadata", "notes",
                                            "tags", "later", "revision"}));
  for (const auto& [key, metadata] : read["trashMetadata"].items()) {
    EXPECT_FALSE(metadata.contains("typography")) << key;
  }
  EXPECT_EQ(read["tags"], Json::parse(R"({"b.md":["keep"]})"));
  EXPECT_EQ(read["revision"].get<std::string>().size(), 64u);

  const auto on_disk = manifest();
  EXPECT_EQ(on_disk.typography.count("b.md"), 1u);
  EXPECT_EQ(on_disk.tags.count("gone.md"), 1u);
  // Within a trash record, the key "" stands for the trashed entry itself.
  EXPECT_EQ(on_disk.trash_metadata.begin()->second.typography.count(""), 1u);
}

}  // namespace
}  // namespace velloma::ipc
