/*
 * Checks text extraction from PDF, Word 97 and legacy text files, including the exact error codes
 * for sources that must be refused. Tests write their sources into a folder of their own, or use
 * the stored Word fixture, and pass the path with a numeric kind to extract. The fixture points
 * TMPDIR at an otherwise unused subfolder, which the helpers find empty after each call and
 * TearDown checks once more. Small PDFs are built by hand here, while damaged Word files are made
 * by changing bytes in a copy of the fixture.
 */
#include "library/platform_extract.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "word97_builder.hpp"

namespace velloma::platform {
namespace {

namespace fs = std::filesystem;

// A PDF of pages in the standard Helvetica font, each page given as its
// lines; a page without lines has no content at all.
std::string pdf(const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> objects;
  std::string kids;
  // Objects 1 to 3 are the catalog, the page tree and the font. Page i is then object 4 + 2i and
  // its content 5 + 2i, so two pages give the kids 4 and 6. The order of the push_back calls below
  // must match these numbers.
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string content;
    for (std::size_t line = 0; line < pages[i].size(); ++line) {
      // Lines start at height 720 and go down by 20, so the second is at 700. The text is put
      // between parentheses without escaping, so it must not contain unbalanced parentheses or
      // backslashes.
      content += "BT /F1 12 Tf 72 " + std::to_string(720 - 20 * line) + " Td (" + pages[i][line] + ") Tj ET\n";
    }
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    // The length counts the content alone, without the stream keywords. A page without lines gets
    // a stream of length 0.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the cross-reference table needs the byte
    // position at which each object begins.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The extra entry is object 0, the head of the free list, which the format requires.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    // The format wants entries of exactly 20 bytes: 10 digits, a space, 00000, a space, n, a space
    // and the line feed. The space before the line feed is therefore needed.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Reads in binary mode so that no byte is changed. A file that cannot be opened gives an empty
// string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a folder for its sources and its own system temporary
// directory, so that it can see that every call cleans up after itself.
class Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "velloma-extract-XXXXXX").native();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
    // Kept apart from the sources, which lie directly in dir_, so that anything found in it was
    // left by a call.
    fs::create_directory(dir_ / "tmp");
    // An empty string stands for no TMPDIR, and TearDown then unsets the variable.
    saved_tmpdir_ = ::getenv("TMPDIR") ? ::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    // Must come before the folder is removed, or there would be nothing left to check.
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "a temporary folder was left behind";
    if (saved_tmpdir_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    }
    // With an error code, remove_all reports a failed deletion without throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Writes a source and returns its path. The unnamed stream is closed at the end of its
  // statement, so the bytes are in the file before extract opens it. A second call with the same
  // name replaces the contents.
  fs::path file(const std::string& name, std::string_view bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  void expect_text(const fs::path& source, std::int32_t kind, std::string_view expected, std::string_view what) {
    auto text = extract(source, kind);
    // A failed ASSERT leaves this helper only, so a loop over cases goes on with the next one. It
    // also keeps the line below from reading a result that holds an error.
    ASSERT_TRUE(text) << what << ": " << text.error();
    EXPECT_EQ(*text, expected) << what;
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << what;
  }
  void expect_error(const fs::path& source, std::int32_t kind, std::string_view expected, std::string_view what) {
    auto text = extract(source, kind);
    ASSERT_FALSE(text) << what << ": " << *text;
    // The whole error must match, not just a part of it.
    EXPECT_EQ(text.error(), expected) << what;
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << what;
  }

  fs::path dir_;
  std::string saved_tmpdir_;
};

// ---- PDF ----

TEST_F(Extract, PdfPagesJoinedWithABlankLine) {
  const fs::path three = file("three.pdf", pdf({{"Page one, line one", "line two"}, {}, {"Page three"}}));
  // The empty second page adds no separator of its own: one blank line stands between the text of
  // pages 1 and 3.
  expect_text(three, 1, "Page one, line one\nline two\n\nPage three", "text on pages 1 and 3");
  expect_error(file("blank.pdf", pdf({{"   ", " "}, {}})), 1, "PDF_NO_TEXT", "only white space");
  expect_error(file("empty.pdf", pdf({{}})), 1, "PDF_NO_TEXT", "no text at all");
  // A file that cannot be parsed and one that does not exist give the same code, unlike a readable
  // PDF without text.
  expect_error(file("not.pdf", "%PDF-1.4\nnothing of a PDF\n"), 1, "IMPORT_ENCODING", "not a PDF");
  expect_error(dir_ / "missing.pdf", 1, "IMPORT_ENCODING", "no such file");
}

TEST_F(Extract, LockedPdfIsRefused) {
  const fs::path plain = file("plain.pdf", pdf({{"secret"}}));
  const fs::path locked = dir_ / "locked.pdf";
  // The first password, writer, is the one needed to open the file. It must not be empty, since
  // such a PDF opens without asking.
  const std::string command = "qpdf --encrypt writer owner 256 -- '" + plain.native() + "' '" + locked.native() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "qpdf is needed (scripts/setup installs it)";
  expect_error(locked, 1, "IMPORT_ENCODING", "password-protected");
}

// ---- Legacy text ----

struct LegacyCase {
  std::string_view name;
  // A std::string because UTF-16 data holds zero bytes. Those cases pass their length, as a plain
  // literal would end at the first zero.
  std::string bytes;
  std::string_view expected;  // when `error` is empty
  std::string_view error = {};
};

const LegacyCase kLegacy[] = {
    {"UTF-16 LE with a mark", std::string("\xff\xfe\x2d\x4e\x87\x65\x0a\x00\x40\xd8\x00\xdc", 12), "中文\n\U00020000"},
    {"UTF-16 BE with a mark", std::string("\xfe\xff\x4e\x2d\x65\x87\x00\x0a\xd8\x40\xdc\x00", 12), "中文\n\U00020000"},
    {"GBK", "\xd6\xd0\xce\xc4 abc", "中文 abc"},
    {"GB 18030 with a four-byte sequence", "\x95\x32\x82\x36\xd6\xd0", "\U00020000中"},
    {"a mark but an odd length", std::string("\xff\xfe\x2d\x4e\x87", 5), "", "IMPORT_ENCODING"},
    {"a mark and a lone surrogate", std::string("\xff\xfe\x41\x00\x00\xd8", 6), "", "IMPORT_ENCODING"},
    {"an invalid GB 18030 sequence", "abc\x81\x20", "", "IMPORT_ENCODING"},
    {"a four-byte sequence cut short", "abc\x95\x32", "", "IMPORT_ENCODING"},
    {"a single byte that GB 18030 leaves undefined", "abc\xff", "", "IMPORT_ENCODING"},
};

TEST_F(Extract, LegacyTextStrictly) {
  for (const LegacyCase& c : kLegacy) {
    // Each case overwrites the same file, so the cases must run one after another.
    const fs::path source = file("legacy.txt", c.bytes);
    if (c.error.empty()) {
      expect_text(source, 3, c.expected, c.name);
    } else {
      expect_error(source, 3, c.error, c.name);
    }
  }
}

TEST_F(Extract, EveryOtherKindIsLegacyText) {
  const fs::path source = file("gbk.txt", "\xd6\xd0\xce\xc4");
  // Kinds 1 and 2 select PDF and Word. Values outside the known range, even negative ones, must
  // not fail but be read as legacy text, just like 3.
  for (const std::int32_t kind : {0, 4, -1, 1000}) expect_text(source, kind, "中文", std::to_string(kind));
  auto typed = extract(source, SourceKind::legacy_text);
  ASSERT_TRUE(typed) << typed.error();
  EXPECT_EQ(*typed, "中文");
}

// ---- Word 97 ----

// tests/data/word97.doc was converted once from word97.fodt beside it with
// `soffice --headless --convert-to 'doc:MS Word 97' word97.fodt`.
const fs::path kWord97 = fs::path(VELLOMA_TEST_DATA) / "word97.doc";

// Cells of a table row are joined by tabs, and each row or paragraph ends with a line feed, the
// last one included.
constexpr std::string_view kWord97Text =
    "第一章 雨夜\n"
    "她推开窗，听见远处的钟声。\n"
    "人物\t年龄\n"
    "林雪\t二十七\n"
    "See the notes for more.\n"
    "Page 1 ends.\n";

// The fixture's bytes and where its file information block starts: at a
// 512-byte sector that begins with the block's identifier.
struct Fixture {
  std::string bytes;
  // Stays 0 when no block is found.
  std::size_t fib = 0;
};

Fixture word97_fixture() {
  Fixture fixture{read_all(kWord97)};
  // Starts at 512 because the first 512 bytes are the container's header. The bound admits whole
  // sectors only, and the first match wins.
  for (std::size_t sector = 512; sector + 512 <= fixture.bytes.size(); sector += 512) {
    if (fixture.bytes.compare(sector, 2, "\xec\xa5") == 0) {
      fixture.fib = sector;
      return fixture;
    }
  }
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded and the
  // fixture is still returned.
  ADD_FAILURE() << "no file information block in the fixture";
  return fixture;
}

TEST_F(Extract, Word97TextTableAndField) {
  expect_text(kWord97, 2, kWord97Text, "the fixture");
  Fixture encrypted = word97_fixture();
  // The 16 flag bits start at 0x0A with the low byte first, so bit 8 is the lowest bit of the byte
  // at 0x0B.
  encrypted.bytes[encrypted.fib + 0x0B] |= 0x01;  // fEncrypted, bit 8 of the flags
  expect_error(file("encrypted.doc", encrypted.bytes), 2, "IMPORT_ENCODING", "encrypted");
  Fixture word95 = word97_fixture();
  // The explicit length keeps the zero byte, so exactly two bytes are replaced and nothing behind
  // them moves.
  word95.bytes.replace(word95.fib + 2, 2, std::string("\x68\x00", 2));  // the version Word 95 wrote
  expect_error(file("word95.doc", word95.bytes), 2, "IMPORT_ENCODING", "Word 95");
  expect_error(file("text.doc", "plain text, no container"), 2, "IMPORT_ENCODING", "not a compound file");
  expect_error(file("pdf.doc", pdf({{"x"}})), 2, "IMPORT_ENCODING", "a PDF named .doc");
}

TEST_F(Extract, Word97TextPastTheImportLimitIsRefused) {
  using testing::word97::compound_file;
  using testing::word97::repeated;
  // The text is stored once with a carriage return and comes out three times with line feeds.
  expect_text(file("three.doc", compound_file(repeated("ab\r", 3))), 2, "ab\nab\nab\n", "pieces over one text");
  // 5,000 pieces over the same 58 KiB would give 290 MiB of text.
  const std::string crafted = compound_file(repeated(std::string(58 << 10, 'x'), 5000));
  // Proves that the size of the file gives no warning: 59,392 characters times 5,000 pieces are
  // 296,960,000, from less than 150,000 bytes.
  ASSERT_LT(crafted.size(), 150'000u);
  expect_error(file("crafted.doc", crafted), 2, "IMPORT_ENCODING", "past the limit");
}

// ---- Nothing is printed ----

TEST_F(Extract, DamagedSourcesPrintNothing) {
  const std::string fixture = read_all(kWord97);
  const fs::path plain = file("plain.pdf", pdf({{"secret"}}));
  const fs::path locked = dir_ / "locked.pdf";
  const std::string command = "qpdf --encrypt writer owner 256 -- '" + plain.native() + "' '" + locked.native() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const fs::path broken_pdf = file("broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer <<>>\n");
  // Keeps only the first 3,000 bytes, while the next source loses its last 1,500, so the container
  // breaks at different places.
  const fs::path cut_doc = file("cut.doc", fixture.substr(0, 3000));
  const fs::path cut_sectors = file("sectors.doc", fixture.substr(0, fixture.size() - 1500));
  // The table stream's directory entry (its UTF-16 name starts the entry)
  // claims 3,000 bytes, more than its chain of small blocks holds.
  std::string long_table = fixture;
  const std::size_t entry = long_table.find(testing::word97::utf16le(u"1Table"));
  ASSERT_NE(entry, std::string::npos);
  // In a compound file the stream size lies 120 bytes into its directory entry.
  testing::word97::put32(long_table, entry + 120, 3000);
  const fs::path short_chain = file("chain.doc", long_table);

  ::testing::internal::CaptureStderr();
  // All sources are ready before the capture starts, so output from qpdf cannot end up in it.
  for (const auto& [source, kind] : {std::pair{locked, 1}, {broken_pdf, 1}, {cut_doc, 2}, {cut_sectors, 2},
                                      {short_chain, 2}}) {
    // Only the failure matters here, not its code, and EXPECT lets the remaining sources run, so
    // the capture is always ended below.
    EXPECT_FALSE(extract(source, kind)) << source;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---- Paths and the temporary folder ----

TEST_F(Extract, PathsTheShimCannotTake) {
  // The file is never created: the error must be about the path, not about a missing file.
  expect_error(dir_ / "\xff\xfe.pdf", 1, "INVALID_PATH", "not UTF-8");
  // The length 8 keeps the zero byte inside the path. Counted from 0, it follows the slash and the
  // a, hence position 2.
  expect_error(fs::path(std::string("/a\0b.pdf", 8)), 1, "nul byte found in provided data at position: 2", "NUL");
}

TEST_F(Extract, TemporaryFolderThatCannotBeMade) {
  const fs::path source = file("gbk.txt", "\xd6\xd0");
  ::setenv("TMPDIR", (dir_ / "absent").c_str(), 1);
  auto text = extract(source, 3);
  ASSERT_FALSE(text);
  // The system's message reaches the caller as it is, not as one of the import codes.
  EXPECT_EQ(text.error(), "No such file or directory (os error 2)");
  ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
}

TEST_F(Extract, CallsAtTheSameTimeKeepApart) {
  struct Source {
    fs::path path;
    std::int32_t kind;
    std::string_view text;
  };
  const Source sources[] = {
      {file("utf16.txt", std::string("\xff\xfe\x2d\x4e", 4)), 3, "中"},
      {kWord97, 2, kWord97Text},
      {file("page.pdf", pdf({{"one page"}})), 1, "one page"},
  };
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized. Each thread writes only its own element, so
  // no lock is needed.
  std::vector<std::string> texts(9);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run. The rest is
    // captured by reference and must outlive the join.
    threads.emplace_back([&, i] {
      // With nine threads and three sources, each source is read by three threads, so calls of the
      // same and of different kinds can overlap.
      const Source& source = sources[i % 3];
      auto text = extract(source.path, source.kind);
      // An error is stored as text, so the comparison below fails and shows it.
      texts[i] = text ? *text : text.error();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], sources[i % 3].text) << i;
}

}  // namespace
}  // namespace velloma::platform
