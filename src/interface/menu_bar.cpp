/*
 * Builds the whole menu bar as a tree of plain values from the page-state flags, and rewrites
 * shortcut texts for GTK. `bar` picks the translated labels through `Texts` and assembles entries
 * with small builders: `check` and `standard` start from `item`, and `format_submenu` ends in
 * `submenu`. The identifiers given to entries there and the list in `identifiers` are written
 * separately, so adding, renaming or removing an item means changing both. That constant list is
 * the only thing kept between calls.
 */
#include "interface/menu_bar.hpp"

#include <cctype>

namespace velloma::menus {

namespace {

// Both texts are passed at every use, Chinese first; swapping the arguments still compiles but
// shows the wrong language.
struct Texts {
  bool en;
  std::string operator()(std::string_view zh, std::string_view english) const {
    return std::string(en ? english : zh);
  }
};

// The kind stays `item` and the role stays `none` from the defaults of `Entry`, unless the caller
// changes them afterwards.
Entry item(std::string id, std::string label, std::string shortcut = {}, bool enabled = true) {
  Entry e;
  e.id = std::move(id);
  e.label = std::move(label);
  e.shortcut = std::move(shortcut);
  e.enabled = enabled;
  return e;
}

// Always enabled, because `item` is called without its last argument. The kind marks the entry as
// checkable even while `checked` is false.
Entry check(std::string id, std::string label, bool checked, std::string shortcut = {}) {
  Entry e = item(std::move(id), std::move(label), std::move(shortcut));
  e.kind = Entry::Kind::check;
  e.checked = checked;
  return e;
}

// The identifier stays empty, so the role alone tells the shell what the entry does.
Entry standard(Standard role, std::string label, std::string shortcut = {}) {
  Entry e = item({}, std::move(label), std::move(shortcut));
  e.standard = role;
  return e;
}

Entry separator() {
  Entry e;
  e.kind = Entry::Kind::separator;
  return e;
}

// `enabled` applies to this entry only. The children keep the state they were built with, so
// switching off both takes two steps, as in `format_submenu`.
Entry submenu(std::string label, bool enabled, std::vector<Entry> children) {
  Entry e;
  e.kind = Entry::Kind::submenu;
  e.label = std::move(label);
  e.enabled = enabled;
  e.children = std::move(children);
  return e;
}

// The format items of Import, Export and Export Folder. "folder-png" keeps
// its identifier whatever the prefix and is never enabled.
Entry format_submenu(const Texts& t, std::string_view prefix, std::string_view zh, std::string_view en, bool enabled,
                     bool images) {
  std::vector<Entry> children;
  // Only Export Folder passes `images`, so this fixed identifier occurs once in the bar.
  if (images) children.push_back(item("folder-png", t("图片", "Images"), {}, false));
  // The prefix keeps the three submenus apart: "export" with "pdf" gives "export-pdf", and
  // "folder" with "doc" gives "folder-doc", which differs from the plain "folder" of New Folder.
  for (auto [extension, label] : {std::pair{"doc", "DOC"}, {"pdf", "PDF"}, {"md", "MD"}, {"txt", "TXT"}}) {
    std::string id(prefix);
    id += '-';
    id += extension;
    children.push_back(item(std::move(id), label, {}, enabled));
  }
  return submenu(t(zh, en), enabled, std::move(children));
}

}  // namespace

// The labels and `out.en` come from the same flag, so the bar records the language it was really
// built in.
Bar bar(const Flags& f) {
  const Texts t{f.en};
  Bar out;
  out.en = f.en;
  out.about_text = t("本地长篇 Markdown 写作编辑器。\n文稿就是你文件夹里的普通文件。",
                     "A local editor for long-form writing in Markdown.\nYour manuscripts are plain files in your folders.");

  out.menus.push_back({std::string(kProductName),
                       {
                           standard(Standard::about, t("关于 Velloma", "About Velloma")),
                           item("settings", t("设置", "Settings"), "CmdOrCtrl+Comma"),
                           item("quit", t("退出", "Quit"), "CmdOrCtrl+Q"),
                       }});

  // Export Folder and Export follow different flags: with `folder` true and `doc` false, the first
  // can be opened and the second cannot. Import depends on neither.
  out.menus.push_back({t("文件", "File"),
                       {
                           item("new", t("新建文稿", "New Manuscript"), "CmdOrCtrl+N"),
                           item("folder", t("新建文件夹", "New Folder"), "CmdOrCtrl+Shift+N"),
                           item("mount", t("添加文件夹", "Add Folder"), "CmdOrCtrl+Shift+O"),
                           separator(),
                           item("lock", t("文件夹加锁", "Lock Folder"), {}, false),
                           format_submenu(t, "folder", "导出文件夹", "Export Folder", f.folder, true),
                           separator(),
                           item("history", t("历史版本", "Version History"), "CmdOrCtrl+Shift+H", false),
                           separator(),
                           format_submenu(t, "import", "导入", "Import", true, false),
                           format_submenu(t, "export", "导出", "Export", f.doc, false),
                       }});

  // The title and the last label come from the header's constants, which the shell's upkeep relies
  // on; a literal here could drift away from them. Undo, Redo and plain paste are own items with
  // identifiers, unlike the native Cut, Copy and Paste beside them. New entries belong above the
  // last one.
  out.menus.push_back({t(kEditTitleZh, kEditTitleEn),
                       {
                           item("undo", t("撤销", "Undo"), "CmdOrCtrl+Z"),
                           item("redo", t("重做", "Redo"), "CmdOrCtrl+Shift+Z"),
                           separator(),
                           standard(Standard::cut, t("剪切", "Cut"), "CmdOrCtrl+X"),
                           standard(Standard::copy, t("复制", "Copy"), "CmdOrCtrl+C"),
                           standard(Standard::paste, t("粘贴", "Paste"), "CmdOrCtrl+V"),
                           item("paste-plain", t("纯文本粘贴", "Paste as Plain Text"), "CmdOrCtrl+Alt+Shift+V"),
                           standard(Standard::select_all, t("全选", "Select All"), "CmdOrCtrl+A"),
                           separator(),
                           item("find", t("查找", "Find"), "CmdOrCtrl+F", f.doc),
                           item("search", t(kLastEditZh, kLastEditEn), "CmdOrCtrl+Shift+F"),
                       }});

  // Each pair of checks is one flag and its negation, so exactly one of Day and Night, and one of
  // Chinese and English, is checked.
  out.menus.push_back({t("显示", "View"),
                       {
                           check("focus", t("专注模式", "Focus Mode"), f.focus, "CmdOrCtrl+Shift+J"),
                           submenu(t("外观", "Appearance"), true,
                                   {check("day", t("白天", "Day"), !f.dark), check("night", t("深夜", "Night"), f.dark)}),
                           submenu(t("语言", "Language"), true,
                                   {check("zh", t("中文", "Chinese"), !f.en), check("en", t("英语", "English"), f.en)}),
                           submenu(t("视图", "Window View"), true,
                                   {
                                       item("minimize", t("最小化", "Minimize"), "CmdOrCtrl+M"),
                                       item("fit", t("适合", "Zoom to Fit")),
                                       // Linux's full-screen key.
                                       item("fullscreen", t("全屏", "Full Screen"), "F11"),
                                   }),
                       }});

  out.menus.push_back({t("帮助", "Help"),
                       {
                           item("guide", t("使用说明", "User Guide")),
                           item("keys", t("常用快捷键", "Keyboard Shortcuts")),
                       }});
  return out;
}

// Built on the first call and kept for the rest of the program, so the reference stays valid and
// concurrent first calls are serialised by the language.
const std::vector<std::string_view>& identifiers() {
  static const std::vector<std::string_view> ids = {
      "settings",   "quit",       "new",        "folder",     "mount",      "lock",       "history",
      "folder-png", "folder-doc", "folder-pdf", "folder-md",  "folder-txt", "import-doc", "import-pdf",
      "import-md",  "import-txt", "export-doc", "export-pdf", "export-md",  "export-txt", "undo",
      "redo",       "paste-plain", "find",      "search",     "focus",      "day",        "night",
      "zh",         "en",         "minimize",   "fit",        "fullscreen", "guide",      "keys"};
  return ids;
}

// Cuts the text at each plus sign: every part before the last is a modifier, the last is the key.
// "CmdOrCtrl+Shift+N" gives "<Control>", then "<Shift>", then "n", so "<Control><Shift>n".
std::string accelerator(std::string_view shortcut) {
  std::string out;
  while (!shortcut.empty()) {
    const auto plus = shortcut.find('+');
    // Without a plus sign the count is npos and the part is the whole rest. It views the original
    // characters, so moving `shortcut` on below does not disturb it.
    const std::string_view part = shortcut.substr(0, plus);
    const bool last = plus == std::string_view::npos;
    // The last part must empty the text explicitly: npos + 1 wraps to 0, and the same part would
    // be read again without end.
    shortcut = last ? std::string_view() : shortcut.substr(plus + 1);
    if (!last) {
      // A modifier not named here passes through in angle brackets under its own spelling.
      if (part == "CmdOrCtrl" || part == "Ctrl") out += "<Control>";
      else if (part == "Alt") out += "<Alt>";
      else if (part == "Shift") out += "<Shift>";
      else if (part == "Super") out += "<Super>";
      else out.append("<").append(part).append(">");
      continue;
    }
    if (part == "Comma") {
      out += "comma";
    } else if (part.size() == 1) {
      // The cast is needed because `tolower` is undefined for negative values other than EOF,
      // which a plain char may hold. Digits and punctuation come out unchanged.
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(part[0])));
    } else {
      out += part;
    }
  }
  return out;
}

}  // namespace velloma::menus
