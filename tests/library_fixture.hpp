// What the tests of the library's tree, creations and moves share: a fresh
// library in a scratch folder (a data folder and a managed folder under
// "Documents"), an added root beside it on request, and small readers of
// files, manifests and trees.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "library/library.hpp"
#include "base/temp.hpp"

namespace velloma::library::testing {

namespace fs = std::filesystem;

class LibraryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("velloma-library-" + temp::random_suffix(8));
    fs::create_directories(base_);
    managed_ = base_ / "Documents" / "Velloma" / "文稿箱";
    auto opened = Library::open(base_ / "data", managed_);
    ASSERT_TRUE(opened.ok()) << opened.error();
    library_.emplace(std::move(*opened));
  }
  void TearDown() override { fs::remove_all(base_); }

  Library& library() { return *library_; }

  // Registers a folder beside the managed one as an added root, with an
  // empty manifest.
  std::string add_root(const std::string& name) {
    const fs::path folder = base_ / name;
    fs::create_directories(folder);
    const std::string id = root_identifier(folder, library().settings.managed);
    library().settings.managed.push_back(Mount{false, id, folder});
    EXPECT_TRUE(library().catalogue(id)->update([](outline_store::Manifest&) {}).ok());
    return id;
  }

  static void write(const fs::path& path, std::string_view bytes = "") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  outline_store::Manifest manifest(std::string_view id = kManagedId) {
    auto loaded = library().catalogue(id)->load();
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    return loaded.ok() ? loaded->manifest : outline_store::Manifest{};
  }
  void edit_manifest(const std::function<void(outline_store::Manifest&)>& edit, std::string_view id = kManagedId) {
    auto updated = library().catalogue(id)->update(edit);
    ASSERT_TRUE(updated.ok()) << updated.error();
  }

  // The nodes of one root as "rel" for a manuscript and "rel/" for a folder.
  std::vector<std::string> listed(std::string_view id = kManagedId) {
    auto workspace = library().snapshot();
    EXPECT_TRUE(workspace.ok()) << workspace.error();
    std::vector<std::string> out;
    if (!workspace.ok()) return out;
    for (const Root& root : workspace->roots) {
      if (root.id != id) continue;
      for (const Node& node : root.nodes) out.push_back(node.folder ? node.rel + "/" : node.rel);
    }
    return out;
  }

  // Every entry below `root` but the cache databases, as "rel" or "rel/".
  static std::vector<std::string> entries(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      std::string rel = fs::relative(e.path(), root).string();
      out.push_back(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path base_, managed_;
  std::optional<Library> library_;
};

}  // namespace velloma::library::testing
