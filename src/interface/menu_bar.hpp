// The application's menu bar as data: five menus whose labels follow the
// interface language and whose check marks and enabled items follow the
// page's state. Built whole from five flags every time; nothing of an earlier
// bar is reused, so a bar never shows stale state.
//
// The shell turns this description into native menus; a click on one of the
// program's own items is passed to the page by its identifier, while the
// standard items (About, Cut, Copy, Paste, Select All) act natively. Select
// All asks the page first (`kSelectAllEvent`): a focused manuscript editor
// selects its whole text, where the web view's own Select All would select
// only the lines the editor has drawn, and a Cut after it would remove only
// those. It acts natively when no listener takes the event.
// Threads: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velloma::menus {

// The page's state that the bar reflects.
struct Flags {
  bool en = false;      // English labels; false: Chinese
  bool dark = false;    // night theme checked; false: day
  bool focus = false;   // focus mode checked
  bool doc = false;     // a manuscript is open: "find" and Export
  bool folder = false;  // the current folder's root is online: Export Folder

  bool operator==(const Flags&) const = default;
};

// The items that act natively and send nothing to the page.
enum class Standard { none, about, cut, copy, paste, select_all };

struct Entry {
  enum class Kind { item, check, separator, submenu };
  Kind kind = Kind::item;
  std::string id;     // the identifier a click sends; empty for standard items
  std::string label;
  std::string shortcut;  // "CmdOrCtrl+Shift+N" style; empty for none
  bool enabled = true;
  bool checked = false;
  Standard standard = Standard::none;
  std::vector<Entry> children;  // a submenu's entries

  bool operator==(const Entry&) const = default;
};

struct Menu {
  std::string title;
  std::vector<Entry> entries;

  bool operator==(const Menu&) const = default;
};

struct Bar {
  std::vector<Menu> menus;  // application, File, Edit, View, Help
  std::string about_text;   // two lines in the interface language
  bool en = false;

  bool operator==(const Bar&) const = default;
};

inline constexpr std::string_view kProductName = "Velloma";
inline constexpr std::string_view kSelectAllEvent = "select-all-requested";
inline constexpr std::string_view kVersion = "1.0.0";

// The titles of the Edit menu and of its last own item, which the shell's
// upkeep keeps last.
inline constexpr std::string_view kEditTitleZh = "编辑";
inline constexpr std::string_view kEditTitleEn = "Edit";
inline constexpr std::string_view kLastEditZh = "全书查找与替换";
inline constexpr std::string_view kLastEditEn = "Find and Replace in Library";

Bar bar(const Flags& flags);

// The identifiers of the program's own items, 35 in all.
const std::vector<std::string_view>& identifiers();

// The shortcut in the form GTK's accelerator parser reads: "CmdOrCtrl" and
// "Ctrl" are Control, "Alt" is Alt, "Shift" Shift, "Super" Super; the key
// is "comma" for "Comma", lower case for a letter, and as written otherwise
// ("F11"). Empty stays empty.
std::string accelerator(std::string_view shortcut);

}  // namespace velloma::menus
