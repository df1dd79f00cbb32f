/*
 * Exercises the menu bar built from a set of flags, the translation of shortcuts for GTK, and the
 * commands and clicks around them. The bar is a tree of entries, which helpers flatten so that
 * tests can look entries up. Commands run through a CommandTable against a ScriptedShell that
 * records window state, theme, bar and events. A window action can answer before its step has run
 * on the main thread, so tests call settle before they look at the window.
 */
#include "commands/menus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "commands/commands.hpp"
#include "interface/scripted_shell.hpp"

namespace velloma::menus {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Adds each entry before its children, so the result follows the order of the menus. The pointers
// lead into the bar's own vectors and are valid only while that bar lives unchanged.
void collect(const std::vector<Entry>& entries, std::vector<const Entry*>& out) {
  for (const Entry& e : entries) {
    out.push_back(&e);
    collect(e.children, out);
  }
}

std::vector<const Entry*> all(const Bar& b) {
  std::vector<const Entry*> out;
  for (const Menu& m : b.menus) collect(m.entries, out);
  return out;
}

// An entry with an identifier is found by that alone; labels count only for entries without one.
// The result refers into `b`, so the bar must outlive it.
const Entry& find(const Bar& b, std::string_view id_or_label) {
  for (const Entry* e : all(b)) {
    if (e->id == id_or_label || (e->id.empty() && e->label == id_or_label)) return *e;
  }
  ADD_FAILURE() << "no entry " << id_or_label;
  // Static, so the reference returned after a failed search stays valid while the test goes on.
  static const Entry none;
  return none;
}

TEST(MenuBar, HoldsTheProgramsItemsInOrderAndTheStandardOnes) {
  const Bar b = bar({});
  std::vector<std::string_view> ids;
  int standards = 0;
  for (const Entry* e : all(b)) {
    if (!e->id.empty()) ids.push_back(e->id);
    if (e->standard != Standard::none) ++standards;
  }
  // Both lists are sorted because only their content is compared. A missing, extra or repeated
  // identifier on either side makes them differ.
  std::vector<std::string_view> listed = identifiers();
  std::sort(ids.begin(), ids.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(ids, listed);
  EXPECT_EQ(ids.size(), 35u);
  EXPECT_EQ(standards, 5) << "About, Cut, Copy, Paste, Select All";
  std::vector<std::string> titles;
  for (const Menu& m : b.menus) titles.push_back(m.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Velloma", "文件", "编辑", "显示", "帮助"}));
  EXPECT_EQ(b.menus[2].entries.back().label, kLastEditZh) << "the Edit menu ends with its last own item";
  EXPECT_EQ(find(b, "fullscreen").shortcut, "F11");
  EXPECT_EQ(find(b, "paste-plain").shortcut, "CmdOrCtrl+Alt+Shift+V");
}

TEST(MenuBar, LabelsFollowTheLanguage) {
  struct Case {
    std::string_view id;
    std::string_view zh, en;
  };
  const Case kLabels[] = {
      {"settings", "设置", "Settings"},
      {"new", "新建文稿", "New Manuscript"},
      {"paste-plain", "纯文本粘贴", "Paste as Plain Text"},
      {"search", "全书查找与替换", "Find and Replace in Library"},
      {"fit", "适合", "Zoom to Fit"},
      {"keys", "常用快捷键", "Keyboard Shortcuts"},
      {"folder-png", "图片", "Images"},
      {"export-doc", "DOC", "DOC"},
  };
  const Bar zh = bar({.en = false});
  const Bar en = bar({.en = true});
  for (const auto& c : kLabels) {
    EXPECT_EQ(find(zh, c.id).label, c.zh) << c.id;
    EXPECT_EQ(find(en, c.id).label, c.en) << c.id;
  }
  EXPECT_EQ(en.menus[0].title, "Velloma");
  EXPECT_EQ(en.menus[1].title, "File");
  EXPECT_EQ(en.menus[0].entries[0].label, "About Velloma");
  // The entry for the language in use carries the check mark.
  EXPECT_TRUE(find(en, "en").checked);
  EXPECT_FALSE(find(en, "zh").checked);
  EXPECT_TRUE(find(zh, "zh").checked);
  EXPECT_NE(zh.about_text, en.about_text);
  EXPECT_NE(en.about_text.find('\n'), std::string::npos) << "two lines";
}

TEST(MenuBar, ChecksAndEnabledItemsFollowTheFlags) {
  struct Case {
    Flags flags;
    std::string_view id;
    bool enabled, checked;
  };
  // An open document enables find and the export entries, and a folder enables folder-md. Some
  // entries stay disabled whatever is set: folder-png even with a folder, lock and history even
  // with both flags. import-doc needs neither. Day and night share the one dark flag, so exactly
  // one of them is checked.
  const Case kCases[] = {
      {{}, "find", false, false},
      {{.doc = true}, "find", true, false},
      {{}, "export-pdf", false, false},
      {{.doc = true}, "export-txt", true, false},
      {{}, "folder-doc", false, false},
      {{.folder = true}, "folder-md", true, false},
      {{.folder = true}, "folder-png", false, false},
      {{}, "import-doc", true, false},
      {{.doc = true, .folder = true}, "lock", false, false},
      {{.doc = true, .folder = true}, "history", false, false},
      {{}, "day", true, true},
      {{}, "night", true, false},
      {{.dark = true}, "day", true, false},
      {{.dark = true}, "night", true, true},
      {{}, "focus", true, false},
      {{.focus = true}, "focus", true, true},
  };
  for (const auto& c : kCases) {
    const Bar b = bar(c.flags);
    const Entry& e = find(b, c.id);
    EXPECT_EQ(e.enabled, c.enabled) << c.id;
    EXPECT_EQ(e.checked, c.checked) << c.id;
  }
  // The submenus themselves.
  auto submenu = [](const Bar& b, std::string_view label) {
    for (const Entry* e : all(b)) {
      if (e->kind == Entry::Kind::submenu && e->label == label) return e->enabled;
    }
    ADD_FAILURE() << label;
    return false;
  };
  EXPECT_FALSE(submenu(bar({}), "导出"));
  EXPECT_TRUE(submenu(bar({.doc = true}), "导出"));
  EXPECT_FALSE(submenu(bar({.doc = true}), "导出文件夹"));
  EXPECT_TRUE(submenu(bar({.folder = true}), "导出文件夹"));
  EXPECT_TRUE(submenu(bar({}), "导入"));
}

TEST(MenuBar, ShortcutsBecomeGtkAccelerators) {
  // Modifiers keep their order and gain angle brackets, with CmdOrCtrl becoming Control. A single
  // letter and the named key Comma go to lower case, while F11 stays as it is. An entry without a
  // shortcut gives an empty accelerator.
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"CmdOrCtrl+Comma", "<Control>comma"},
      {"CmdOrCtrl+Shift+N", "<Control><Shift>n"},
      {"CmdOrCtrl+Alt+Shift+V", "<Control><Alt><Shift>v"},
      {"Ctrl+Super+F", "<Control><Super>f"},
      {"F11", "F11"},
      {"", ""},
  };
  for (const auto& [shortcut, expected] : kCases) EXPECT_EQ(accelerator(shortcut), expected) << shortcut;
}

class WindowCommands : public ::testing::Test {
 protected:
  using Reply = ipc::Reply;

