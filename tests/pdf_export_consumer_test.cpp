// Our PDF export read by poppler's tools, which most PDF readers on Linux
// are built on: page sizes and breaks (pdfinfo), the text layer and where
// each word stands (pdftotext), the embedded faces (pdffonts), and the pages
// as pixels (pdftoppm), compared character by character with the glyphs that
// FreeType rasterises from the font files themselves. Every program runs with
// the fontconfig file that the export itself reads.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "consumer_run.hpp"
#include "test_support.hpp"
#include "typeset/publish.hpp"
#include "velm_fonts.hpp"

namespace velloma::publish {
namespace {

namespace fs = std::filesystem;
using test::contents;
using test::Ran;
using test::run;
using test::succeeded;
using test::write;

constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kBottomMargin = 52;

class PdfInPoppler : public ::testing::Test {
 protected:
  fs::path exported(std::string_view name, std::string_view text, const std::vector<std::uint64_t>& titles = {}) {
    auto bytes = pdf(text, titles);
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    const fs::path file = scratch_ / std::string(name);
    write(file, bytes.ok() ? *bytes : std::string());
    return file;
  }

  std::string info(const fs::path& file) {
    const Ran ran = run({"pdfinfo", file.native()}, scratch_.path());
    EXPECT_TRUE(succeeded(ran));
    return ran.out;
  }

  test::ScratchDir scratch_{"pdf-consumer"};
};

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST_F(PdfInPoppler, PagesAreA4AndBreakAfter42BodyLines) {
  const std::string empty = info(exported("empty.pdf", ""));
  EXPECT_NE(empty.find("Pages:           1\n"), std::string::npos) << empty;
  EXPECT_NE(empty.find("Page size:       595.28 x 841.89 pts (A4)"), std::string::npos) << empty;

  EXPECT_NE(info(exported("42.pdf", numbered_lines(42))).find("Pages:           1\n"), std::string::npos);
  const fs::path two = exported("43.pdf", numbered_lines(43));
  EXPECT_NE(info(two).find("Pages:           2\n"), std::string::npos);
  const Ran second = run({"pdftotext", "-f", "2", "-l", "2", two.native(), "-"}, scratch_.path());
  EXPECT_TRUE(succeeded(second));
  EXPECT_EQ(second.out, "line 43\n\n\f");
}

TEST_F(PdfInPoppler, ChineseTextComesBackInEmbeddedFaces) {
  const fs::path file = exported("zh.pdf", "# 第一章 风起\n正文内容，含 Latin 字母。", {0});
  const Ran text = run({"pdftotext", file.native(), "-"}, scratch_.path());
  EXPECT_TRUE(succeeded(text));
  EXPECT_NE(text.out.find("第一章 风起"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("正文内容，含 Latin 字母。"), std::string::npos) << text.out;

  const Ran fonts = run({"pdffonts", file.native()}, scratch_.path());
  EXPECT_TRUE(succeeded(fonts));
  const std::regex face("(NotoSansCJKsc-(Regular|Bold))\\s+\\S.*\\s(yes|no)\\s+(yes|no)\\s+(yes|no)");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(fonts.out.begin(), fonts.out.end(), face); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
    EXPECT_EQ((*it)[3], "yes") << "embedded: " << (*it)[0];
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NotoSansCJKsc-Bold", "NotoSansCJKsc-Regular"})) << fonts.out;
}

// ---- Where the words stand ----

struct WordBox {
  std::size_t page = 0;  // from 0
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // points from the top left
  std::string text;
};

std::string unescaped(std::string text) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : kEntities) {
    for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += character.size()) {
      text.replace(at, entity.size(), character);
    }
  }
  return text;
}

// Every word of the document, page by page, as `pdftotext -bbox` finds it.
std::vector<WordBox> word_boxes(const fs::path& file, const fs::path& scratch) {
  const Ran boxes = run({"pdftotext", "-bbox", file.native(), "-"}, scratch);
  EXPECT_TRUE(succeeded(boxes));
  std::vector<WordBox> found;
  std::size_t pages = 0;
  std::istringstream lines(boxes.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<page ") != std::string::npos) ++pages;
    WordBox box;
    int end = 0;
    if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%n", &box.x0, &box.y0,
                    &box.x1, &box.y1, &end) != 4 ||
        end == 0) {
      continue;
    }
    const std::size_t close = line.rfind("</word>");
    if (close == std::string::npos || close < static_cast<std::size_t>(end)) continue;
    box.page = pages - 1;
    box.text = unescaped(line.substr(end, close - end));
    found.push_back(std::move(box));
  }
  return found;
}

