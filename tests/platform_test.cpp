#include "library/platform.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "event_recorder.hpp"
#include "base/files.hpp"
#include "velm.h"
#include "velm_watch.hpp"

namespace velloma::platform {
namespace {

using namespace velloma::testing;

// ---- Paths for the shim ----

struct PathCase {
  std::string_view name;
  std::string path;
  std::string expected_error;  // empty: converted unchanged
};

const PathCase kPaths[] = {
    {"plain", "/home/writer/novel", ""},
    {"Chinese", "/home/writer/文稿箱", ""},
    {"not UTF-8", "/home/writer/\xff\xfe", "INVALID_PATH"},
    {"a truncated character", "/home/writer/\xe6\x96", "INVALID_PATH"},
    {"a NUL byte", std::string("/ho\0me", 6), "nul byte found in provided data at position: 3"},
    {"a NUL byte and not UTF-8", std::string("/\0\xff", 3), "INVALID_PATH"},
};

TEST(CString, RefusesWhatTheShimCannotTake) {
  for (const PathCase& c : kPaths) {
    auto converted = platform::c(c.path);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(converted) << c.name << ": " << converted.error();
      EXPECT_EQ(*converted, c.path) << c.name;
    } else {
      ASSERT_FALSE(converted) << c.name;
      EXPECT_EQ(converted.error(), c.expected_error) << c.name;
    }
  }
}

// ---- Grants through the core ----

using CoreGrants = Scratch;

TEST_F(CoreGrants, RememberAndRestoreAFolder) {
  const fs::path novel = folder("novel");
  const fs::path bookmark = dir_ / "scope-0123.bookmark";
  ASSERT_TRUE(remember(novel, bookmark));
  EXPECT_TRUE(restore(novel, bookmark));
  release(novel);
  // The bookmark is a note, not a permission: another folder asked with it
  // counts when it opens at its path, a missing one does not.
  const fs::path other = folder("other");
  EXPECT_TRUE(restore(other, bookmark));
  release(other);
  EXPECT_FALSE(restore(dir_ / "missing", bookmark));
}

TEST_F(CoreGrants, RememberFailsWithItsTextAndWritesNothing) {
  const struct {
    std::string_view name;
    fs::path folder, bookmark;
    std::string expected;
  } cases[] = {
      {"missing folder", dir_ / "missing", dir_ / "a.bookmark", "ACCESS"},
      {"folder name not UTF-8", folder("\xff\xfe"), dir_ / "b.bookmark", "INVALID_PATH"},
      {"bookmark name not UTF-8", folder("novel"), dir_ / "\xff.bookmark", "INVALID_PATH"},
      {"NUL in the bookmark name", folder("novel"), fs::path(dir_.string() + std::string("/c\0.bookmark", 12)),
       std::string(files::kNulInData) + std::to_string(dir_.string().size() + 2)},
  };
  for (const auto& c : cases) {
    auto remembered = remember(c.folder, c.bookmark);
    ASSERT_FALSE(remembered) << c.name;
    EXPECT_EQ(remembered.error(), c.expected) << c.name;
  }
  // The folder whose name is not UTF-8 exists, yet no bookmark came of it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// ---- The application handle ----

TEST(ApplicationHandle, IsStoredOnceAndCarriesDiskNotices) {
  Recorder& first = recorder();
  store_handle(std::make_unique<Recorder>());  // ignored, and freed
  EXPECT_EQ(handle(), &first);

  const std::size_t before = first.count();
  velm_disk_changed();
  // A failed emit is ignored; the next notice still goes out.
  first.set_failing(true);
  velm_disk_changed();
  first.set_failing(false);
  velm_disk_changed();
  const auto events = first.events();
  ASSERT_EQ(events.size(), before + 3);
  for (std::size_t i = before; i < events.size(); ++i) {
    EXPECT_EQ(events[i].name, "reredi-disk");
    EXPECT_TRUE(events[i].payload.is_null());
  }
}

class Throwing : public EventSink {
 public:
  Result<void> emit(std::string_view, const json::Json&) override { throw std::runtime_error("broken handle"); }
};

// Death tests run in a fresh process, where no handle has been stored yet.
TEST(ApplicationHandleDeathTest, AFailureInsideTheNoticeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        store_handle(std::make_unique<Throwing>());
        velm_disk_changed();
      },
      "");
}

