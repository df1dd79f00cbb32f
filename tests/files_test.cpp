/*
 * Exercises saving, reading, creating and naming manuscripts against real files in scratch
 * folders. The fixture plants files with known bytes and modes, the tests call the functions on
 * them, and the results are compared with disk contents, permission bits and leftover ".tmp"
 * names. A Seam handed to set_seam lets a test act in the middle of a save; it is a pointer to a
 * local object, so it must be cleared before that object's storage is used again. The temp tests
 * replace the random source under the same constraint, and the later tables check pure text
 * functions.
 */
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <variant>

#include "base/temp.hpp"
#include "test_support.hpp"

namespace velloma::files {
namespace {

using test::contents;
using test::write;

namespace fs = std::filesystem;

// Each test gets its own randomly named folder, so parallel runs do not meet, and a ".tmp" name
// found there can only come from the code under test.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velloma-files-" + temp::random_suffix(8));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Some tests end with their seam still set, and that Seam lived on their stack. Clearing it
    // here keeps the next test from reaching a dead object.
    set_seam(nullptr);
    fs::remove_all(dir_);
  }

  fs::path put(const std::string& name, std::string_view bytes, fs::perms mode = fs::perms(0644)) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    // The mode is set after the bytes are written: the umask could cut down a mode given at
    // creation, and a 0444 file could not be opened for the write.
    fs::permissions(path, mode);
    return path;
  }
  std::vector<std::string> temporaries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().starts_with(".tmp")) names.push_back(e.path().filename().string());
    }
    return names;
  }
  static unsigned mode_of(const fs::path& path) {
    // lstat describes a link itself rather than its target, and the mask below drops the file-type
    // bits so that the result compares with octal modes such as 0640.
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  fs::path dir_;
};

// One save of "new" over a file that held "old" when the caller read it, with
// another writer playing at the seams.
struct SwapCase {
  std::string_view name;
  // A null function means that nobody else writes at that point.
  std::function<void(const fs::path& target)> before_exchange;
  std::function<void(const fs::path& target)> after_exchange;
  bool exchange_unsupported;
  std::string expected_error;  // empty: the save succeeds; "RECOVERY": CONFLICT_RECOVERY
  std::string expected_target;
  std::optional<std::string> kept;  // bytes of the .tmp file left behind
};

// Truncates and rewrites the file in place, as a foreign program might, so its permission bits
// stay as they were.
void overwrite(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// In the third row "foreign 1" lands before the exchange and is swapped out of the target, then
// "foreign 2" replaces what was swapped in. Putting the first back would destroy the second, so
// the target keeps "foreign 2" and the first survives in a temporary file.
const SwapCase kSwaps[] = {
    {"no race", nullptr, nullptr, false, "", "new", std::nullopt},
    {"a foreign write before the exchange is put back",
     [](const fs::path& t) { overwrite(t, "foreign"); }, nullptr, false, "CONFLICT", "foreign", std::nullopt},
    {"a second foreign write keeps the first beside the target",
     [](const fs::path& t) { overwrite(t, "foreign 1"); }, [](const fs::path& t) { overwrite(t, "foreign 2"); },
     false, "RECOVERY", "foreign 2", "foreign 1"},
    {"no exchange: verified plain rename", nullptr, nullptr, true, "", "new", std::nullopt},
    {"no exchange: a foreign write is caught by the second check",
     [](const fs::path& t) { overwrite(t, "foreign"); }, nullptr, true, "CONFLICT", "foreign", std::nullopt},
};

TEST_F(FilesTest, CompareAndSwapAgainstAnotherWriter) {
  for (const auto& c : kSwaps) {
    SCOPED_TRACE(c.name);
    // 0640 differs from put()'s default of 0644 and from the 0600 of a fresh temporary file, so
    // the mode check below passes only if the bits were carried over.
    const auto target = put("chapter.md", "old", fs::perms(0640));
    Seam seam;
    // The hook is set only for a real writer: a lambda around an empty std::function would throw
    // std::bad_function_call when the save ran it.
    if (c.before_exchange) seam.before_exchange = [&] { c.before_exchange(target); };
    if (c.after_exchange) seam.after_exchange = [&] { c.after_exchange(target); };
    seam.exchange_unsupported = c.exchange_unsupported;
    set_seam(&seam);

    // The revision matches what is on disk now, so the save gets past its first check and any
    // conflict must come from the seams.
    auto saved = replace_bytes(target, digest("old"), "new");
    set_seam(nullptr);

    EXPECT_EQ(contents(target), c.expected_target);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(saved.ok()) << saved.error();
      EXPECT_EQ(*saved, digest("new"));
      EXPECT_EQ(mode_of(target), 0640u) << "a replaced file keeps its permission bits";
    } else if (c.expected_error == "RECOVERY") {
      ASSERT_FALSE(saved.ok());
      ASSERT_TRUE(saved.error().starts_with("CONFLICT_RECOVERY ")) << saved.error();
      // The path of the kept file follows the code and one space, and is the caller's only pointer
      // to the rescued bytes.
      const fs::path kept = saved.error().substr(std::string("CONFLICT_RECOVERY ").size());
      EXPECT_EQ(kept.parent_path(), dir_);
      EXPECT_EQ(contents(kept), *c.kept);
      // Removed by hand so that the check for leftover temporaries below holds for this row too.
      fs::remove(kept);
    } else {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), c.expected_error);
    }
    EXPECT_TRUE(temporaries().empty()) << "no temporary file is left behind";
    fs::remove(target);
  }
}