TEST_F(PdfInPoppler, LinesAdvanceBy155PercentOfTheirSize) {
  const auto boxes = word_boxes(exported("pitch.pdf", "first\nsecond"), scratch_.path());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NEAR(boxes[1].y0 - boxes[0].y0, 17.05, 0.01);
  // The first baseline lies 56.89 points below the top edge, inside the
  // line's box.
  EXPECT_LT(boxes[0].y0, 56.89);
  EXPECT_GT(boxes[0].y1, 56.89);
}

// A book of every kind of line: titled manuscripts, headings of levels 1 to
// 3, empty lines, long body lines that wrap, in Chinese and Latin script.
std::pair<std::string, std::vector<std::uint64_t>> mixed_book() {
  std::string text;
  std::vector<std::uint64_t> titles;
  const auto add = [&](std::string_view line) {
    text += line;
    text += '\n';
  };
  const std::string long_body =
      "她推开窗，听见远处的钟声，一下一下，像是从很久以前传来。Rain fell on the harbour all night long, "
      "and the boats knocked against the pier. 风停了，港口安静下来，只剩下灯塔的光一圈一圈地扫过水面。";
  for (int chapter = 1; chapter <= 12; ++chapter) {
    if (chapter % 3 == 1) {
      titles.push_back(utf8::utf16_length(text));
      add("第" + std::to_string(chapter) + "卷 远航 Voyage " + std::to_string(chapter));
    }
    add("# 第" + std::to_string(chapter) + "章 开端 Chapter " + std::to_string(chapter));
    for (int part = 1; part <= 3; ++part) {
      add("## 第" + std::to_string(part) + "节 港口");
      add(long_body);
      add("");
      add("### 小节 " + std::to_string(part));
      add("短句。");
      add("最后一段文字，结束本节。" + long_body.substr(0, 60));
    }
  }
  return {text, titles};
}

bool intersect(const WordBox& a, const WordBox& b) {
  // Boxes that only touch do not intersect; poppler's figures carry a few
  // decimals.
  constexpr double kTouch = 0.01;
  return a.x0 < b.x1 - kTouch && b.x0 < a.x1 - kTouch && a.y0 < b.y1 - kTouch && b.y0 < a.y1 - kTouch;
}

TEST_F(PdfInPoppler, LinesOfMixedSizesNeverOverlapNorPassTheBottomMargin) {
  const auto [text, titles] = mixed_book();
  const fs::path file = exported("mixed.pdf", text, titles);
  const auto boxes = word_boxes(file, scratch_.path());
  ASSERT_GT(boxes.size(), 500u);
  std::size_t pages = 0;
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const std::string where = "page " + std::to_string(boxes[i].page + 1) + ": \"" + boxes[i].text + "\"";
    pages = std::max(pages, boxes[i].page + 1);
    if (boxes[i].y1 > kPageHeight - kBottomMargin) faults.push_back(where + " reaches below the bottom margin");
    for (std::size_t j = i + 1; j < boxes.size() && boxes[j].page == boxes[i].page; ++j) {
      if (intersect(boxes[i], boxes[j])) faults.push_back(where + " and \"" + boxes[j].text + "\" overlap");
    }
  }
  EXPECT_GT(pages, 3u) << "the book fills several pages";
  for (std::size_t k = 0; k < std::min<std::size_t>(faults.size(), 5); ++k) ADD_FAILURE() << faults[k];
  EXPECT_EQ(faults.size(), 0u);
}

// ---- The pages as pixels ----

// A page rendered by pdftoppm: 8-bit gray (P5) or RGB (P6).
struct Image {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::string bytes;

  // Whether the pixel is at least half black; outside the page, not.
  bool inked(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * channels;
    int sum = 0;
    for (int c = 0; c < channels; ++c) sum += static_cast<unsigned char>(bytes[at + c]);
    return sum / channels < 128;
  }

