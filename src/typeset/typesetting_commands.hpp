// Reading and storing a manuscript's typesetting for the page. A save is
// guarded twice: by the manuscript's revision (the bands must fit the text
// they were made for) and by the token of the stored entry (the entry must be
// the one the page last saw). Both run under the library lock from first step
// to last, and a save commits the manifest against the digest it loaded.
//
// Threads: blocking threads; the library lock serialises them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "interface/ipc.hpp"
#include "library/library.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"
#include "library/typography.hpp"

namespace velloma::typography {

inline constexpr std::string_view kReadOnly = "READ_ONLY";
inline constexpr std::string_view kInvalidTypeRange = "INVALID_TYPE_RANGE";
inline constexpr std::string_view kTypeConflict = "TYPE_CONFLICT";

Result<Saved> read_typesetting(ipc::Reredi& state, Shell& shell, const library::Item& at, std::string_view revision);

// The token of the entry as stored now; none when no entry is left.
Result<std::optional<std::string>> save_typesetting(ipc::Reredi& state, Shell& shell, const library::Item& at,
                                                    std::string_view revision,
                                                    const std::optional<std::string>& token, const Styles& styles);

}  // namespace velloma::typography
