// The rules the native file dialogs follow whatever toolkit draws them: a
// filter matches its extensions in any letter case, and a save dialog adds
// the chosen filter's extension when the name the writer typed ends in none
// of that filter's extensions.
// Threads: pure functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velloma::file_dialogs {

// "md" -> "*.[mM][dD]": a glob that matches the extension in any case.
std::string glob_any_case(std::string_view extension);

// The chosen path, with ".<first extension>" appended when it does not end
// in one of `extensions` already (compared without regard to case).
std::filesystem::path with_extension(const std::filesystem::path& chosen, const std::vector<std::string>& extensions);

}  // namespace velloma::file_dialogs