TEST_F(FilesTest, StaleRevisionIsRefusedBeforeAnythingIsWritten) {
  const auto target = put("chapter.md", "changed elsewhere");
  // The digest belongs to text the file does not hold, as when a page was loaded before another
  // program saved.
  auto saved = replace_bytes(target, digest("what the page saw"), "new");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "CONFLICT");
  EXPECT_EQ(contents(target), "changed elsewhere");
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(FilesTest, ReadOnlyFiles) {
  const auto target = put("chapter.md", "text", fs::perms(0444));

  auto unchanged = replace_bytes(target, digest("text"), "text");
  ASSERT_TRUE(unchanged.ok()) << "an unchanged save writes nothing, so it succeeds";
  EXPECT_EQ(*unchanged, digest("text"));

  // The new bytes hash to the expected revision, yet the file holds "text". The shortcut for
  // unchanged saves must therefore compare with the disk as well, or this would report success for
  // text that was never stored.
  auto stale_unchanged = replace_bytes(target, digest("older"), "older");
  ASSERT_FALSE(stale_unchanged.ok());
  EXPECT_EQ(stale_unchanged.error(), "CONFLICT");

  auto changed = replace_bytes(target, digest("text"), "new text");
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error(), "READ_ONLY");
  EXPECT_EQ(contents(target), "text");
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(FilesTest, SymbolicLinksAndFoldersAreNotManuscripts) {
  const auto real = put("real.md", "text");
  const auto link = dir_ / "link.md";
  fs::create_symlink(real, link);
  fs::create_directory(dir_ / "folder.md");

  // Reading and both kinds of replacement must refuse alike. Following the link would otherwise
  // change real.md, which is checked after the loop.
  for (const auto& path : {link, dir_ / "folder.md"}) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_EQ(read(path).error(), "请选择普通文稿文件");
    EXPECT_EQ(replace_bytes(path, digest("text"), "new").error(), "请选择普通文稿文件");
    EXPECT_EQ(replace_binary(path, digest("text"), "new").error(), "请选择普通文稿文件");
  }
  EXPECT_EQ(contents(real), "text");
}

TEST_F(FilesTest, ReadKeepsStoredBytesAndRefusesOtherEncodings) {
  // A byte order mark, a CR LF break and a lone CR all have to come back untouched, because the
  // revision is a digest of the stored bytes.
  const std::string stored = "\xEF\xBB\xBF第一章\r\n正文\r";
  auto text = read(put("a.md", stored));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, stored);

  // 0xB5 is a UTF-8 continuation byte and cannot begin a character, so the text is refused from
  // its first byte.
  EXPECT_EQ(read(put("gbk.txt", "\xB5\xDA\xD2\xBB")).error(), "文稿需要采用 UTF-8 编码，请转换后重试");
  EXPECT_EQ(read(dir_ / "missing.md").error(), "No such file or directory (os error 2)");
}

TEST_F(FilesTest, NewBytesCreatesOnlyWhereNothingExists) {
  std::vector<fs::path> flushed;
  Seam seam;
  seam.directory_flushed = [&](const fs::path& d) { flushed.push_back(d); };
  set_seam(&seam);

  const auto fresh = dir_ / "new.md";
  ASSERT_TRUE(new_bytes(fresh, "hello").ok());
  EXPECT_EQ(contents(fresh), "hello");
  EXPECT_EQ(mode_of(fresh), 0600u);
  // Comparing with a one-element list also proves that the folder is flushed once and no other
  // folder is.
  EXPECT_EQ(flushed, std::vector<fs::path>{dir_}) << "the new name itself must be made durable";

  const auto existing = put("existing.md", "keep me");
  auto created = new_bytes(existing, "overwrite");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "无法创建新文稿，请使用未占用的文件名。File exists (os error 17)");
  EXPECT_EQ(contents(existing), "keep me");
  EXPECT_TRUE(temporaries().empty());

  // The root folder has no parent in which a new name could be made.
  EXPECT_EQ(new_bytes("/", "x").error(), "无父目录");
}

