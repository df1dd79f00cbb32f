// Importing a DOCX book of 300 chapters, against pandoc reading the same file
// into Markdown. The book is assembled here as Word lays a document out: a
// heading paragraph per chapter, then paragraphs of runs with their own
// properties (fonts, sizes, bold and italic), deflated into a package with
// the parts pandoc needs to find its way.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "typeset/docx_reader.hpp"
#include "zip_builder.hpp"

namespace {

namespace fs = std::filesystem;

// Builds one synthetic Word document and times two readers on it: import_docx in this process, and
// pandoc as a separate command. The XML is put together from runs and paragraphs, zipped with the
// style, content type and relationship parts, and written to a scratch folder. Both benchmarks
// fetch the file through book(), which builds it on first use, before their timed loops begin. If
// it could not be written, they report an error instead of a time.
constexpr int kChapters = 300;
// Gives 300 × 30 = 9,000 body paragraphs besides the 300 headings.
constexpr int kParagraphs = 30;

// Ends in a comma so that copies can be chained; the last run of a paragraph adds the full stop.
constexpr std::string_view kSentence = "她把信折好，放回抽屉。窗外的雨下了一整夜，";
// Sizes are in half-points, so 24 is 12 pt.
constexpr std::string_view kRunProperties =
    "<w:rPr><w:rFonts w:hint=\"eastAsia\" w:ascii=\"Times New Roman\" w:eastAsia=\"宋体\"/>"
    "<w:sz w:val=\"24\"/><w:lang w:eastAsia=\"zh-CN\"/></w:rPr>";

// Wraps text in one w:r element. Emphasis replaces the usual font and language properties instead
// of adding to them: "<w:b/>" gives bold and the size alone. The text is inserted as it stands, so
// it must not contain characters that XML would need escaped.
std::string run(std::string_view text, std::string_view emphasis = {}) {
  std::string out = "<w:r>";
  if (emphasis.empty()) {
    out += kRunProperties;
  } else {
    out += "<w:rPr>";
    // Bold and italic go before the size, the order the schema sets for run properties.
    out += emphasis;
    out += "<w:sz w:val=\"24\"/></w:rPr>";
  }
  // Without this attribute a reader may drop spaces at the ends of the text.
  out += "<w:t xml:space=\"preserve\">";
  out += text;
  return out + "</w:t></w:r>";
}

std::string document_part() {
  std::string body;
  for (int chapter = 1; chapter <= kChapters; ++chapter) {
    // Style 1 is what makes this a heading: the id leads to the entry in kStyles named heading 1,
    // with outline level 0.
    body += "<w:p w:rsidR=\"00A12B3C\" w:rsidRDefault=\"00A12B3C\"><w:pPr><w:pStyle w:val=\"1\"/></w:pPr>" +
            run("第" + std::to_string(chapter) + "章 雨夜") + "</w:p>";
    for (int paragraph = 0; paragraph < kParagraphs; ++paragraph) {
      // No style is named, so the default paragraph style applies, with spacing and indent set
      // directly on the paragraph.
      body += "<w:p w:rsidR=\"00A12B3C\" w:rsidRDefault=\"00A12B3C\"><w:pPr><w:spacing w:after=\"120\"/>"
              "<w:ind w:firstLine=\"420\"/></w:pPr>";
      // Four runs per paragraph, plain, bold, italic and plain, so a reader has to open and close
      // emphasis inside each one.
      body += run(std::string(kSentence) + std::string(kSentence));
      body += run("The draft was due on Friday", "<w:b/>");
      body += run(std::string(kSentence), "<w:i/>");
      body += run(std::string(kSentence) + std::string(kSentence) + "。");
      body += "</w:p>";
    }
  }
  return velloma::testing::document_xml(body);
}

// Only the style elements; styles_xml supplies the part around them. Id 1 must stay the same as
// the one used in document_part.
constexpr std::string_view kStyles =
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"a\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"a\"/>"
    "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"44\"/></w:rPr></w:style>";

// The two overrides are needed because the default for the xml extension would give the document
// and its styles only the generic type.
constexpr std::string_view kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>";

// The entry point of the package: a reader follows this relationship to find the main document.
// Its target is relative to the package root.
constexpr std::string_view kPackageRelations =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// Belongs to word/document.xml, so its target is relative to the word folder: styles.xml here
// means word/styles.xml.
constexpr std::string_view kDocumentRelations =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

// The book, written once beside the benchmark binary and removed at exit.
class Book {
 public:
  // Does all the work once. If the folder cannot be made, dir_ stays empty and ok() reports it;
  // nothing is thrown for that case.
  Book() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // mkdtemp overwrites the six X characters in place, so it needs a writable string.
    std::string name = ((error ? fs::path("/var/tmp") : self.parent_path()) / "velloma-docx-XXXXXX").native();
    if (!::mkdtemp(name.data())) return;
    dir_ = name;
    std::string document = document_part();
    // Has to be read before the string is moved into the package below.
    document_bytes_ = document.size();
    const std::string package = velloma::testing::zip({
        {.name = "[Content_Types].xml", .content = std::string(kContentTypes)},
        {.name = "_rels/.rels", .content = std::string(kPackageRelations)},
        {.name = "word/_rels/document.xml.rels", .content = std::string(kDocumentRelations)},
        {.name = "word/document.xml", .content = std::move(document)},
        {.name = "word/styles.xml", .content = velloma::testing::styles_xml(kStyles)},
    });
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // anyone opens it.
    std::ofstream(path(), std::ios::binary) << package;
    package_bytes_ = package.size();
  }
  ~Book() {
    std::error_code ignored;
    // An empty dir_ means no folder was created, so there is nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  // A copy would delete the same folder a second time, and while the other still used it.
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  bool ok() const { return !dir_.empty() && fs::exists(path()); }
  fs::path path() const { return dir_ / "book.docx"; }
  std::string describe() const {
    return std::to_string(kChapters) + " chapters, package " + std::to_string(package_bytes_ / 1024) +
           " KiB, document part " + std::to_string(document_bytes_ / 1024) + " KiB";
  }

 private:
  fs::path dir_;
  std::size_t package_bytes_ = 0;
  std::size_t document_bytes_ = 0;
};

// A local static: the first caller pays for building, later ones share the file, and the
// destructor removes it at exit.
const Book& book() {
  static const Book built;
  return built;
}

void import_ours(benchmark::State& state) {
  const Book& input = book();
  if (!input.ok()) {
    state.SkipWithError("cannot write the book");
    return;
  }
  std::size_t lines = 0;
  for (auto _ : state) {
    auto text = velloma::publish::import_docx(input.path());
    if (!text) {
      state.SkipWithError(text.error().c_str());
      break;
    }
    // Counts the last line too, which has no newline after it: "a\nb" has one newline and two
    // lines.
    lines = static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) + 1;
    // Keeps the compiler from discarding a result nothing else needs.
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel("import_docx: " + input.describe() + ", " + std::to_string(lines) + " lines");
}

// Includes starting pandoc: the price of handing the file to it.
void import_pandoc(benchmark::State& state) {
  const Book& input = book();
  if (!input.ok()) {
    state.SkipWithError("cannot write the book");
    return;
  }
  // Quotes keep a path with spaces as one shell word, and the converted text goes to /dev/null, so
  // no output file is written.
  const std::string command = "pandoc -f docx -t markdown -o /dev/null '" + input.path().native() + "' 2>/dev/null";
  for (auto _ : state) {
    // A missing pandoc also ends up here, because the shell then returns a nonzero status.
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("pandoc not found or failed; reference unavailable");
      break;
    }
  }
  state.SetLabel("pandoc -f docx -t markdown, process start included");
}

}  // namespace

BENCHMARK(import_ours)->Name("docx_book_300/import_docx")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
// A fixed count of two replaces the library's own search for an iteration count. Real time matters
// here, as the work happens in a child process whose CPU time is not charged to this one.
BENCHMARK(import_pandoc)->Name("docx_book_300/pandoc")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
