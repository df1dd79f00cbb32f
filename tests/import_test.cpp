/*
 * Imports files of several formats into a managed folder inside a scratch directory and checks
 * which manuscripts, errors and questions come out. The fixture writes a source, hands its path to
 * import_paths with a shell that answers from a fixed list, and gathers the dialog payloads, so a
 * test can check both the folder and what the writer was asked. The library state lives as long as
 * one test, while each call of the import helper gets a new shell. The last two tests cover the
 * file chooser and the reading of dialog entries as local paths.
 */
#include "commands/import.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "typeset/publish.hpp"
#include "interface/scripted_shell.hpp"
#include "test_support.hpp"
#include "word97_builder.hpp"

namespace velloma::ipc {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::contents;
using test::write;

// A one-page PDF in the standard Helvetica font with one line of text.
std::string one_page_pdf(std::string_view line) {
  // The line goes into a PDF string unescaped, so callers must avoid backslashes and unbalanced
  // parentheses.
  const std::string content = "BT /F1 12 Tf 72 720 Td (" + std::string(line) + ") Tj ET\n";
  // An object's number is its position here plus one, and the references rely on that order: the
  // page is fourth, hence Kids [4 0 R], and it finds its font at 3 0 R.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's number; the first is 9,
    // the length of the header line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Six entries are the free entry 0 and the five objects; another object would change this count
  // and /Size below.
  out += "xref\n0 6\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char row[32];
    // A cross-reference entry must be exactly 20 bytes, so the space before the newline counts.
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
    out += row;
  }
  return out + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Keeps sources and results in separate folders of one scratch directory, so that a listing of the
// managed folder shows only what an import or the test itself put there.
class ImportTest : public ::testing::Test {
 protected:
  fs::path managed() const { return scratch_ / "Documents" / "Velloma" / "文稿箱"; }
  fs::path source(const std::string& name, std::string_view bytes) {
    write(scratch_ / "sources" / name, bytes);
    return scratch_ / "sources" / name;
  }
  // The callback holds this fixture's address, so the shell must not outlive the test.
  ScriptedShell shell(Json answers) {
    return ScriptedShell(scratch_ / "data", scratch_ / "Documents", std::move(answers),
                         [this](std::string_view event, const Json& payload) {
                           // Payloads pile up over all shells of a test, so index 1 is the second
                           // dialog of the test, not of the call.
                           if (event == kDialogEvent) dialogs_.push_back(payload);
                         });
  }
  // The default answers are an empty list, for imports that should ask nothing.
  Result<std::optional<ChangeResult>> import(const std::vector<fs::path>& paths, Json answers = Json::array(),
                                             library::Item dir = {"managed", ""}, bool en = true) {
    auto scripted = shell(std::move(answers));
    return import_paths(state_, scripted, dir, paths, en);
  }
  // The manuscripts in the managed folder, by name.
  std::vector<std::string> created() const {
    std::vector<std::string> names;
    if (!fs::exists(managed())) return names;
    for (const auto& entry : fs::directory_iterator(managed())) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order, so the names are sorted before tests compare them.
    std::sort(names.begin(), names.end());
    return names;
  }

  void SetUp() override { fs::create_directories(managed()); }

