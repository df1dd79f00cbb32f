#include "trash.hpp"

#include <gtest/gtest.h>

#include "files.hpp"
#include "library_fixture.hpp"

namespace velloma::library {
namespace {

namespace fs = std::filesystem;
using outline_store::Manifest;
using testing::LibraryFixture;

typography::Stored entry(char revision) { return typography::Stored{std::string(64, revision), {}, false}; }

class TrashTest : public LibraryFixture {
 protected:
  void TearDown() override {
    files::set_seam(nullptr);
    LibraryFixture::TearDown();
  }
  fs::path bin() const { return managed_ / ".novel" / "trash"; }
};

TEST_F(TrashTest, EachTrashedEntryGetsAFreeKeyAndARecord) {
  write(managed_ / "a.md", "first");
  ASSERT_TRUE(library().trash({"managed", "a.md"}).ok());
  write(managed_ / "a.md", "second");
  ASSERT_TRUE(library().trash({"managed", "a.md"}).ok());
  EXPECT_EQ(contents(bin() / "a.md"), "first");
  EXPECT_EQ(contents(bin() / "a 2.md"), "second");
  const Manifest m = manifest();
  EXPECT_EQ(m.trash, (std::map<std::string, std::string>{{"a 2.md", "a.md"}, {"a.md", "a.md"}}));
  EXPECT_EQ(m.trash_generation, 2u);
  EXPECT_EQ(m.trash_metadata.at("a 2.md"), outline_store::TrashedMetadata{}) << "no data, not listed";
  EXPECT_TRUE(library().snapshot()->roots[0].nodes.empty()) << "the trash is never listed";
}

TEST_F(TrashTest, AFolderTakesTheDataBelowItButNotASiblingsWithTheSamePrefix) {
  write(managed_ / "Part 1" / "sub" / "x.md");
  write(managed_ / "Part 10" / "y.md");
  edit_manifest([](Manifest& m) {
    m.order = {{"", {"a.md", "Part 10", "Part 1", "Part 1"}}, {"Part 1/sub", {"x.md"}}};
    m.typography = {{"Part 1/sub/x.md", entry('1')}, {"Part 10/y.md", entry('2')}};
    m.tags = {{"Part 1", {"draft"}}, {"Part 10", {"old"}}};
    m.notes = {"idea"};
  });
  ASSERT_TRUE(library().trash({"managed", "Part 1"}).ok());
  const Manifest m = manifest();
  const auto& record = m.trash_metadata.at("Part 1");
  EXPECT_EQ(record.typography, (typography::TypesettingMap{{"/sub/x.md", entry('1')}}));
  EXPECT_EQ(record.tags, (std::map<std::string, outline_store::Names>{{"", {"draft"}}}));
  EXPECT_EQ(record.order, (std::map<std::string, outline_store::Names>{{"/sub", {"x.md"}}}));
  EXPECT_EQ(record.position, 2u) << "the first place it held";
  EXPECT_EQ(m.order, (OrderMap{{"", {"a.md", "Part 10"}}}));
  EXPECT_EQ(m.typography, (typography::TypesettingMap{{"Part 10/y.md", entry('2')}}));
  EXPECT_EQ(m.tags, (std::map<std::string, outline_store::Names>{{"Part 10", {"old"}}}));
  EXPECT_EQ(m.notes, (std::vector<std::string>{"idea"}));
  EXPECT_TRUE(fs::exists(bin() / "Part 1" / "sub" / "x.md"));
}

TEST_F(TrashTest, RefusalsAndAFailedCommitLeaveTheEntryInPlace) {
  write(managed_ / "a.md", "text");
  EXPECT_EQ(library().trash({"managed", ""}).error(), "ROOT_OPERATION");

  // Another writer changes the manifest between its load and the commit.
  files::Seam seam;
  seam.before_exchange = [&] { write(managed_ / ".novel" / "manifest.json", "{\"version\": 1}\n"); };
  files::set_seam(&seam);
  EXPECT_EQ(library().trash({"managed", "a.md"}).error(), "CONFLICT");
  files::set_seam(nullptr);
  EXPECT_EQ(contents(managed_ / "a.md"), "text");
  EXPECT_TRUE(fs::is_empty(bin()));

  fs::remove(bin());
  fs::create_directories(base_ / "elsewhere");
  fs::create_directory_symlink(base_ / "elsewhere", bin());
  EXPECT_EQ(library().trash({"managed", "a.md"}).error(), "INVALID_PATH");
  EXPECT_EQ(contents(managed_ / "a.md"), "text");
  EXPECT_TRUE(fs::is_empty(base_ / "elsewhere"));
}

}  // namespace
}  // namespace velloma::library
