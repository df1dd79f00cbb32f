#include "velm_fonts.h"

#include <unistd.h>

namespace {

FcConfig* load() {
  // Checked first: fontconfig reports a missing file on standard error.
  if (::access(VELLOMA_FONTS_CONF, R_OK) == 0) {
    FcConfig* config = FcConfigCreate();
    if (config && FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(VELLOMA_FONTS_CONF), FcFalse) &&
        FcConfigBuildFonts(config)) {
      return config;
    }
    if (config) FcConfigDestroy(config);
  }
  return FcInitLoadConfigAndFonts();
}

}  // namespace

extern "C" FcConfig* velm_font_config(void) {
  static FcConfig* const config = load();
  return config;
}
