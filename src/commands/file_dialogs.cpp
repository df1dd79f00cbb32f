/*
 * Works on names and patterns as plain strings, without touching the disk. Letters are folded one
 * byte at a time, so bytes outside ASCII get no Unicode case mapping.
 */
#include "commands/file_dialogs.hpp"

#include <cctype>

namespace velloma::file_dialogs {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for the negative values a UTF-8
// byte can have as a plain char.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string glob_any_case(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // A glob character is put in brackets so that it stands for itself.
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// With {"md", "markdown"}, "a.MD" stays as it is and "notes.txt" becomes "notes.txt.md". A bare
// ".md" has no stem, so it becomes ".md.md".
std::filesystem::path with_extension(const std::filesystem::path& chosen, const std::vector<std::string>& extensions) {
  if (extensions.empty()) return chosen;
  const std::string name = lower(chosen.filename().string());
  for (const auto& e : extensions) {
    std::string tail(1, '.');
    tail += lower(e);
    if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return chosen;
  }
  std::string name_with = chosen.filename().string();
  name_with += '.';
  name_with += extensions.front();
  return chosen.parent_path() / name_with;
}

}  // namespace velloma::file_dialogs
