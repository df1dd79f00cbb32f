/* The fonts of the typesetting. The program names the Chinese faces of its
 * original platform ("PingFang SC", "PingFangSC-Regular",
 * "PingFangSC-Semibold"); the project's fontconfig file maps them to Noto
 * Sans CJK SC, so that the program, its tests and every program that reads
 * its documents see the same faces.
 *
 * Threads: any; the configuration is loaded once, on first use, and never
 * changed after. */
#pragma once

#include <fontconfig/fontconfig.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The configuration that the project's fontconfig file describes, or the
 * system's own when that file cannot be loaded (the names then fall back to
 * whatever the system offers). Borrowed: never destroy it. */
FcConfig* velm_font_config(void);

#ifdef __cplusplus
}
#endif
