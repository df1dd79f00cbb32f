/*
 * Lists the supported files below a library folder, as paths relative to its root, in the order
 * the tree shows them. The whole root is walked depth first, each folder sorted by its listed
 * order, and the paths under the wanted folder are then picked out, which keeps their order.
 */
#include "tidy_members.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>

#include "entry_names.hpp"
#include "files.hpp"

namespace velloma::folder_tidy {

namespace fs = std::filesystem;

namespace {

using OrderMap = std::map<std::string, outline_store::Names>;

struct Entry {
  std::string name;
  bool folder = false;
  std::uint64_t index = std::numeric_limits<std::uint64_t>::max();  // unlisted: after every listed name
};

// The tree's order within one folder.
bool before(const Entry& a, const Entry& b) {
  // Unlisted entries share the highest index, so among them folders come first, then names in byte
  // order.
  if (a.index != b.index) return a.index < b.index;
  if (a.folder != b.folder) return a.folder;
  return a.name < b.name;
}

Result<void> walk(const fs::path& root, const std::string& rel, const OrderMap& order, std::vector<std::string>& out) {
  const fs::path folder = rel.empty() ? root : root / rel;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return fail(files::error(ec));
  std::vector<Entry> entries;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    std::string name = listing->path().filename().string();
    if (!library::relative(name)) continue;
    struct stat st{};
    // Links are not followed: one is neither folder nor regular file here and is skipped, so a
    // link to a parent cannot make the walk endless.
    if (::lstat(listing->path().c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // removed while the folder was listed
      return fail(files::error(errno));
    }
    const bool is_folder = S_ISDIR(st.st_mode);
    if (!is_folder && !(S_ISREG(st.st_mode) && files::supported(listing->path()))) continue;
    entries.push_back(Entry{std::move(name), is_folder});
  }
  // A failed increment ends the loop like a finished listing; without this check a partial list
  // would pass as complete.
  if (ec) return fail(files::error(ec));

  if (auto listed = order.find(rel); listed != order.end()) {
    // A name listed twice takes its last index.
    for (std::size_t i = 0; i < listed->second.size(); ++i) {
      // Listed "a", "b", "a" gives a 2 and b 1, so b comes first; listed names not on disk match
      // nothing.
      for (auto& entry : entries) {
        if (entry.name == listed->second[i]) entry.index = i;
      }
    }
  }
  std::stable_sort(entries.begin(), entries.end(), before);

  for (const auto& entry : entries) {
    const std::string child = library::child(rel, entry.name);
    if (!entry.folder) {
      out.push_back(child);
      continue;
    }
    if (auto inner = walk(root, child, order, out); !inner) return inner;
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> members(const library::Library& library, const library::Item& folder) {
  std::vector<std::string> all;
  auto root = library.root(folder.root);
  if (!root) return all;  // offline: the tree lists nothing
  std::error_code ec;
  fs::directory_iterator probe(*root, ec);
  if (ec) return all;  // cannot be listed at its top: offline too
  auto catalogue = library.catalogue(folder.root);
  if (!catalogue) return catalogue.failure();
  // A failed load is no error: every entry then counts as unlisted.
  auto loaded = catalogue->load();
  const OrderMap no_order;
  if (auto walked = walk(catalogue->root(), "", loaded ? loaded->manifest.order : no_order, all); !walked) {
    return walked.failure();
  }
  if (folder.rel.empty()) return all;
  std::vector<std::string> inside;
  // The slash keeps "part2/x" out of folder "part".
  const std::string prefix = folder.rel + "/";
  for (auto& rel : all) {
    if (rel.starts_with(prefix)) inside.push_back(std::move(rel));
  }
  return inside;
}

}  // namespace velloma::folder_tidy
