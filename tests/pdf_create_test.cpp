/*
 * Checks the PDF writer from its parts up to its C entry point. The FaceCopies tests ask for
 * copies of a font face that hold certain glyphs, and see how a copy grows and is shared between
 * calls. The Baselines tests feed line sizes to the layout and compare page and baseline with
 * figures worked out by hand. The PdfCreate tests call velm_pdf_create with JSON lines, each in a
 * fresh folder, and look at its result, 1 or 0, and at the file it leaves.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "pdf_faces.hpp"
#include "pdf_pages.hpp"
#include "velm_fonts.hpp"
#include "velm_pdf.h"

namespace {

namespace fs = std::filesystem;
using velloma::shim::pdf::Baselines;
using velloma::shim::pdf::face_copy;
using velloma::shim::pdf::has_cff_outlines;
using velloma::shim::pdf::Placement;

// Baselines carries page and position from one call of next to the following one, so each list
// gets a new object and starts at the top of page 0.
std::vector<Placement> placed(const std::vector<double>& sizes) {
  Baselines baselines;
  std::vector<Placement> out;
  for (double size : sizes) out.push_back(baselines.next(size));
  return out;
}

void expect_at(const Placement& got, std::size_t page, double baseline, const std::string& what) {
  EXPECT_EQ(got.page, page) << what;
  EXPECT_NEAR(got.baseline, baseline, 1e-9) << what;
}

// A face as fontconfig finds it for the export, loaded by HarfBuzz.
struct LoadedFace {
  // When no face is found, `face` stays null and `glyphs` empty, so a test must check `face`
  // first. HarfBuzz objects are reference counted: the face keeps the blob alive, which is why the
  // blob can be released at once.
  explicit LoadedFace(std::string_view family) {
    const auto* found = velloma::shim::fonts().named(family);
    if (found == nullptr) return;
    file = found->file;
    index = found->index;
    hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
    face = hb_face_create(blob, index);
    hb_blob_destroy(blob);
    hb_font_t* font = hb_font_create(face);
    // A character the face lacks is entered as glyph 0, the placeholder.
    for (const char32_t c : {U'如', U'好', U'堃'}) hb_font_get_nominal_glyph(font, c, &glyphs[c]);
    hb_font_destroy(font);
  }
  ~LoadedFace() { hb_face_destroy(face); }

  hb_face_t* face = nullptr;
  std::string file;
  unsigned index = 0;
  std::map<char32_t, hb_codepoint_t> glyphs;
};

// The caller owns the set and must release it with hb_set_destroy.
hb_set_t* set_of(std::initializer_list<hb_codepoint_t> values) {
  hb_set_t* set = hb_set_create();
  for (const auto value : values) hb_set_add(set, value);
  return set;
}

TEST(FaceCopies, HoldWhatTheyAreAskedForAndGrowWhenADocumentNeedsMore) {
  const LoadedFace body("PingFangSC-Regular");
  ASSERT_NE(body.face, nullptr);
  ASSERT_TRUE(has_cff_outlines(body.face));
  hb_set_t* none = hb_set_create();
  hb_set_t* ru = set_of({U'如'});
  hb_set_t* kun = set_of({U'堃'});  // not in GB 2312

  // The fourth argument lists characters, the fifth glyph indices. Copies outlive the call, so the
  // order of the steps below matters: what the first copy holds is checked before a later request
  // enlarges it.
  const auto first = face_copy(body.face, body.file, body.index, ru, none);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->holds(body.glyphs.at(U'如')));
  EXPECT_TRUE(first->holds(body.glyphs.at(U'好'))) << "GB 2312 comes with the first copy";
  EXPECT_TRUE(first->holds(0)) << "the placeholder glyph";

  const auto grown = face_copy(body.face, body.file, body.index, kun, none);
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(grown->holds(body.glyphs.at(U'堃')));
  EXPECT_TRUE(grown->holds(body.glyphs.at(U'如'))) << "a larger copy keeps what the first held";
  // The same pointer comes back, not just an equal copy: 如 is already in the larger one, so
  // nothing new is built.
  EXPECT_EQ(face_copy(body.face, body.file, body.index, ru, none), grown) << "and serves the documents before";

  hb_set_t* by_index = set_of({body.glyphs.at(U'堃') + 1});
  const auto asked = face_copy(body.face, body.file, body.index, ru, by_index);
  ASSERT_NE(asked, nullptr);
  EXPECT_TRUE(asked->holds(body.glyphs.at(U'堃') + 1));
  // Glyph indices start at 0, so the glyph count is the first index past the end.
  hb_set_t* beyond = set_of({hb_face_get_glyph_count(body.face)});
  EXPECT_EQ(face_copy(body.face, body.file, body.index, ru, beyond), nullptr) << "a glyph the face does not have";
  // An existing copy already holds 如, yet the request fails: a copy belongs to its font file, and
  // this one cannot be read.
  EXPECT_EQ(face_copy(body.face, "/nonexistent/face.otf", 0, ru, none), nullptr);
  for (hb_set_t* set : {none, ru, kun, by_index, beyond}) hb_set_destroy(set);
}

TEST(FaceCopies, OnlyFacesWithCffOutlinesNeedThem) {
  // Whatever face fontconfig gives for DejaVu Sans has TrueType outlines.
  const LoadedFace latin("DejaVu Sans");
  ASSERT_NE(latin.face, nullptr);
  EXPECT_FALSE(has_cff_outlines(latin.face)) << latin.file;
}

TEST(Baselines, LinesOfOneSize) {
  // Each line advances by 1.55 times its size, here 17.05. After 42 lines the running baseline is
  // 785 - 42 * 17.05 = 68.9, less than 52 + 17.05 = 69.05, so the next line opens a page; 85 lines
  // fill two pages and begin a third.
  const auto lines = placed(std::vector<double>(85, 11));
  expect_at(lines[0], 0, 785, "the first line");
  expect_at(lines[1], 0, 767.95, "the second line, 17.05 lower");
  expect_at(lines[41], 0, 785 - 41 * 17.05, "the 42nd line, still on the first page");
  expect_at(lines[42], 1, 785, "the 43rd line begins the second page");
  expect_at(lines[84], 2, 785, "the 85th line begins the third page");

  const auto titles = placed({24, 24});
  expect_at(titles[1], 0, 785 - 37.2, "a title after a title");
}

TEST(Baselines, ALargerLineMovesDownByTheDifferenceOfTheAdvances) {
  // Body, title, spacer, body: the title stands 1.55 times its own size
  // below the body line, not the body line's advance plus nothing.
  const auto lines = placed({11, 24, 6, 11, 19, 15, 11});
  expect_at(lines[0], 0, 785, "body");
  expect_at(lines[1], 0, 785 - 37.2, "title after body");
  expect_at(lines[2], 0, 785 - 37.2 - 37.2, "a smaller spacer after the title, by the title's advance");
  expect_at(lines[3], 0, 785 - 37.2 - 37.2 - 17.05, "body after the spacer, by its own advance");
  expect_at(lines[4], 0, 785 - 37.2 - 37.2 - 17.05 - 29.45, "heading 1 after body");
  expect_at(lines[5], 0, 785 - 37.2 - 37.2 - 17.05 - 29.45 - 29.45, "heading 2 after heading 1");
}

TEST(Baselines, TheBottomRuleUsesTheLinesOwnAdvance) {
  // 41 body lines leave the running baseline at 785 - 41 * 17.05 = 85.95:
  // a title needs 89.2 and so begins a new page; a heading 2 needs 75.25,
  // stays, and moves down by 23.25 - 17.05.
  std::vector<double> sizes(41, 11);
  sizes.push_back(24);
  expect_at(placed(sizes).back(), 1, 785, "a title that does not fit");
  sizes.back() = 15;
  const Placement heading = placed(sizes).back();
  expect_at(heading, 0, 85.95 - (23.25 - 17.05), "a heading that fits");
  EXPECT_GE(heading.baseline - 52, 17.05) << "its baseline keeps the smaller advance above the margin";
  // The first line of a page never moves down.
  sizes = std::vector<double>(42, 11);
  sizes.push_back(19);
  expect_at(placed(sizes).back(), 1, 785, "a heading that begins a page");
}

class PdfCreate : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "pdf-create-test-XXXXXX").native();
    // mkdtemp overwrites the X's in place, so the name has to be a writable string, and it holds
    // the real folder afterwards.
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file that cannot be opened reads as an empty string, which then fails the check for the PDF
  // header.
  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path dir_;
};

TEST_F(PdfCreate, EmptyListIsADocument) {
  const fs::path out = dir_ / "print.pdf";
  EXPECT_EQ(velm_pdf_create(out.c_str(), "[]"), 1);
  const std::string bytes = read(out);
  EXPECT_TRUE(bytes.starts_with("%PDF-"));
  // Found in the raw bytes, so even an empty list yields a page with its size.
  EXPECT_NE(bytes.find("595.28 841.89"), std::string::npos) << "A4 media box";
}

TEST_F(PdfCreate, RefusesWhatDoesNotReadAsLinesAndWritesNothing) {
  struct Case {
    const char* name;
    const char* json;
  };
  const Case cases[] = {
      {"not JSON", "[[\"a\", 11, false]"},
      {"not an array", "{}"},
      {"a line that is not an array", "[\"a\"]"},
      {"two elements", "[[\"a\", 11]]"},
      {"four elements", "[[\"a\", 11, false, 1]]"},
      {"size as text", "[[\"a\", \"11\", false]]"},
      {"text as number", "[[1, 11, false]]"},
      {"bold as number", "[[\"a\", 11, 0]]"},
      {"negative size", "[[\"a\", -11, false]]"},
      {"zero size", "[[\"a\", 0, false]]"},
      {"size no font takes", "[[\"a\", 1e9, false]]"},
  };
  for (const auto& c : cases) {
    // The cases share one path, so a file left behind by one of them would also fail those after
    // it.
    const fs::path out = dir_ / "refused.pdf";
    EXPECT_EQ(velm_pdf_create(out.c_str(), c.json), 0) << c.name;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
}

TEST_F(PdfCreate, FileThatCannotBeCreated) {
  // The parent folder does not exist, and the call must report that instead of creating it.
  const fs::path out = dir_ / "missing" / "print.pdf";
  EXPECT_EQ(velm_pdf_create(out.c_str(), R"([["a",11.0,false]])"), 0);
}

// The file is opened at once but most of it is written at the end; a device
// that refuses the writes must not be reported as a written document.
TEST_F(PdfCreate, FailedWritesAreNotSuccess) {
  // On Linux this device opens normally and fails each write as if the disk were full. Were it
  // absent, the calls could fail at opening and the test would pass without trying a write.
  ASSERT_TRUE(fs::exists("/dev/full"));
  EXPECT_EQ(velm_pdf_create("/dev/full", R"([["页面",11.0,false]])"), 0);
  EXPECT_EQ(velm_pdf_create("/dev/full", "[]"), 0);
}

// Noncharacters and NUL have no glyph; the text around them is still drawn
// instead of the whole document failing.
TEST_F(PdfCreate, TextWithCharactersThatHaveNoGlyph) {
  const fs::path out = dir_ / "odd.pdf";
  // The literal is split after each escape, because a hex escape would swallow a following letter
  // such as b as another digit. NUL is written as a JSON escape, since a raw one would end the C
  // string early.
  const std::string json = "[[\"a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c\xEF\xB7\x90" "d\xF0\x9F\xBF\xBF" "e\\u0000f\",11.0,false]]";
  EXPECT_EQ(velm_pdf_create(out.c_str(), json.c_str()), 1);
  EXPECT_TRUE(read(out).starts_with("%PDF-"));
}

}  // namespace
