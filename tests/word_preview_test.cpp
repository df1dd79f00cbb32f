/*
 * Prepares, pages and releases a Word preview of a 1200-paragraph document kept in a scratch
 * directory. Preparing lays the text out under a token, and page requests must name the token that
 * is live, or they end in PREVIEW_CANCELLED. The concurrent tests park a layout in the layout
 * seam, act on the main thread meanwhile, and then let the layout go on.
 */
#include "typeset/word_preview.hpp"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

#include "base/files.hpp"
#include "interface/scripted_shell.hpp"
#include "test_support.hpp"

namespace velloma::word_preview {
namespace {

namespace fs = std::filesystem;
using json::Json;

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 1200; ++i) text_ += "第" + std::to_string(i) + "段，正文在这里继续。\n";
    // The file and text_ must stay equal, because the digest of text_ is the revision that the
    // one-argument prepare passes.
    test::write(scratch_ / "Documents" / "Velloma" / "文稿箱" / "a.md", text_);
  }
  // The seam's lambdas capture locals of a test by reference, so none may stay installed after
  // that test.
  void TearDown() override { set_layout_seam(nullptr); }

  Result<Json> prepare(std::string_view token, std::string_view revision) {
    return prepare_word(preview_, state_, shell_, library::Item{"managed", "a.md"}, revision, {}, token);
  }
  Result<Json> prepare(std::string_view token) { return prepare(token, files::digest(text_)); }

  std::string text_;
  // Declared before shell_, whose initialiser builds its paths from it.
  test::ScratchDir scratch_{"preview"};
  ScriptedShell shell_{scratch_ / "data", scratch_ / "Documents", Json::array(), nullptr};
  ipc::Reredi state_;
  Preview preview_;
};

TEST_F(PreviewTest, PagesComeSixteenAtATimeWithSortedKeys) {
  auto pages = prepare("t");
  ASSERT_TRUE(pages.ok()) << pages.error();
  const std::size_t count = (*pages)["starts"].size();
  ASSERT_GT(count, 16u);
  EXPECT_EQ((*pages)["flow"].size(), count + 1);
  EXPECT_EQ(pages->begin().key(), "flow");

  EXPECT_EQ(word_pages(preview_, "t", 0, 100)->size(), 16u);
  EXPECT_EQ(word_pages(preview_, "t", 0, 0)->size(), 0u);
  EXPECT_EQ(word_pages(preview_, "t", count - 1, 5)->size(), 1u);
  EXPECT_EQ(word_pages(preview_, "t", count, 5)->size(), 0u);
  // Adding 100 to this start would wrap round to 96, so a plain sum could pass for a range inside
  // the document.
  EXPECT_EQ(word_pages(preview_, "t", std::numeric_limits<std::uint64_t>::max() - 3, 100)->size(), 0u);

  const Json line = (*word_pages(preview_, "t", 0, 1))[0][0];
  std::string previous;
  for (const auto& member : line.items()) {
    EXPECT_LT(previous, member.key()) << "keys in ascending order";
    previous = member.key();
  }
  EXPECT_EQ(word_pages(preview_, "other", 0, 1).error(), "PREVIEW_CANCELLED");
}

TEST_F(PreviewTest, ANewerPreparationCancelsTheOlder) {
  std::promise<void> second_done;
  auto second_finished = second_done.get_future().share();
  std::atomic<int> layouts{0};
  // Holds the first layout back until the second preparation has finished.
  set_layout_seam([&] {
    // The counter's old value is 0 for the first layout only; the second reads 1 and runs straight
    // through.
    if (layouts++ == 0) second_finished.wait();
  });
  auto first = std::async(std::launch::async, [&] { return prepare("A"); });
  while (layouts.load() == 0) std::this_thread::yield();
  // The loop above has seen the first layout begin, so B is certain to arrive while A is still
  // parked.
  auto second = prepare("B");
  second_done.set_value();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(first.get().error(), "PREVIEW_CANCELLED");
  EXPECT_EQ(word_pages(preview_, "A", 0, 1).error(), "PREVIEW_CANCELLED");
  EXPECT_TRUE(word_pages(preview_, "B", 0, 1).ok());
}

TEST_F(PreviewTest, ReleasingDuringTheLayoutLeavesNoJob) {
  std::promise<void> released;
  auto release_seen = released.get_future().share();
  std::atomic<bool> waiting{false};
  set_layout_seam([&] {
    waiting = true;
    release_seen.wait();
  });
  auto prepared = std::async(std::launch::async, [&] { return prepare("A"); });
  while (!waiting) std::this_thread::yield();
  // A's layout is parked here, so the release comes before there is a finished job to drop; the
  // layout must notice it on waking.
  ASSERT_TRUE(release_word(preview_, "A").ok());
  released.set_value();
  EXPECT_EQ(prepared.get().error(), "PREVIEW_CANCELLED");
  EXPECT_EQ(word_pages(preview_, "A", 0, 1).error(), "PREVIEW_CANCELLED");
}

TEST_F(PreviewTest, ReleaseWithAnotherTokenChangesNothing) {
  ASSERT_TRUE(prepare("live").ok());
  ASSERT_TRUE(release_word(preview_, "stale").ok());
  EXPECT_TRUE(word_pages(preview_, "live", 0, 1).ok());
  ASSERT_TRUE(release_word(preview_, "live").ok());
  EXPECT_EQ(word_pages(preview_, "live", 0, 1).error(), "PREVIEW_CANCELLED");
}

TEST_F(PreviewTest, AStaleRevisionDropsThePreviousJobAllTheSame) {
  ASSERT_TRUE(prepare("old").ok());
  // The digest of other text cannot match the file, so this preparation fails, yet it has already
  // displaced the old token.
  EXPECT_EQ(prepare("new", files::digest("something else")).error(), "CONFLICT");
  EXPECT_EQ(word_pages(preview_, "old", 0, 1).error(), "PREVIEW_CANCELLED");
  EXPECT_EQ(word_pages(preview_, "new", 0, 1).error(), "PREVIEW_CANCELLED");
}

}  // namespace
}  // namespace velloma::word_preview
