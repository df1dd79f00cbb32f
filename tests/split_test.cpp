/*
 * Tests split, which cuts a manuscript at the starts given in a plan and writes each part to its
 * own file in numbered volume folders, and the readers that turn JSON into such plans. The caller
 * passes the digest of the bytes it planned for, and a digest that no longer matches gives
 * CONFLICT. Manuscripts are kept outside the destination folder, so an empty destination proves
 * that a failed split left nothing there.
 */
#include "library/split.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/temp.hpp"
#include "test_support.hpp"

namespace velloma::files {
namespace {

using test::contents;
using test::write;

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;

class SplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velloma-split-test-" + temp::random_suffix(8));
    fs::create_directories(dir_ / "dest");
  }
  void TearDown() override {
    // The seam a test installs is a local of that test, so the pointer is cleared here, even when
    // an ASSERT has ended the body early.
    set_split_seam(nullptr);
    fs::remove_all(dir_);
  }

  fs::path manuscript(const std::string& name, std::string_view bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Every entry below `root`: folders as "/", files with their bytes.
  static Tree tree(const fs::path& root) {
    Tree out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      out[fs::relative(e.path(), root).string()] = e.is_directory() ? "/" : contents(e.path());
    }
    return out;
  }
  fs::path dest() const { return dir_ / "dest"; }

  fs::path dir_;
};

TEST_F(SplitTest, ChaptersHoldTheirStoredBytesExactly) {
  // The page counts this text without the mark and with LF breaks:
  // "序\n" is 2 units, "# 第一章\n正文一\n" 10 more.
  const std::string stored = "\xEF\xBB\xBF序\r\n# 第一章\r\n正文一\r\n# 第二章\r\n正文二😀\r\n";
  const auto path = manuscript("长篇.md", stored);
  // A part gives start, title, volume name and volume number, and runs to the next start or the
  // end of the text. Start 2 falls at byte 8: 3 for the mark, 3 for 序 and 2 for CRLF. The cut is
  // made in the stored bytes, so the mark and the CRLF breaks survive.
  const std::vector<Part> plan = {{0, "序", "", 0}, {2, "第一章", "卷一", 1}, {12, "第二章", "卷一", 1}};

  auto made = split(path, digest(stored), plan, dest());
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, dest() / "长篇-分章");
  EXPECT_EQ(tree(*made), (Tree{
                             {"000 卷前", "/"},
                             {"000 卷前/0001 序.md", "\xEF\xBB\xBF序\r\n"},
                             {"001 卷一", "/"},
                             {"001 卷一/0002 第一章.md", "# 第一章\r\n正文一\r\n"},
                             {"001 卷一/0003 第二章.md", "# 第二章\r\n正文二😀\r\n"},
                         }));
  EXPECT_EQ(contents(path), stored) << "the manuscript is never changed";

  // The result is an ordinary folder of the writer's, not a private one.
  const auto probe = dir_ / "probe";
  fs::create_directory(probe);
  struct stat made_st{}, probe_st{};
  ::stat(made->c_str(), &made_st);
  ::stat(probe.c_str(), &probe_st);
  // The expected mode depends on the umask of the process, so it is read from a folder made the
  // plain way instead of being written as a number.
  EXPECT_EQ(made_st.st_mode & 0777, probe_st.st_mode & 0777);
}

TEST_F(SplitTest, NamesOfVolumesAndChapters) {
  const std::string stored = "abcdef";
  const auto path = manuscript("draft.v2.txt", stored);
  // Files are numbered by their place in the whole plan, folders by group, padded to three digits.
  // Number and name together make a folder, so group 1 with three names gives three. Slash and
  // colon become spaces, and an empty title or one of dots only becomes 无题. The last start, 6,
  // equals the length of the text, which is allowed and gives an empty file.
  const std::vector<Part> plan = {
      {0, "a/b:c", "ignored for volume 0", 0},
      {1, "", "卷一", 1},
      {2, "二", "卷:一", 1},
      {3, "三", "同号异名", 1},
      {4, "...", "千", 1000},
      {6, "末尾", "千", 1000},
  };
  auto made = split(path, digest(stored), plan, dest());
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(made->filename(), "draft.v2-分章") << "only the last extension is dropped";
  EXPECT_EQ(tree(*made), (Tree{
                             {"000 卷前", "/"},
                             {"000 卷前/0001 a b c.md", "a"},
                             {"001 卷一", "/"},
                             {"001 卷一/0002 无题.md", "b"},
                             {"001 卷 一", "/"},
                             {"001 卷 一/0003 二.md", "c"},
                             {"001 同号异名", "/"},
                             {"001 同号异名/0004 三.md", "d"},
                             {"1000 千", "/"},
                             {"1000 千/0005 无题.md", "ef"},
                             {"1000 千/0006 末尾.md", ""},
                         }));
}

TEST_F(SplitTest, ResultFolderTakesTheNextFreeNumber) {
  const std::string stored = "一\n二\n";
  const auto path = manuscript("长篇.md", stored);
  const std::vector<Part> plan = {{0, "一", "", 0}, {2, "二", "", 0}};

  auto first = split(path, digest(stored), plan, dest());
  auto second = split(path, digest(stored), plan, dest());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->filename(), "长篇-分章");
  EXPECT_EQ(second->filename(), "长篇-分章 2");
  EXPECT_EQ(tree(*first), tree(*second));

  // Anything at a name makes it taken, a dangling link included.
  fs::create_symlink(dir_ / "nowhere", dest() / "长篇-分章 3");
  // A check that follows links would report 长篇-分章 3 as missing, since its target does not exist.
  // Getting number 4 shows that the link itself counts.
  auto third = split(path, digest(stored), plan, dest());
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(third->filename(), "长篇-分章 4");

  const auto odd = manuscript("\xFF\xFE.md", stored);
  auto unnamed = split(odd, digest(stored), plan, dest());
  ASSERT_TRUE(unnamed.ok()) << unnamed.error();
  EXPECT_EQ(unnamed->filename(), "作品-分章") << "a stem that is not UTF-8";
}

