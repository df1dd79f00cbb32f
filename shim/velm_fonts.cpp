/*
 * Resolves family names, with optional bold and italic, to HarfBuzz faces through fontconfig. A
 * configuration path is chosen once and loaded into the library. Each request then goes through a
 * lookup table and, on a miss, a fontconfig match that loads the font file it names. One lock
 * covers the tables, and the faces live as long as the library, so callers and tables can hold
 * plain pointers to them.
 */
#include "velm_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#ifndef VELLOMA_DEFAULT_FONTS_CONF
#define VELLOMA_DEFAULT_FONTS_CONF ""
#endif
// Relative to the folder of the installed program.
#ifndef VELLOMA_INSTALLED_FONTS_CONF
#define VELLOMA_INSTALLED_FONTS_CONF "../share/velloma/fonts.conf"
#endif

namespace velloma::shim {

namespace {

bool has_fonts(FcConfig* config) {
  const FcFontSet* set = FcConfigGetFonts(config, FcSetSystem);
  return set != nullptr && set->nfont > 0;
}

// fontconfig quietly accepts a file it cannot find when asked not to
// complain (and complaining would print), so the file is checked first and
// the result must hold some font.
FcConfig* load_config(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  if (!path.empty() && !error && ::access(absolute.c_str(), R_OK) == 0) {
    FcConfig* config = FcConfigCreate();
    if (config != nullptr) {
      const auto* name = reinterpret_cast<const FcChar8*>(absolute.c_str());
      if (FcConfigParseAndLoad(config, name, FcFalse) && FcConfigBuildFonts(config) && has_fonts(config)) {
        return config;
      }
      FcConfigDestroy(config);
    }
  }
  // Falls back to the system's own configuration. This too can be null, which makes every match
  // answer null.
  return FcInitLoadConfigAndFonts();
}

// A variable font reports its weight as a range; its default counts.
double number(FcPattern* pattern, const char* object, double otherwise) {
  int whole = 0;
  if (FcPatternGetInteger(pattern, object, 0, &whole) == FcResultMatch) return whole;
  double value = 0;
  if (FcPatternGetDouble(pattern, object, 0, &value) == FcResultMatch) return value;
  return otherwise;
}

}  // namespace

std::string fonts_conf_path() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  return fonts_conf_path(error ? std::filesystem::path() : program);
}

// The first hit wins: the environment variable, taken without checking that the file exists, then
// the installed file, then the built-in default. With the default relative path, a program at
// /opt/app/bin/x looks for /opt/app/share/velloma/fonts.conf.
std::string fonts_conf_path(const std::filesystem::path& program) {
  const char* chosen = std::getenv(kFontsConfVariable);
  if (chosen != nullptr && *chosen != '\0') return chosen;
  if (!program.empty()) {
    const auto installed = (program.parent_path() / VELLOMA_INSTALLED_FONTS_CONF).lexically_normal();
    std::error_code error;
    if (std::filesystem::is_regular_file(installed, error)) return installed;
  }
  return VELLOMA_DEFAULT_FONTS_CONF;
}

FontLibrary::FontLibrary(const std::string& conf_path) : config_(load_config(conf_path)) {}

FontLibrary::~FontLibrary() {
  // The other two tables point into this one and own nothing, so each face is released exactly
  // once.
  for (auto& [key, face] : faces_) hb_face_destroy(face->face);
  if (config_ != nullptr) FcConfigDestroy(config_);
}

const Face* FontLibrary::named(std::string_view family) {
  std::lock_guard hold(lock_);
  // A null found here is an answer too: a family that failed before is not searched for again.
  if (auto known = named_.find(family); known != named_.end()) return known->second;
  const Face* face = match(family, std::nullopt, std::nullopt);
  named_.emplace(std::string(family), face);
  return face;
}

const Face* FontLibrary::with_traits(const Face& base, bool bold, bool italic) {
  // Traits are added to the base's, never taken away, as a symbolic-trait
  // copy with the traits as both value and mask does.
  bold = bold || base.bold;
  italic = italic || base.italic;
  if (bold == base.bold && italic == base.italic) return &base;
  std::lock_guard hold(lock_);
  // The base's address can serve as a key because faces sit on the heap and are not removed before
  // the library goes.
  const auto key = std::make_tuple(&base, bold, italic);
  if (auto known = variants_.find(key); known != variants_.end()) return known->second;
  const Face* face = match(base.family, bold, italic);
  // Fontconfig answers with the nearest font it has, so a family without an italic may come back
  // upright or as another family. Such a result becomes null, and is remembered as null.
  if (face != nullptr && (face->family != base.family || face->bold != bold || face->italic != italic)) {
    face = nullptr;
  }
  variants_.emplace(key, face);
  return face;
}

// Callers hold the lock, since this reads and fills the face table. A trait left unset is not put
// in the pattern, so the configuration and fontconfig's defaults decide it.
const Face* FontLibrary::match(std::string_view family, std::optional<bool> bold, std::optional<bool> italic) {
  if (config_ == nullptr) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  const std::string name(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  if (bold) FcPatternAddInteger(pattern, FC_WEIGHT, *bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  if (italic) FcPatternAddInteger(pattern, FC_SLANT, *italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config_, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(config_, pattern, &result);
  FcPatternDestroy(pattern);
  if (found == nullptr) return nullptr;

  const Face* face = nullptr;
  FcChar8* file = nullptr;
  if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
    const auto index = static_cast<unsigned>(number(found, FC_INDEX, 0));
    // Keyed by file and index, so different families that resolve to one font share one face.
    auto known = faces_.find({reinterpret_cast<const char*>(file), index});
    if (known != faces_.end()) {
      face = known->second.get();
    } else if (Face* loaded = load(reinterpret_cast<const char*>(file), index)) {
      FcChar8* found_family = nullptr;
      if (FcPatternGetString(found, FC_FAMILY, 0, &found_family) == FcResultMatch) {
        loaded->family = reinterpret_cast<const char*>(found_family);
      }
      // Semi-bold already counts as bold, medium does not; oblique counts as italic.
      loaded->bold = number(found, FC_WEIGHT, FC_WEIGHT_REGULAR) >= FC_WEIGHT_DEMIBOLD;
      loaded->italic = number(found, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
      face = loaded;
    }
  }
  // The file and family strings belong to this pattern, so it is freed only after they have been
  // copied.
  FcPatternDestroy(found);
  return face;
}

Face* FontLibrary::load(const std::string& file, unsigned index) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
  if (blob == nullptr) return nullptr;
  hb_face_t* hb = hb_face_create(blob, index);
  // The face keeps its own reference to the blob.
  hb_blob_destroy(blob);
  // A file that is not a font gives HarfBuzz's empty face.
  if (hb_face_get_glyph_count(hb) == 0 || hb_face_get_upem(hb) == 0) {
    hb_face_destroy(hb);
    return nullptr;
  }
  hb_face_make_immutable(hb);
  auto face = std::make_unique<Face>();
  face->face = hb;
  face->units_per_em = hb_face_get_upem(hb);
  face->file = file;
  face->index = index;
  Face* stored = face.get();
  faces_.emplace(std::make_pair(file, index), std::move(face));
  return stored;
}

FontLibrary& fonts() {
  // Never destroyed: fonts may be in use on other threads at exit.
  static FontLibrary* library = new FontLibrary(fonts_conf_path());
  return *library;
}

}  // namespace velloma::shim