  // How far the pixel is from gray: 0 for black, white and grays.
  int colour(int x, int y) const {
    if (channels != 3 || x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    const auto [low, high] = std::minmax({static_cast<unsigned char>(bytes[at]),
                                          static_cast<unsigned char>(bytes[at + 1]),
                                          static_cast<unsigned char>(bytes[at + 2])});
    return high - low;
  }
};

Image read_pnm(const fs::path& file) {
  const std::string data = contents(file);
  Image image;
  std::istringstream header(data);
  std::string magic;
  int maximum = 0;
  header >> magic >> image.width >> image.height >> maximum;
  EXPECT_TRUE((magic == "P5" || magic == "P6") && maximum == 255) << file;
  image.channels = magic == "P6" ? 3 : 1;
  const auto start = static_cast<std::size_t>(header.tellg()) + 1;
  image.bytes = data.substr(start);
  EXPECT_EQ(image.bytes.size(), static_cast<std::size_t>(image.width) * image.height * image.channels) << file;
  return image;
}

// The top `points` of every page at `dpi`: in gray and without
// anti-aliasing, so that each glyph is exactly what FreeType's monochrome
// rasteriser makes of it; or anti-aliased in colour when `colour`.
std::vector<Image> rendered(const fs::path& file, int dpi, double points, const fs::path& scratch,
                            bool colour = false) {
  const fs::path folder = scratch / ("pages-" + file.stem().native() + (colour ? "-colour" : ""));
  fs::create_directories(folder);
  std::vector<std::string> args = {"pdftoppm", "-r", std::to_string(dpi), "-x", "0", "-y", "0", "-W",
                                   std::to_string(std::lround(kPageWidth * dpi / 72)), "-H",
                                   std::to_string(std::lround(points * dpi / 72))};
  if (!colour) args.insert(args.end(), {"-gray", "-aa", "no", "-aaVector", "no"});
  args.push_back(file.native());
  args.push_back((folder / "page").native());
  EXPECT_TRUE(succeeded(run(args, scratch)));
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path());
  // page-1, page-2, ... or page-01, ...: the same width within one run.
  std::sort(names.begin(), names.end());
  std::vector<Image> pages;
  for (const auto& name : names) pages.push_back(read_pnm(name));
  return pages;
}

// The bounding box of inked pixels.
struct Bounds {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  void add(int x, int y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  bool empty() const { return x1 < 0; }
};

// Black and white pixels, row by row (1 for inked).
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> inked;
  Bounds bounds;  // of what is inked
  int count = 0;  // of inked pixels

  // Fills in `bounds` and `count` from `inked`.
  void measure() {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (inked[static_cast<std::size_t>(y) * width + x] != 0) {
          bounds.add(x, y);
          ++count;
        }
      }
    }
  }
};

// A glyph as FreeType rasterises it from the font file, unhinted and in
// black and white, as poppler draws it without anti-aliasing.
class Rasteriser {
 public:
  Rasteriser() { EXPECT_EQ(FT_Init_FreeType(&library_), 0); }
  ~Rasteriser() {
    for (auto& [key, face] : faces_) FT_Done_Face(face);
    FT_Done_FreeType(library_);
  }
  Rasteriser(const Rasteriser&) = delete;
  Rasteriser& operator=(const Rasteriser&) = delete;

  Bitmap glyph(const std::string& file, unsigned index, char32_t character, double points, int dpi) {
    FT_Face face = this->face(file, index);
    Bitmap glyph;
    if (face == nullptr) return glyph;
    FT_Set_Char_Size(face, 0, std::lround(points * 64), dpi, dpi);
    if (FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO) != 0) return glyph;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.inked.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
    for (int y = 0; y < glyph.height; ++y) {
      const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
      for (int x = 0; x < glyph.width; ++x) {
        glyph.inked[static_cast<std::size_t>(y) * glyph.width + x] = row[x / 8] >> (7 - x % 8) & 1;
      }
    }
    glyph.measure();
    return glyph;
  }

 private:
  FT_Face face(const std::string& file, unsigned index) {
    const auto key = std::make_pair(file, index);
    if (auto known = faces_.find(key); known != faces_.end()) return known->second;
    FT_Face face = nullptr;
    if (FT_New_Face(library_, file.c_str(), index, &face) != 0) face = nullptr;
    faces_.emplace(key, face);
    return face;
  }

  FT_Library library_ = nullptr;
  std::map<std::pair<std::string, unsigned>, FT_Face> faces_;
};