  test::ScratchDir scratch_{"import"};
  Reredi state_;
  std::vector<Json> dialogs_;
};

// One source file by name and bytes, then the name and the exact contents of the manuscript it
// must become.
struct ConversionCase {
  std::string_view name;
  std::string source;
  std::string bytes;
  std::string manuscript;
  std::string text;
};

TEST_F(ImportTest, EachSourceBecomesOneManuscript) {
  // The DOCX comes from the program's own exporter, so its case is a round trip: the Markdown
  // given here must come back unchanged.
  auto docx = publish::docx_local("# One\nplain **bold** and *italic* 中文", {}, {}, {});
  ASSERT_TRUE(docx.ok()) << docx.error();
  // The names show the rules: the extension matches in any case, "....txt" has the stem "..." and
  // gets the untitled name, and a stem of 60 letters is cut to 52 before ".md" is added.
  const ConversionCase cases[] = {
      {"UTF-8 with a mark and CR LF, byte for byte", "a.md", "\xEF\xBB\xBF# T\r\nx\r\n", "a.md",
       "\xEF\xBB\xBF# T\r\nx\r\n"},
      {"text in capitals", "notes.TXT", "hello", "notes.md", "hello"},
      {"mixed-case Markdown", "b.MarkDown", "x", "b.md", "x"},
      {"an empty text file", "empty.txt", "", "empty.md", ""},
      {"a stem of dots only", "....txt", "d", "无题.md", "d"},
      {"a long stem is cut", std::string(60, 'x') + ".txt", "l", std::string(52, 'x') + ".md", "l"},
      {"the last extension only", "v1.2.md", "v", "v1.2.md", "v"},
      {"a stem that is not UTF-8", "\xFF.md", "s", "Manuscript.md", "s"},
      {"a PDF's text", "paper.pdf", one_page_pdf("Page one"), "paper.md", "Page one"},
      {"a DOCX keeps headings and emphasis", "book.DOCX", *docx, "book.md", "# One\nplain **bold** and *italic* 中文"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = import({source(c.source, c.bytes)});
    ASSERT_TRUE(done.ok()) << done.error();
    ASSERT_TRUE(done->has_value());
    EXPECT_EQ((*done)->selection, (library::Item{"managed", c.manuscript}));
    EXPECT_EQ(contents(managed() / c.manuscript), c.text);
    EXPECT_EQ(contents(scratch_ / "sources" / c.source), c.bytes) << "the source is only read";
    // Clears the name, so that no case can push a later one to a numbered name.
    fs::remove(managed() / c.manuscript);
  }
  EXPECT_TRUE(dialogs_.empty()) << "UTF-8 sources ask nothing";
}

TEST_F(ImportTest, AWord97DocumentThroughTheExtraction) {
  auto done = import({fs::path(VELLOMA_TEST_DATA) / "word97.doc"});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_NE(contents(managed() / "word97.md").find("她推开窗"), std::string::npos);
}

// An empty error accepts any refusal, for a case whose message is not pinned down.
struct RefusalCase {
  std::string_view name;
  std::vector<std::pair<std::string, std::string>> sources;  // name, bytes; "" name: a missing file
  std::string error;
};

TEST_F(ImportTest, AFailingSourceCreatesNothingOfTheImport) {
  // 5,000 pieces over the same 58 KiB: 290 MiB of text from a small file.
  const std::string crafted_doc =
      testing::word97::compound_file(testing::word97::repeated(std::string(58 << 10, 'x'), 5000));
  // Each case puts a good first.md ahead of the bad source. An import that created files as it
  // went would leave first.md behind, so this holds only if every source is converted before the
  // first creation.
  const RefusalCase cases[] = {
      {"no extension", {{"first.md", "ok"}, {"README", "x"}}, "IMPORT_FORMAT"},
      {"an extension outside the table", {{"first.md", "ok"}, {"a.zip", "x"}}, "IMPORT_FORMAT"},
      {"a name that is a dot and md", {{"first.md", "ok"}, {".md", "x"}}, "IMPORT_FORMAT"},
      {"a trailing dot", {{"first.md", "ok"}, {"a.", "x"}}, "IMPORT_FORMAT"},
      {"a missing file", {{"first.md", "ok"}, {"", ""}}, "No such file or directory (os error 2)"},
      {"a PDF of white space", {{"first.md", "ok"}, {"blank.pdf", one_page_pdf("   ")}}, "PDF_NO_TEXT"},
      {"a DOCX that is no package", {{"first.md", "ok"}, {"bad.docx", "PK not really"}}, ""},
      {"legacy text nothing decodes", {{"first.md", "ok"}, {"odd.txt", "\x81\x30\xFF"}}, "IMPORT_ENCODING"},
      {"a Word 97 document whose pieces repeat past the limit",
       {{"first.md", "ok"}, {"crafted.doc", crafted_doc}},
       "IMPORT_ENCODING"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> paths;
    for (const auto& [name, bytes] : c.sources) {
      // Nothing writes gone.md, so this path leads to no file.
      paths.push_back(name.empty() ? scratch_ / "sources" / "gone.md" : source(name, bytes));
    }
    auto done = import(paths);
    ASSERT_FALSE(done.ok());
    if (!c.error.empty()) {
      EXPECT_EQ(done.error(), c.error);
    }
    EXPECT_TRUE(created().empty());
    EXPECT_TRUE(dialogs_.empty()) << "no confirmation box for a text that cannot be converted";
  }
  EXPECT_FALSE(fs::exists(scratch_ / "data" / library::kSettingsFile)) << "the library was never opened";
}

TEST_F(ImportTest, LegacyTextIsConvertedOnlyWhenTheWriterAgrees) {
  const auto gb18030 = std::string("\xC4\xE3\xBA\xC3");  // 你好
  const auto first = source("1.txt", "one");
  const auto legacy = source("2.txt", gb18030);
  const auto third = source("3.txt", "three");

  // A refusal skips only its own source: the files before and after it are still imported, and the
  // selection is the last one created.
  auto declined = import({first, legacy, third}, Json::array({false}));
  ASSERT_TRUE(declined.ok()) << declined.error();
  EXPECT_EQ((*declined)->selection, (library::Item{"managed", "3.md"}));
  EXPECT_EQ(created(), (std::vector<std::string>{"1.md", "3.md"}));
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0]["title"], "Velloma");
  EXPECT_EQ(dialogs_[0]["message"], "Convert the detected legacy text encoding to UTF-8 and import a copy?");

  // The final false asks for the Chinese wording of the same question.
  auto agreed = import({legacy}, Json::array({true}), {"managed", ""}, false);
  ASSERT_TRUE(agreed.ok()) << agreed.error();
  EXPECT_EQ(contents(managed() / "2.md"), "你好");
  EXPECT_EQ(dialogs_.at(1)["message"], "检测到非 UTF-8 文本。转换编码并导入副本？");

  // With its only source declined the import still succeeds, but holds no result; that is not an
  // error.
  auto all_declined = import({legacy}, Json::array({false}));
  ASSERT_TRUE(all_declined.ok()) << all_declined.error();
  EXPECT_FALSE(all_declined->has_value()) << "nothing imported answers null";
}

TEST_F(ImportTest, OnlyRegularFilesAreRead) {
  // Opening a pipe that has no writer would normally block, so an import that opened it like a
  // plain file could hang the test here.
  const fs::path pipe = scratch_ / "sources" / "pipe.md";
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directories(scratch_ / "sources" / "folder.txt");
  // This device never reaches an end of file, so reading it whole would not finish.
  fs::create_symlink("/dev/zero", scratch_ / "sources" / "zero.pdf");
  fs::create_symlink(source("real.md", "linked"), scratch_ / "sources" / "link.md");
  // All three have an accepted extension, so the refusal comes from the kind of file and not from
  // its name.
  for (const char* name : {"pipe.md", "folder.txt", "zero.pdf"}) {
    EXPECT_EQ(import({source("first.md", "ok"), scratch_ / "sources" / name}).error(), "请选择普通文稿文件") << name;
  }
  EXPECT_TRUE(created().empty());
  auto linked = import({scratch_ / "sources" / "link.md"});
  ASSERT_TRUE(linked.ok()) << linked.error();
  EXPECT_EQ(contents(managed() / "link.md"), "linked") << "a link to a file is read through";
}

TEST_F(ImportTest, AgreedLegacyEncodings) {
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string text;
  };
  // The UTF-16 texts give their length because they hold zero bytes, at which a plain literal
  // would end. After the mark FF FE, the bytes 2D 4E are U+4E2D, low byte first; in GB 18030, 81
  // 30 81 30 is U+0080, which is C2 80 in UTF-8.
  const Case cases[] = {
      {"UTF-16 LE with a mark", std::string("\xFF\xFE\x2D\x4E\x41\x00", 6), "中A"},
      {"UTF-16 BE with a mark", std::string("\xFE\xFF\x4E\x2D\x00\x41", 6), "中A"},
      {"GB 18030 with a four-byte sequence", "\xC4\xE3\x81\x30\x81\x30", "你\xC2\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = import({source("legacy.txt", c.bytes)}, Json::array({true}));
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(contents(managed() / "legacy.md"), c.text);
    fs::remove(managed() / "legacy.md");
  }
}

TEST_F(ImportTest, TakenNamesGetTheNextFreeNumber) {
  write(managed() / "a.md", "mine");
  // Names taken earlier in the same import count too: b.md is created first, so b.txt becomes "b
  // 2.md".
  auto done = import({source("a.txt", "new"), source("b.md", "md"), source("b.txt", "txt")});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(contents(managed() / "a.md"), "mine");
  EXPECT_EQ(contents(managed() / "a 2.md"), "new");
  EXPECT_EQ(contents(managed() / "b.md"), "md");
  EXPECT_EQ(contents(managed() / "b 2.md"), "txt");
  EXPECT_EQ((*done)->selection, (library::Item{"managed", "b 2.md"}));
  const auto tree = to_json(**done)["tree"].dump();
  EXPECT_NE(tree.find("\"rel\":\"b 2.md\""), std::string::npos) << "the tree is taken after the creations";
}

TEST_F(ImportTest, AManuscriptAsTheFolderFailsAfterTheQuestions) {
  write(managed() / "a.md", "mine");
  // The target is a manuscript, not a folder. The one recorded dialog shows that the legacy text
  // is asked about before the target is refused, and even an agreed conversion then creates
  // nothing.
  auto done = import({source("x.md", "x"), source("gb.txt", "\xC4\xE3")}, Json::array({true}), {"managed", "a.md"});
  EXPECT_EQ(done.error(), "NOT_FOLDER");
  EXPECT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(created(), (std::vector<std::string>{"a.md"}));
}

TEST_F(ImportTest, TheFileChooser) {
  source("with space.md", "a");
  // One shell serves the three calls below, an answer each: null for a cancelled chooser, a file
  // URL with an escaped space, and a web address.
  auto chosen = shell(Json::array({nullptr, Json::array({"file://" + (scratch_ / "sources").string() + "/with%20space.md"}),
                                   Json::array({"https://example.org/a.md"})}));
  auto cancelled = import_files(state_, chosen, {"managed", ""}, Format::doc, false);
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_FALSE(cancelled->has_value());
  EXPECT_EQ(dialogs_.at(0)["title"], "导入文稿");
  EXPECT_EQ(dialogs_.at(0)["filters"], Json::parse(R"([["Manuscript",["docx","doc"]]])"));

  auto imported = import_files(state_, chosen, {"managed", ""}, Format::md, true);
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_EQ((*imported)->selection, (library::Item{"managed", "with space.md"}));
  EXPECT_EQ(dialogs_.at(1)["title"], "Import manuscripts");

  // Takes the third answer; an entry that is no local file fails the import instead of being
  // skipped.
  EXPECT_EQ(import_files(state_, chosen, {"managed", ""}, Format::md, true).error(), "URL is not a valid path");
}

TEST(Local, EntriesOfADialog) {
  struct Case {
    std::string_view entry;
    std::string_view expected;  // "!" for a refusal
  };
  // Plain absolute paths pass as they are. In a URL the scheme may be in capitals and the host
  // must be absent or localhost; a cut-off escape such as %2 and an encoded NUL are refused.
  const Case cases[] = {
      {"/home/w/a.md", "/home/w/a.md"},
      {"file:///home/w/%E4%B8%AD%20a.md", "/home/w/中 a.md"},
      {"FILE://localhost/tmp/a", "/tmp/a"},
      {"file://server/share/a", "!"},
      {"file:///tmp/%2", "!"},
      {"file:///tmp/a%00b", "!"},
      {"https://example.org/a.md", "!"},
      {"relative/a.md", "!"},
      {"", "!"},
  };
  for (const auto& c : cases) {
    auto path = local(fs::path(std::string(c.entry)));
    if (c.expected == "!") {
      EXPECT_EQ(path.error(), "URL is not a valid path") << c.entry;
    } else {
      ASSERT_TRUE(path.ok()) << c.entry;
      EXPECT_EQ(path->native(), c.expected) << c.entry;
    }
  }
}

}  // namespace
}  // namespace velloma::ipc