  // Runs a command and blocks until its reply arrives, possibly from another thread; a command
  // that never answers would hang the test. `args` must be valid JSON, as the parse result is used
  // unchecked. Repeated keys are kept, so the command itself gets to see them.
  Reply call(std::string_view name, std::string_view args) {
    auto parsed = json::parse(args, {.duplicates = json::DuplicateKeys::keep});
    std::promise<Reply> answered;
    auto reply = answered.get_future();
    EXPECT_TRUE(table_.call(name, *parsed, [&](Reply r) { answered.set_value(std::move(r)); }));
    return reply.get();
  }
  // Every request posted so far has run on the main thread.
  void settle() { (void)shell_.window_state(WindowQuery::maximized); }
  std::vector<std::string> window_events() {
    std::lock_guard hold(lock_);
    return events_;
  }

  // Declared before the shell because the shell's callback uses both. Members are destroyed in
  // reverse order, so the lock and the list outlive it.
  std::mutex lock_;
  std::vector<std::string> events_;
  ScriptedShell shell_{fs::temp_directory_path(), std::nullopt, Json::array(),
                       [this](std::string_view name, const Json& payload) {
                         std::lock_guard hold(lock_);
                         // A string payload is joined to the name, giving "window:maximize"; an
                         // event with any other payload is recorded by its name alone.
                         events_.push_back(std::string(name) + (payload.is_string() ? ":" + payload.get<std::string>()
                                                                                    : ""));
                       }};
  // The table comes last because its context is built from the members before it, which must exist
  // first and be destroyed after it.
  BlockingPool pool_;
  ipc::Reredi state_;
  word_preview::Preview preview_;
  search::Indexers indexers_{pool_};
  ipc::CommandTable table_{ipc::Context{state_, shell_, pool_, preview_, indexers_}};
};

TEST_F(WindowCommands, FitAndFullScreenToggleTheWindow) {
  EXPECT_EQ(call("window_action", R"({"action":"fit"})").body, "null");
  // The reply only says that the request was accepted, so the maximized state is read after the
  // main thread has caught up.
  settle();
  EXPECT_TRUE(shell_.window_record().maximized);
  call("window_action", R"({"action":"fit"})");
  settle();
  EXPECT_FALSE(shell_.window_record().maximized) << "a maximised window is restored";

  call("window_action", R"({"action":"fullscreen"})");
  settle();
  EXPECT_TRUE(shell_.window_record().fullscreen);
  call("window_action", R"({"action":"fullscreen"})");
  settle();
  EXPECT_FALSE(shell_.window_record().fullscreen) << "twice returns to the state before";

  call("window_action", R"({"action":"minimize"})");
  settle();
  EXPECT_TRUE(shell_.window_record().minimized);

  // An unknown action is refused with the list of valid ones.
  const auto refused = call("window_action", R"({"action":"shrink"})");
  EXPECT_EQ(refused.kind, Reply::Kind::error);
  EXPECT_NE(refused.body.find("expected one of `minimize`, `fit`, `fullscreen`, `close`, `paste`"), std::string::npos);
  settle();
  // Six calls leave five events, in the order in which they were made.
  EXPECT_EQ(window_events(),
            (std::vector<std::string>{"window:maximize", "window:unmaximize", "window:fullscreen", "window:unfullscreen",
                                      "window:minimize"}))
      << "a refused action leaves the window untouched";
}

TEST_F(WindowCommands, CloseDestroysTheWindowAndLaterActionsFindNone) {
  EXPECT_EQ(call("window_action", R"({"action":"paste"})").body, "null");
  EXPECT_EQ(call("window_action", R"({"action":"close"})").body, "null");
  settle();
  EXPECT_FALSE(shell_.window_record().exists);
  // Once the window is gone, each listed action answers the same error, close and paste included.
  // The event list below shows that none of them had an effect.
  for (auto action : kWindowActions) {
    const auto reply = call("window_action", R"({"action":")" + std::string(action) + "\"}");
    EXPECT_EQ(reply.kind, Reply::Kind::error) << action;
    EXPECT_EQ(reply.body, "WINDOW") << action;
  }
  settle();
  EXPECT_EQ(window_events(), (std::vector<std::string>{"paste", "window:destroy"}));
}

