// Test-only: an input method the journeys play, installed on the view by the
// first "ime" hook. It composes what it is told (a preedit with its cursor,
// a commit, a cancel) through WebKitGTK's input-method context, as IBus or
// Fcitx5 do through theirs: a reset or a focus-out from the view ends the
// composition without committing it, and a Return pressed while composing
// commits the preedit and is taken by the input method. It remembers the last candidate area
// the view reported, which is where a real input method puts its window.
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velloma::gtk {

// One step, as a JSON object with one of:
//   {"preedit": text, "cursor": n}   compose (n characters into the text;
//                                     default its end)
//   {"commit": text}                  end the composition with this text
//   {"cancel": true}                  end it without text (Escape)
//   {"window": "out" | "in"}          the window loses or regains focus
//   {}                                nothing; only the answer
// The answer: {"preedit": text, "composing": bool, "area": {x, y, width,
// height} or null, "resets": n}: the area the view last reported, in the
// view's own coordinates, and the number of resets and focus-outs it sent.
Result<json::Json> play_input_method(WebKitWebView* view, GtkWidget* window, const json::Json& step);

}  // namespace velloma::gtk