TEST(ApplicationHandleDeathTest, BeforeItIsStoredNoWatchStarts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const fs::path root = fs::temp_directory_path() / ("velloma-platform-" + temp::random_suffix(8));
        fs::create_directory(root);
        velm_disk_changed();  // no handle: nothing to do
        watch({{root, true}});
        const bool started = shim::watch_restarts() != 0 || shim::watched_folders() != 0;
        store_handle(std::make_unique<Recorder>());
        watch({{root, true}});
        const bool started_after = shim::watched_folders() != 0;
        velm_watch("[]");
        fs::remove(root);
        std::_Exit(!started && started_after ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- Handing roots to the watcher ----

class Watch : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    recorder();
    a_ = folder("a");
    b_ = folder("b");
    c_ = folder("c");
  }
  fs::path a_, b_, c_;
};

TEST_F(Watch, RestartsOnlyWhenTheListOfOnlineRootsChanges) {
  const struct {
    std::string_view name;
    std::vector<WatchedRoot> roots;
    bool restarts;
    std::size_t folders;
  } steps[] = {
      {"first list", {{a_, true}, {b_, true}}, true, 2},
      {"the same list", {{a_, true}, {b_, true}}, false, 2},
      {"an offline root besides", {{a_, true}, {c_, false}, {b_, true}}, false, 2},
      {"the same roots reordered", {{b_, true}, {a_, true}}, true, 2},
      {"one root more", {{b_, true}, {a_, true}, {c_, true}}, true, 3},
      {"no root online", {{a_, false}, {b_, false}}, true, 0},
      {"no root at all", {}, false, 0},
  };
  for (const auto& step : steps) {
    const unsigned long before = shim::watch_restarts();
    watch(step.roots);
    EXPECT_EQ(shim::watch_restarts() - before, step.restarts ? 1u : 0u) << step.name;
    EXPECT_EQ(shim::watched_folders(), step.folders) << step.name;
  }
}

// A NUL byte would survive JSON escaping and then cut the path short in the
// shim, watching some other folder; such a root never reaches it.
TEST_F(Watch, ARootThatCannotBeConvertedLeavesTheWatchAsItIs) {
  watch({{a_, true}});
  const unsigned long before = shim::watch_restarts();
  for (const fs::path& odd : {folder("\xff\xfe"), fs::path(b_.string() + std::string("\0/c", 3))}) {
    watch({{a_, true}, {odd, true}});
    EXPECT_EQ(shim::watch_restarts(), before);
  }
  EXPECT_EQ(recorder().after([&] { write(a_ / "chapter.md"); }), 1u);
}

// Ten thousand writes over two seconds cost at most one notice per quarter
// second, and at least one.
TEST_F(Watch, AStormOfWritesRaisesAtMostOneNoticePerBatch) {
  constexpr int kWrites = 10'000;
  constexpr auto kSpan = std::chrono::seconds(2);
  fs::create_directories(a_ / "part one");
  watch({{a_, true}});

  const std::size_t before = recorder().count();
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  for (int i = 0; i < kWrites; ++i) {
    std::this_thread::sleep_until(start + kSpan * i / kWrites);
    const fs::path where = i % 2 ? a_ : a_ / "part one";
    std::ofstream(where / ("chapter " + std::to_string(i % 50) + ".md")) << "draft " << i;
    last = std::chrono::steady_clock::now();
  }
  const double seconds = std::chrono::duration<double>(last - start).count();
  recorder().after([] {}, false);

  const std::size_t notices = recorder().count() - before;
  EXPECT_GE(notices, 1u);
  EXPECT_LE(notices, static_cast<std::size_t>(std::ceil(seconds / 0.25)) + 1) << seconds << " s of writes";
}

}  // namespace
}  // namespace velloma::platform
