/*
 * Merges a folder's stored name order with what is on disk, then moves one name within it. The
 * disk listing is sorted first, names the list lacks are appended, and only then is the wanted
 * name taken out and put back, so the other names keep their relative order.
 */
#include "library/order.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/utf8.hpp"

namespace velloma::library {

namespace fs = std::filesystem;

namespace {

struct Present {
  std::string name;
  bool folder = false;
};

// The folder's visible folders and manuscripts, folders first, then by name
// as bytes. What cannot be read is left out: placing one name must not fail
// over a neighbour.
std::vector<Present> present_entries(const fs::path& folder) {
  std::vector<Present> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (!utf8::valid(name) || name.starts_with('.')) continue;
    std::error_code type_ec;
    // The status is that of the entry itself, so a symbolic link is neither a folder nor a regular
    // file and is left out.
    const fs::file_status status = it->symlink_status(type_ec);
    if (type_ec) continue;
    if (fs::is_directory(status)) {
      out.push_back({std::move(name), true});
    } else if (fs::is_regular_file(status) && files::supported(name)) {
      out.push_back({std::move(name), false});
    }
  }
  std::sort(out.begin(), out.end(), [](const Present& a, const Present& b) {
    if (a.folder != b.folder) return a.folder;
    return a.name < b.name;
  });
  return out;
}

}  // namespace

void position(OrderMap& order, const fs::path& folder, std::string_view folder_rel, std::string_view name,
              std::optional<std::string_view> before) {
  outline_store::Names& list = order[std::string(folder_rel)];
  std::set<std::string, std::less<>> listed(list.begin(), list.end());
  for (auto& entry : present_entries(folder)) {
    // With the list b, x and the folder holding a, b, c, the list becomes b, x, a, c: stored names
    // stay put, even when absent from disk.
    if (listed.insert(entry.name).second) list.push_back(std::move(entry.name));
  }
  std::erase(list, name);
  // Searched after the erase, which may invalidate iterators; a `before` equal to `name` is no
  // longer found, so the name goes last.
  auto at = before ? std::find(list.begin(), list.end(), *before) : list.end();
  list.insert(at, std::string(name));
}

}  // namespace velloma::library