TEST_F(WindowCommands, AppearanceSetsTheThemeAndRebuildsTheWholeBar) {
  const auto reply =
      call("appearance", R"({"en":true,"dark":true,"focus":false,"doc":true,"folder":false})");
  EXPECT_EQ(reply.body, "null");
  // No settling here: appearance waits for its step on the main thread before it answers, so theme
  // and bar can be read at once.
  EXPECT_EQ(shell_.dark(), true);
  // The whole bar is compared, so any label, check mark or enabled state that did not follow the
  // flags would show.
  EXPECT_EQ(shell_.menu_bar(), bar({.en = true, .dark = true, .doc = true}));

  call("appearance", R"({"en":false,"dark":false,"focus":false,"doc":false,"folder":false})");
  EXPECT_EQ(shell_.dark(), false);
  EXPECT_EQ(shell_.menu_bar(), bar({})) << "all flags off: the start-up bar";

  // A failed build answers its text; the theme stays set and the old bar stays.
  shell_.fail_menu_bars("menu error");
  const auto failed = call("appearance", R"({"en":true,"dark":true,"focus":true,"doc":true,"folder":true})");
  EXPECT_EQ(failed.kind, Reply::Kind::error);
  EXPECT_EQ(failed.body, "menu error");
  // The theme is set before the bar is built and is not rolled back, so after this failure it is
  // dark while the bar is still the light one.
  EXPECT_EQ(shell_.dark(), true);
  EXPECT_EQ(shell_.menu_bar(), bar({}));

  // All five flags are required. Leaving out `folder` is an error that names the key, not a
  // default of false.
  const auto missing = call("appearance", R"({"en":true,"dark":true,"focus":true,"doc":true})");
  EXPECT_EQ(missing.body, "invalid args `folder` for command `appearance`: command appearance missing required key folder");
}