TEST_F(SplitTest, RefusalsLeaveNothingBehind) {
  const std::string stored = "x😀yz";
  const auto path = manuscript("a.md", stored);
  const std::string revision = digest(stored);
  struct Case {
    std::string_view why;
    std::vector<Part> plan;
    std::string expected_revision;
    std::string_view error;
  };
  // In x😀yz the emoji takes two UTF-16 units: x is at 0, the pair at 1 and 2, y at 3, z at 4, and
  // the text ends at 5. Start 6 is therefore past the end, and start 2 would cut the pair in half.
  const Case cases[] = {
      {"empty plan", {}, revision, "拆分计划已失效，请重新预览"},
      {"first part not at 0", {{1, "a", "", 0}}, revision, "拆分计划已失效，请重新预览"},
      {"a repeated start", {{0, "a", "", 0}, {2, "b", "", 0}, {2, "c", "", 0}}, revision,
       "拆分计划已失效，请重新预览"},
      {"descending starts", {{0, "a", "", 0}, {3, "b", "", 0}, {1, "c", "", 0}}, revision,
       "拆分计划已失效，请重新预览"},
      {"a stale revision", {{0, "a", "", 0}}, digest("older"), "CONFLICT"},
      {"past the end", {{0, "a", "", 0}, {6, "b", "", 0}}, revision, "编辑位置超过文稿末尾"},
      {"inside a surrogate pair", {{0, "a", "", 0}, {2, "b", "", 0}}, revision, "编辑位置位于无效的字符边界"},
  };
  for (const auto& c : cases) {
    auto made = split(path, c.expected_revision, c.plan, dest());
    ASSERT_FALSE(made.ok()) << c.why;
    EXPECT_EQ(made.error(), c.error) << c.why;
    EXPECT_TRUE(fs::is_empty(dest())) << c.why;
  }
  EXPECT_EQ(split(dir_ / "missing.md", revision, {{0, "a", "", 0}}, dest()).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(split(path, revision, {{0, "a", "", 0}}, dir_ / "no such folder").error(),
            "No such file or directory (os error 2)");
}

TEST_F(SplitTest, AManuscriptChangedDuringTheSplitIsAConflict) {
  const std::string stored = "一\n二\n";
  const auto path = manuscript("长篇.md", stored);
  SplitSeam seam;
  std::vector<std::string> staged;
  // The hook runs once the chapters are written but before split returns its result. It lists what
  // the destination holds at that moment, then replaces the manuscript, so the digest no longer
  // matches and the written chapters must be thrown away.
  seam.chapters_written = [&] {
    for (const auto& e : fs::directory_iterator(dest())) staged.push_back(e.path().filename().string());
    std::ofstream(path, std::ios::binary) << "另一个程序写的";
  };
  set_split_seam(&seam);

  auto made = split(path, digest(stored), {{0, "一", "", 0}, {2, "二", "", 0}}, dest());
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "CONFLICT");
  EXPECT_TRUE(fs::is_empty(dest())) << "no folder is left behind";
  EXPECT_EQ(contents(path), "另一个程序写的");

  // While it ran, the work sat in one hidden folder with four random
  // characters after its prefix.
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_TRUE(staged[0].starts_with(".velloma-split-")) << staged[0];
  EXPECT_EQ(staged[0].size(), std::string(".velloma-split-").size() + 4);
}

TEST(SplitPart, ReadsObjectsAndArrays) {
  // The object form finds its fields by key and passes over an extra one such as kind. The array
  // form is fixed as start, title, volume, group, and takes exactly four elements.
  auto object = read_part(*json::parse(R"({"kind":"chapter","group":2,"volume":"卷二","title":"第三章","from":40})"));
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(*object, (Part{40, "第三章", "卷二", 2}));
  auto array = read_part(*json::parse(R"([0,"序","",0])"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, (Part{0, "序", "", 0}));
  // A list may mix both forms. This group is the largest 64-bit unsigned value, which neither a
  // double nor a signed 64-bit integer can hold exactly, so reading it through one of those would
  // fail here.
  auto list = read_parts(*json::parse(R"([[0,"a","",0],{"from":3,"title":"b","volume":"v","group":18446744073709551615}])"));
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->back().group, 18446744073709551615u);

  for (const char* bad : {
           R"({"from":0,"title":"a","volume":""})",
           R"({"from":-1,"title":"a","volume":"","group":0})",
           R"({"from":0,"title":1,"volume":"","group":0})",
           R"({"from":0,"title":"a","volume":"","group":1.5})",
           R"([0,"a",""])",
           R"([0,"a","",0,"extra"])",
           R"("part")",
       }) {
    EXPECT_FALSE(read_part(*json::parse(bad)).ok()) << bad;
  }
  EXPECT_FALSE(read_parts(*json::parse(R"({"from":0})")).ok());
  EXPECT_FALSE(json::parse(R"({"from":0,"from":0,"title":"a","volume":"","group":0})").ok()) << "a key given twice";
}

}  // namespace
}  // namespace velloma::files