TEST_F(FilesTest, OverwriteFlushesTheDirectory) {
  std::vector<fs::path> flushed;
  Seam seam;
  seam.directory_flushed = [&](const fs::path& d) { flushed.push_back(d); };
  set_seam(&seam);
  ASSERT_TRUE(replace_bytes(put("a.md", "old"), digest("old"), "new").ok());
  // A rename is durable only once the folder holding the name is flushed, so replacing a file
  // needs this just as creating one does.
  EXPECT_EQ(flushed, std::vector<fs::path>{dir_});
}

TEST(Temp, NamesAreDotPrefixedRandomAndExclusive) {
  const auto dir = fs::temp_directory_path() / ("velloma-temp-" + temp::random_suffix(8));
  fs::create_directories(dir);
  std::uint32_t next = 0;
  // The first name drawn is taken already, so a second one must be drawn.
  temp::set_random_source([&] { return next++ / 6; });
  std::ofstream(dir / ".tmpAAAAAA") << "taken";
  {
    // The file object lives only inside this block, so its destructor has run by the time the name
    // is looked for again.
    auto file = temp::File::create(dir);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->path().filename(), ".tmpBBBBBB");
    struct stat st{};
    ::stat(file->path().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string taken;
    std::ifstream(dir / ".tmpAAAAAA") >> taken;
    EXPECT_EQ(taken, "taken") << "an existing name is never reused";
  }
  EXPECT_FALSE(fs::exists(dir / ".tmpBBBBBB")) << "an unpersisted temporary file is deleted";
  // The source captures a local counter by reference, so it must be reset before the test returns.
  // The 64 characters drawn next come from the default source.
  temp::set_random_source(nullptr);
  const std::string suffix = temp::random_suffix(64);
  EXPECT_EQ(suffix.find_first_not_of(temp::kAlphabet), std::string::npos);
  fs::remove_all(dir);
}

TEST(Temp, FoldersAreRemovedWithTheirContentsUnlessReleased) {
  const auto dir = fs::temp_directory_path() / ("velloma-temp-" + temp::random_suffix(8));
  fs::create_directories(dir);
  std::uint32_t next = 0;
  // With suffixes of four, draws 0 to 3 give "AAAA", 4 to 7 "BBBB" and 8 to 11 "CCCC". The first
  // create uses up eight draws, so the second begins at "CCCC".
  temp::set_random_source([&] { return next++ / 4; });
  fs::create_directory(dir / ".stageAAAA");
  std::ofstream(dir / ".stageAAAA" / "keep.md") << "taken";
  {
    auto staging = temp::Dir::create(dir, ".stage", 4);
    ASSERT_TRUE(staging.ok()) << staging.error();
    EXPECT_EQ(staging->path().filename(), ".stageBBBB") << "an existing folder is never reused";
    fs::create_directories(staging->path() / "卷一");
    std::ofstream(staging->path() / "卷一" / "a.md") << "a";
  }
  EXPECT_FALSE(fs::exists(dir / ".stageBBBB")) << "removed with everything in it";
  EXPECT_TRUE(fs::exists(dir / ".stageAAAA" / "keep.md"));
  {
    auto kept = temp::Dir::create(dir, ".stage", 4);
    ASSERT_TRUE(kept.ok());
    // Release gives up ownership, so the destructor at the end of the block leaves the folder in
    // place.
    kept->release();
  }
  EXPECT_TRUE(fs::is_directory(dir / ".stageCCCC")) << "a released folder stays";
  temp::set_random_source(nullptr);
  EXPECT_FALSE(temp::Dir::create(dir / "missing", ".stage").ok());
  fs::remove_all(dir);
}

TEST(Error, SystemErrorsReadAsTheirDescriptionAndNumber) {
  EXPECT_EQ(error(2), "No such file or directory (os error 2)");
  EXPECT_EQ(error(std::make_error_code(std::errc::permission_denied)), "Permission denied (os error 13)");
}

struct NameCase {
  std::string_view input, expected;
};