// What is drawn in a word's box, widened a little sideways, where a glyph's
// ink may reach past its advance.
Bitmap cell_of(const Image& page, const WordBox& box, int dpi) {
  const double scale = dpi / 72.0;
  constexpr int kSpill = 2;
  const int x0 = static_cast<int>(std::floor(box.x0 * scale)) - kSpill;
  const int y0 = static_cast<int>(std::floor(box.y0 * scale));
  Bitmap cell;
  cell.width = static_cast<int>(std::ceil(box.x1 * scale)) + kSpill - x0;
  cell.height = static_cast<int>(std::ceil(box.y1 * scale)) - y0;
  cell.inked.resize(static_cast<std::size_t>(cell.width) * cell.height);
  for (int y = std::max(0, -y0); y < cell.height && y0 + y < page.height; ++y) {
    for (int x = std::max(0, -x0); x < cell.width && x0 + x < page.width; ++x) {
      cell.inked[static_cast<std::size_t>(y) * cell.width + x] = page.inked(x0 + x, y0 + y) ? 1 : 0;
    }
  }
  cell.measure();
  return cell;
}

// How far the cell is from the glyph: the pixels inked in one of them only,
// over the pixels inked in either, with the glyph where it fits best next to
// the place that lines up their inked boxes; 0 for the same picture.
double mismatch(const Bitmap& cell, const Bitmap& glyph) {
  if (cell.bounds.empty() || glyph.bounds.empty()) return 1;
  double best = 1;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      // Glyph pixel (x, y) lands on cell pixel (x + ox, y + oy).
      const int ox = cell.bounds.x0 - glyph.bounds.x0 + dx;
      const int oy = cell.bounds.y0 - glyph.bounds.y0 + dy;
      const int top = std::max(glyph.bounds.y0, -oy);
      const int bottom = std::min(glyph.bounds.y1, cell.height - 1 - oy);
      const int left = std::max(glyph.bounds.x0, -ox);
      const int right = std::min(glyph.bounds.x1, cell.width - 1 - ox);
      int both = 0;
      for (int y = top; y <= bottom; ++y) {
        const unsigned char* own = glyph.inked.data() + static_cast<std::ptrdiff_t>(y) * glyph.width;
        const unsigned char* drawn = cell.inked.data() + static_cast<std::ptrdiff_t>(y + oy) * cell.width;
        for (int x = left; x <= right; ++x) both += own[x] & drawn[x + ox];
      }
      const int either = glyph.count + cell.count - both;
      best = std::min(best, static_cast<double>(either - both) / either);
    }
  }
  return best;
}

struct FaceFile {
  std::string file;
  unsigned index = 0;
};

// The face fontconfig gives the export for one of its face names.
FaceFile face_of(std::string_view family) {
  const auto* face = velloma::shim::fonts().named(family);
  EXPECT_NE(face, nullptr) << family;
  return face != nullptr ? FaceFile{face->file, face->index} : FaceFile{};
}

// The first face in fontconfig's order for the body face that has
// `character`: where the export's fallback finds it.
FaceFile fallback_face(char32_t character) {
  FcConfig* config = velloma::shim::fonts().config();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("PingFangSC-Regular"));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(config, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
  FaceFile found;
  for (int i = 0; sorted != nullptr && i < sorted->nfont && found.file.empty(); ++i) {
    FcCharSet* characters = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &characters) != FcResultMatch ||
        !FcCharSetHasChar(characters, character) ||
        FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch) {
      continue;
    }
    FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
    found = {reinterpret_cast<const char*>(file), static_cast<unsigned>(index)};
  }
  if (sorted != nullptr) FcFontSetDestroy(sorted);
  return found;
}

// The 3,755 characters of level 1 of GB 2312 (rows 16 to 55), as ICU's
// converter decodes them; the converter maps the five empty cells at the end
// of row 55 to private-use characters, which are left out.
std::u32string gb2312_level1() {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("GB2312", &error);
  EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  std::u32string characters;
  for (int row = 0xB0; row <= 0xD7; ++row) {
    for (int cell = 0xA1; cell <= 0xFE; ++cell) {
      const char bytes[2] = {static_cast<char>(row), static_cast<char>(cell)};
      UChar decoded[4];
      UErrorCode failed = U_ZERO_ERROR;
      ucnv_reset(converter);
      const int length = ucnv_toUChars(converter, decoded, 4, bytes, 2, &failed);
      if (U_SUCCESS(failed) && length == 1 && decoded[0] >= 0x4E00 && decoded[0] <= 0x9FFF) {
        characters.push_back(decoded[0]);
      }
    }
  }
  ucnv_close(converter);
  return characters;
}

