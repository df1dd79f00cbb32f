#include "pdf_faces.hpp"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-subset.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>

#include <map>
#include <mutex>
#include <tuple>

namespace velloma::shim::pdf {

namespace {

// FreeType wants the making and releasing of faces of one library
// serialised; cairo releases a face on whichever thread lets it go last.
std::mutex& freetype_lock() {
  static std::mutex lock;
  return lock;
}

// Never destroyed: faces may be released at any time, even at exit.
FT_Library freetype() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  return library;
}

// A FreeType face over the bytes of a copy, which it reads from memory.
struct Loaded {
  FT_Face face = nullptr;
  hb_blob_t* bytes = nullptr;
};

void release(void* data) {
  auto* loaded = static_cast<Loaded*>(data);
  {
    std::lock_guard hold(freetype_lock());
    FT_Done_Face(loaded->face);
  }
  hb_blob_destroy(loaded->bytes);
  delete loaded;
}

const cairo_user_data_key_t kLoaded{};

// A cairo face over `bytes` (taken), or null.
cairo_font_face_t* cairo_face(hb_blob_t* bytes) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes, &length);
  auto* loaded = new Loaded{nullptr, bytes};
  {
    std::lock_guard hold(freetype_lock());
    FT_Library library = freetype();
    if (library == nullptr || length == 0 ||
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data), static_cast<FT_Long>(length), 0,
                           &loaded->face) != 0) {
      hb_blob_destroy(bytes);
      delete loaded;
      return nullptr;
    }
  }
  // The FreeType face goes with the cairo face, which cairo may keep in its
  // caches after the drawing.
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(loaded->face, 0);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(face, &kLoaded, loaded, release) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    release(loaded);
    return nullptr;
  }
  return face;
}

std::shared_ptr<const FaceCopy> make_copy(hb_face_t* face, const hb_set_t* characters, const hb_set_t* glyphs) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) return nullptr;
  hb_set_union(hb_subset_input_unicode_set(input), characters);
  hb_set_union(hb_subset_input_glyph_set(input), glyphs);
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_DESUBROUTINIZE |
                                       HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face, input);
  hb_subset_input_destroy(input);
  if (plan == nullptr) return nullptr;

  hb_set_t* held = hb_set_create();
  const hb_map_t* kept = hb_subset_plan_old_to_new_glyph_mapping(plan);
  const unsigned count = hb_face_get_glyph_count(face);
  for (hb_codepoint_t glyph = 0; glyph < count; ++glyph) {
    if (hb_map_has(kept, glyph)) hb_set_add(held, glyph);
  }
  hb_face_t* copy = hb_subset_plan_execute_or_fail(plan);
  hb_subset_plan_destroy(plan);
  cairo_font_face_t* drawn = nullptr;
  if (copy != nullptr) {
    drawn = cairo_face(hb_face_reference_blob(copy));
    hb_face_destroy(copy);
  }
  if (drawn == nullptr || !hb_set_allocation_successful(held) || !hb_set_is_subset(glyphs, held)) {
    if (drawn != nullptr) cairo_font_face_destroy(drawn);
    hb_set_destroy(held);
    return nullptr;
  }
  return std::make_shared<const FaceCopy>(drawn, held);
}

// The characters of GB 2312 and ASCII. Chinese text is nearly all within
// them, so a first copy that holds them serves most documents without
// growing.
const hb_set_t* common_characters() {
  static const hb_set_t* const characters = [] {
    hb_set_t* found = hb_set_create();
    for (hb_codepoint_t c = 0x20; c < 0x7F; ++c) hb_set_add(found, c);
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("GB2312", &error);
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    for (int row = 0xA1; U_SUCCESS(error) && row <= 0xF7; ++row) {
      for (int cell = 0xA1; cell <= 0xFE; ++cell) {
        const char bytes[2] = {static_cast<char>(row), static_cast<char>(cell)};
        UChar decoded[2];
        UErrorCode failed = U_ZERO_ERROR;
        ucnv_reset(converter);
        const int length = ucnv_toUChars(converter, decoded, 2, bytes, 2, &failed);
        // ICU's table fills the empty cells with private-use characters.
        if (U_SUCCESS(failed) && length == 1 && !(decoded[0] >= 0xE000 && decoded[0] <= 0xF8FF)) {
          hb_set_add(found, decoded[0]);
        }
      }
    }
    ucnv_close(converter);
    return found;
  }();
  return characters;
}

// A face file as it is now: a file replaced since (a font package upgraded)
// may number its glyphs differently, so it needs copies of its own.
using FileKey = std::tuple<std::string, unsigned, dev_t, ino_t, off_t, std::int64_t, long>;

struct Stored {
  hb_set_t* characters = hb_set_create();
  hb_set_t* glyphs = hb_set_create();
  std::shared_ptr<const FaceCopy> copy;
};

}  // namespace

FaceCopy::~FaceCopy() {
  cairo_font_face_destroy(face_);
  hb_set_destroy(glyphs_);
}

bool has_cff_outlines(hb_face_t* face) {
  hb_blob_t* table = hb_face_reference_table(face, HB_TAG('C', 'F', 'F', ' '));
  const bool found = hb_blob_get_length(table) > 0;
  hb_blob_destroy(table);
  return found;
}

std::shared_ptr<const FaceCopy> face_copy(hb_face_t* face, const std::string& file, unsigned index,
                                          const hb_set_t* characters, const hb_set_t* glyphs) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return nullptr;
  const FileKey key{file, index, status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
                    status.st_mtim.tv_nsec};

  // Never destroyed: copies may be asked for until the process ends.
  static std::mutex& lock = *new std::mutex;
  static auto& store = *new std::map<FileKey, Stored>;
  std::lock_guard hold(lock);
  Stored& stored = store[key];
  if (stored.copy && hb_set_is_subset(characters, stored.characters)) {
    bool all = true;
    for (hb_codepoint_t glyph = HB_SET_VALUE_INVALID; all && hb_set_next(glyphs, &glyph);) {
      all = stored.copy->holds(glyph);
    }
    if (all) return stored.copy;
  }
  // A larger copy, so that documents that share most characters share it.
  hb_set_t* wanted_characters = hb_set_copy(stored.characters);
  hb_set_union(wanted_characters, characters);
  hb_set_union(wanted_characters, common_characters());
  hb_set_t* wanted_glyphs = hb_set_copy(stored.glyphs);
  hb_set_union(wanted_glyphs, glyphs);
  auto copy = make_copy(face, wanted_characters, wanted_glyphs);
  if (copy) {
    std::swap(stored.characters, wanted_characters);
    std::swap(stored.glyphs, wanted_glyphs);
    stored.copy = copy;
  }
  hb_set_destroy(wanted_characters);
  hb_set_destroy(wanted_glyphs);
  return copy;
}

}  // namespace velloma::shim::pdf
