// Faces for the page layout, found by fontconfig and loaded for HarfBuzz.
//
// The layout names the Chinese faces of its original platform; the project's
// fontconfig file maps them to faces installed here (Noto Sans CJK SC). The
// file is read from the path in VELLOMA_FONTS_CONF when that is set and not
// empty, else from the copy `cmake --install` put beside the program (in
// share/velloma/ next to its bin/), else from the path the build chose (the
// source tree's fonts.conf). When that file cannot be read or gives
// no fonts, the system's own configuration is used instead, so a missing
// file or a missing face leads to fontconfig's best match, never to no font.
//
// Promised: a face is loaded once per library and lives as long as it; the
// process-wide library lives as long as the process. A `Face` is immutable,
// and HarfBuzz reads an immutable face safely from several threads.
//
// Threads: every member function may be called from any thread; matching and
// loading run under the library's one lock.
#pragma once

#include <hb.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

typedef struct _FcConfig FcConfig;

namespace velloma::shim {

inline constexpr const char* kFontsConfVariable = "VELLOMA_FONTS_CONF";
inline constexpr std::string_view kRegularFamily = "PingFangSC-Regular";
inline constexpr std::string_view kBoldFamily = "PingFangSC-Semibold";

// The configuration file the process-wide library reads.
std::string fonts_conf_path();

// The same for a program at `program` (an absolute path).
std::string fonts_conf_path(const std::filesystem::path& program);

struct Face {
  hb_face_t* face = nullptr;  // immutable
  unsigned units_per_em = 0;
  std::string file;
  unsigned index = 0;  // within a font collection
  std::string family;
  bool bold = false;
  bool italic = false;
};

class FontLibrary {
 public:
  // Reads the configuration at `conf_path`, or the system's own when that
  // fails or holds no fonts.
  explicit FontLibrary(const std::string& conf_path);
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // The best match for a family name, whatever family it turns out to be;
  // null only when fontconfig has no font at all or the file does not load.
  const Face* named(std::string_view family);

  // The face of `base`'s own family with the given traits, or null when the
  // family has no face with them (fontconfig would offer a face of another
  // family or without the trait). Asking for the base's own traits gives
  // the base.
  const Face* with_traits(const Face& base, bool bold, bool italic);

  // The configuration itself, for the PDF drawing's Pango font map, so that
  // the layout and the PDF find the same faces. Fontconfig reads it safely
  // from any thread; it lives as long as the library.
  FcConfig* config() const { return config_; }

 private:
  const Face* match(std::string_view family, std::optional<bool> bold, std::optional<bool> italic);
  Face* load(const std::string& file, unsigned index);

  std::mutex lock_;
  FcConfig* config_ = nullptr;
  std::map<std::pair<std::string, unsigned>, std::unique_ptr<Face>> faces_;
  std::map<std::string, const Face*, std::less<>> named_;
  std::map<std::tuple<const Face*, bool, bool>, const Face*> variants_;
};

// The library of the process, made on first use from `fonts_conf_path`.
FontLibrary& fonts();

}  // namespace velloma::shim