constexpr std::u32string_view kCjkPunctuation =
    U"，。、；：？！…—·‘’“”（）《》〈〉【】「」『』〔〕～￥％＋－＝";

struct Drawn {
  char32_t character;
  bool bold;
};

// The characters in lines of 26, one character per word so that poppler
// boxes each; as body lines, then again as bold lines (level 3 headings, at
// body size).
std::string grid(std::u32string_view characters, std::vector<Drawn>& order) {
  constexpr std::size_t kPerLine = 26;
  std::string text;
  for (const bool bold : {false, true}) {
    for (std::size_t at = 0; at < characters.size(); at += kPerLine) {
      std::u32string line = bold ? U"### " : U"";
      for (std::size_t k = at; k < std::min(at + kPerLine, characters.size()); ++k) {
        if (k > at) line += U' ';
        line += characters[k];
        order.push_back({characters[k], bold});
      }
      text += utf8::from_utf32(line) + "\n";
    }
  }
  return text;
}

TEST_F(PdfInPoppler, EveryCommonCharacterIsDrawnAsTheFontDrawsIt) {
  const std::u32string han = gb2312_level1();
  ASSERT_EQ(han.size(), 3755u);
  std::u32string ascii;
  for (char32_t c = 0x21; c < 0x7F; ++c) ascii.push_back(c);
  // A line holds characters of one group only: shaped beside Han
  // characters, the face's Chinese forms of digits and Latin punctuation
  // replace the default forms that FreeType draws for the comparison.
  const std::u32string groups[] = {han, ascii, std::u32string(kCjkPunctuation)};

  // Each page is an export of its own, as a short document is: cairo embeds
  // a subset of a face per document, and a glyph that the subset leaves
  // incomplete only shows where few other glyphs share the subset. The
  // pages are joined into one file for the readers.
  constexpr std::size_t kPerPage = 104;
  std::vector<Drawn> order;
  std::vector<std::string> join = {"qpdf", "--empty", "--pages"};
  for (const std::u32string& group : groups) {
    for (std::size_t at = 0; at < group.size(); at += kPerPage) {
      const std::string name = "part-" + std::to_string(join.size()) + ".pdf";
      join.push_back(exported(name, grid(std::u32string_view(group).substr(at, kPerPage), order)).native());
    }
  }
  const fs::path file = scratch_ / "grid.pdf";
  join.push_back("--");
  join.push_back(file.native());
  ASSERT_TRUE(succeeded(run(join, scratch_.path()), {file}));

  constexpr int kDpi = 144;
  // Eight lines a page: the first baseline is 56.89 points from the top,
  // the next ones 17.05 apart.
  const auto pages = rendered(file, kDpi, 56.89 + 7 * 17.05 + 10, scratch_.path());
  const auto boxes = word_boxes(file, scratch_.path());
  ASSERT_EQ(boxes.size(), order.size()) << "one word per character";
  const FaceFile regular = face_of("PingFangSC-Regular");
  const FaceFile bold = face_of("PingFangSC-Semibold");
  Rasteriser rasteriser;
  int failures = 0;
  for (std::size_t i = 0; i < order.size() && failures < 20; ++i) {
    const std::string expected = utf8::from_utf32(std::u32string(1, order[i].character));
    const std::string where = "\"" + expected + "\"" + (order[i].bold ? " bold" : "");
    ASSERT_EQ(boxes[i].text, expected) << "the text layer at " << i;
    ASSERT_LT(boxes[i].page, pages.size());
    const Bitmap cell = cell_of(pages[boxes[i].page], boxes[i], kDpi);
    if (cell.count < 2) {
      ADD_FAILURE() << where << " leaves its cell empty";
      ++failures;
      continue;
    }
    const FaceFile& face = order[i].bold ? bold : regular;
    const double differ = mismatch(cell, rasteriser.glyph(face.file, face.index, order[i].character, 11, kDpi));
    // The same glyph differs in no pixel; of the nearest look-alikes in GB
    // 2312 (杨 and 扬, 桶 and 捅), 8 to 13 pixels in a hundred differ.
    if (differ > 0.02) {
      ADD_FAILURE() << where << " is not drawn as its font draws it (" << differ * 100 << "% of its pixels differ)";
      ++failures;
    }
  }
}