TEST(SafeTitle, MakesAnyTextAName) {
  // Forbidden and control characters become spaces, and then spaces and dots at the ends are
  // trimmed. "<what?>" thus becomes "what", while a title with nothing left falls back to "无题".
  const NameCase cases[] = {
      {"a/b:c", "a b c"},
      {"  第一章：开端  ", "第一章：开端"},
      {"...", "无题"},
      {" \t\u3000 ", "无题"},
      {"", "无题"},
      {"..隐藏.", "隐藏"},
      {"line\nbreak\x7F", "line break"},
      {"\u00A0quote\"star*pipe|\u2003", "quote star pipe"},
      {"<what?>", "what"},
      {"\u0085C1 control", "C1 control"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_title(c.input), c.expected) << c.input;
}

TEST(SafeTitle, TruncatesBeforeTrimming) {
  // The cut comes first: 50 spaces and "abcdef" make 56 characters, the first 52 end in "ab", and
  // trimming leaves just that. The limit counts characters, not bytes, so 52 three-byte characters
  // give 156 bytes.
  const std::string sixty(60, 'x');
  EXPECT_EQ(safe_title(sixty), std::string(52, 'x'));
  // Leading spaces count towards the 52 characters.
  EXPECT_EQ(safe_title(std::string(50, ' ') + "abcdef"), "ab");
  std::string cjk;
  for (int i = 0; i < 60; ++i) cjk += "字";
  EXPECT_EQ(safe_title(cjk).size(), 52u * 3);
}

TEST(Supported, ManuscriptExtensions) {
  // Only the last extension counts, in any letter case, and it needs a name before it: ".md" alone
  // is refused. A byte that is not UTF-8 must give false rather than an error.
  const std::pair<std::string_view, bool> cases[] = {
      {"a.md", true},          {"a.MD", true},         {"a.Markdown", true}, {"dir/b.txt", true},
      {"a.md.bak", false},     {".md", false},         {"md", false},        {"a.", false},
      {"a.markdown~", false},  {"a.docx", false},      {"a.m\xFF", false},   {"x.tXt", true},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(supported(name), expected) << name;
}

TEST(Edit, ReadsObjectsAndArrays) {
  // Key order does not matter and unknown keys are ignored.
  auto object = read_edit(*json::parse(R"({"text":"x","to":3,"from":1,"extra":true})"));
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(*object, (Edit{1, 3, "x"}));
  auto array = read_edit(*json::parse(R"([2,2,"y"])"));
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(*array, (Edit{2, 2, "y"}));

  for (const char* bad : {R"({"from":1,"to":2})", R"({"from":-1,"to":2,"text":""})", R"({"from":1.5,"to":2,"text":""})",
                          R"([1,2])", R"({"from":1,"to":2,"text":3})", R"("edit")"}) {
    EXPECT_FALSE(read_edit(*json::parse(bad)).ok()) << bad;
  }
  // Here the parser itself refuses, before read_edit could pick one of the two values.
  EXPECT_FALSE(json::parse(R"({"from":1,"from":1,"to":2,"text":""})").ok()) << "a key given twice";
}

struct OffsetsCase {
  std::string_view name;
  std::string text;
  std::vector<std::uint64_t> offsets;
  // Holds the byte offsets on success or the error text on failure; the test branches on which one
  // is present.
  std::variant<std::vector<std::size_t>, std::string> expected;
};

TEST(ByteOffsets, CountsAsThePageCounts) {
  // Offsets count UTF-16 units, with CR LF as one and a leading mark as none. In "a\r\nb\rc",
  // offset 2 lies after the break at byte 3, and offset 4 after the lone CR at byte 5. The astral
  // character takes two units and four bytes, so offset 3 maps to byte 5 and offset 2 would split
  // it.
  const OffsetsCase cases[] = {
      {"mark skipped", "\xEF\xBB\xBF" "ab", {0, 1, 2}, std::vector<std::size_t>{3, 4, 5}},
      {"CR LF is one unit", "a\r\nb\rc", {1, 2, 3, 4, 5}, std::vector<std::size_t>{1, 3, 4, 5, 6}},
      {"astral is two units", "x\xF0\x9F\x98\x80y", {1, 3, 4}, std::vector<std::size_t>{1, 5, 6}},
      {"same offset twice", "abc", {1, 1, 3}, std::vector<std::size_t>{1, 1, 3}},
      {"past the end", "abc", {4}, std::string("编辑位置超过文稿末尾")},
      {"inside a surrogate pair", "x\xF0\x9F\x98\x80y", {2}, std::string("编辑位置位于无效的字符边界")},
      {"descending", "abc", {2, 1}, std::string("编辑位置位于无效的字符边界")},
  };
  for (const auto& c : cases) {
    auto got = byte_offsets(c.text, c.offsets);
    if (const auto* want = std::get_if<std::vector<std::size_t>>(&c.expected)) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
      EXPECT_EQ(*got, *want) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error(), std::get<std::string>(c.expected)) << c.name;
    }
  }
}

}  // namespace
}  // namespace velloma::files