TEST_F(WindowCommands, AfterTheLoopEndsTheCommandsAnswerInsteadOfWaiting) {
  // A step posted but dropped unrun: the waiting command hears the channel close.
  std::promise<void> release, running;
  // This task occupies the main thread until `release` is set, so that whatever is posted next
  // stays in the queue.
  ASSERT_TRUE(shell_.post_main([&running, gate = release.get_future().share()] {
                      running.set_value();
                      gate.wait();
                    }).ok());
  // Waits until the task has left the queue. Otherwise the loop below could take it for the
  // appearance step and end too early.
  running.get_future().wait();
  // The call blocks until it is answered, so it needs a thread of its own while this one ends the
  // loop.
  auto pending = std::async(std::launch::async, [&] {
    return call("appearance", R"({"en":false,"dark":true,"focus":false,"doc":false,"folder":false})");
  });
  while (shell_.pending_main() == 0) std::this_thread::yield();
  // The loop must end before the gate opens. In the other order the main thread could still run
  // the queued step and set the theme.
  shell_.end_loop();
  release.set_value();
  EXPECT_EQ(pending.get().body, "receiving on a closed channel");
  EXPECT_EQ(shell_.dark(), std::nullopt) << "the step never ran";

  // With the loop already over, a step cannot even be posted. That gives a different error from
  // the one for a step that was queued and then dropped.
  EXPECT_EQ(call("appearance", R"({"en":false,"dark":true,"focus":false,"doc":false,"folder":false})").body,
            kLoopEnded);
  EXPECT_EQ(call("window_action", R"({"action":"minimize"})").body, kLoopEnded);
  EXPECT_EQ(call("window_action", R"({"action":"fit"})").body, kLoopEnded);
}

TEST(MenuEvent, AClickReachesThePageByItsIdentifier) {
  std::vector<std::pair<std::string, Json>> events;
  // The callback writes to `events`, which is declared first and so outlives the shell.
  ScriptedShell shell(fs::temp_directory_path(), std::nullopt, Json::array(),
                      [&](std::string_view name, const Json& payload) { events.emplace_back(name, payload); });
  // The same entry is clicked twice to show that repeated clicks are not merged: each sends its
  // own event with the identifier as payload.
  event(shell, "day");
  event(shell, "day");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "reredi-menu");
  EXPECT_EQ(events[0].second, Json("day"));
}

}  // namespace
}  // namespace velloma::menus