// Cairo's subsetter misread this glyph of the body face (its first hint
// mask follows drawing operators) and left out a subroutine it calls; alone
// in a document, nothing else in the subset needed that subroutine.
TEST_F(PdfInPoppler, AGlyphCairoMisreadIsDrawnWhole) {
  const fs::path file = exported("ru.pdf", "如");
  constexpr int kDpi = 144;
  const auto pages = rendered(file, kDpi, 80, scratch_.path());
  const auto boxes = word_boxes(file, scratch_.path());
  ASSERT_EQ(boxes.size(), 1u);
  ASSERT_EQ(pages.size(), 1u);
  const FaceFile face = face_of("PingFangSC-Regular");
  const Bitmap cell = cell_of(pages[0], boxes[0], kDpi);
  EXPECT_GT(cell.count, 50);
  EXPECT_LE(mismatch(cell, Rasteriser().glyph(face.file, face.index, U'如', 11, kDpi)), 0.02);
}

std::string postscript_name(const FaceFile& face) {
  FT_Library library = nullptr;
  FT_Face loaded = nullptr;
  std::string name;
  if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, face.file.c_str(), face.index, &loaded) == 0) {
    if (const char* found = FT_Get_Postscript_Name(loaded)) name = found;
    FT_Done_Face(loaded);
  }
  FT_Done_FreeType(library);
  return name;
}

// 𝔸 (a mathematical letter) is not in Noto Sans CJK SC, nor is 🌊 (an
// emoji); 한 (a Hangul syllable) is. Each comes from an installed font that
// has it, not as a box of hex digits.
TEST_F(PdfInPoppler, CharactersTheFaceLacksComeFromOtherInstalledFonts) {
  const fs::path file = exported("fallback.pdf", "甲 𝔸 乙 한 丙 🌊 丁");
  const FaceFile mathematical = fallback_face(U'𝔸');
  ASSERT_FALSE(mathematical.file.empty()) << "no installed font has U+1D538";
  const FaceFile emoji = fallback_face(U'🌊');
  ASSERT_FALSE(emoji.file.empty()) << "no installed font has U+1F30A (scripts/setup installs one)";
  const FaceFile body = face_of("PingFangSC-Regular");

  const Ran listed = run({"pdffonts", file.native()}, scratch_.path());
  EXPECT_TRUE(succeeded(listed));
  const std::string& fonts = listed.out;
  EXPECT_NE(fonts.find("+" + postscript_name(mathematical)), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("+NotoSansCJKsc-Regular"), std::string::npos) << fonts;

  constexpr int kDpi = 144;
  const auto boxes = word_boxes(file, scratch_.path());
  std::map<std::string, WordBox> words;
  for (const auto& box : boxes) words[box.text] = box;
  for (const char* text : {"甲", "𝔸", "乙", "한", "丙", "丁"}) ASSERT_EQ(words.count(text), 1u) << text;

  const auto pages = rendered(file, kDpi, 80, scratch_.path());
  ASSERT_EQ(pages.size(), 1u);
  Rasteriser rasteriser;
  EXPECT_LE(mismatch(cell_of(pages[0], words["𝔸"], kDpi),
                     rasteriser.glyph(mathematical.file, mathematical.index, U'𝔸', 11, kDpi)),
            0.02);
  EXPECT_LE(mismatch(cell_of(pages[0], words["한"], kDpi), rasteriser.glyph(body.file, body.index, U'한', 11, kDpi)),
            0.02);

  // The colour emoji is drawn as a picture, between 丙 and 丁; a box of hex
  // digits would be black.
  const auto coloured = rendered(file, kDpi, 80, scratch_.path(), true);
  ASSERT_EQ(coloured.size(), 1u);
  const double scale = kDpi / 72.0;
  int colourful = 0;
  for (int y = static_cast<int>(words["丙"].y0 * scale); y < words["丙"].y1 * scale; ++y) {
    for (int x = static_cast<int>(words["丙"].x1 * scale); x < words["丁"].x0 * scale; ++x) {
      colourful += coloured[0].colour(x, y) > 64 ? 1 : 0;
    }
  }
  EXPECT_GT(colourful, 20);
}

}  // namespace
}  // namespace velloma::publish
