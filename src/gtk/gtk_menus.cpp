// The menu bar on GTK: a GtkMenuBar above the web view, rebuilt whole from
// the bar's description, with its shortcuts in an accelerator group of its
// own, and the upkeep that keeps the Edit menu ending with its last own item.
#include <string>

#include "gtk/gtk_shell.hpp"
#include "commands/menus.hpp"

namespace velloma::gtk {

namespace {

struct Build {
  GtkShell* shell;
  GtkAccelGroup* accelerators;
  const menus::Bar* bar;
};

void show_about(GtkShell* shell, const std::string& text) {
  GtkWidget* about = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), std::string(menus::kProductName).c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), std::string(menus::kVersion).c_str());
  if (GList* icons = gtk_window_get_default_icon_list()) {
    gtk_about_dialog_set_logo(GTK_ABOUT_DIALOG(about), GDK_PIXBUF(icons->data));
    g_list_free(icons);
  }
  gtk_about_dialog_set_comments(GTK_ABOUT_DIALOG(about), text.c_str());
  if (shell->main_window()) gtk_window_set_transient_for(GTK_WINDOW(about), GTK_WINDOW(shell->main_window()));
  gtk_dialog_run(GTK_DIALOG(about));
  gtk_widget_destroy(about);
}

void run_standard(GtkShell* shell, menus::Standard role, const std::string& about_text) {
  WebKitWebView* view = shell->view();
  const char* command = nullptr;
  switch (role) {
    case menus::Standard::about: return show_about(shell, about_text);
    case menus::Standard::cut: command = WEBKIT_EDITING_COMMAND_CUT; break;
    case menus::Standard::copy: command = WEBKIT_EDITING_COMMAND_COPY; break;
    case menus::Standard::paste: command = WEBKIT_EDITING_COMMAND_PASTE; break;
    case menus::Standard::select_all:
      shell->dispatch(menus::kSelectAllEvent, nullptr, [shell](bool taken) {
        if (!taken && shell->view() != nullptr) {
          webkit_web_view_execute_editing_command(shell->view(), WEBKIT_EDITING_COMMAND_SELECT_ALL);
        }
      });
      return;
    case menus::Standard::none: return;
  }
  if (view != nullptr) webkit_web_view_execute_editing_command(view, command);
}

struct Click {
  GtkShell* shell;
  menus::Entry entry;
  std::string about_text;
  bool restoring = false;
};

void on_activate(GtkMenuItem* item, gpointer data) {
  auto* click = static_cast<Click*>(data);
  if (click->restoring) return;
  if (click->entry.kind == menus::Entry::Kind::check) {
    // The flags decide the check mark, not the click: the page rebuilds the
    // bar when its state changes. Setting it back activates the item once
    // more, which must not count as a click.
    click->restoring = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), click->entry.checked);
    click->restoring = false;
  }
  if (click->entry.standard != menus::Standard::none) {
    run_standard(click->shell, click->entry.standard, click->about_text);
  } else {
    menus::event(*click->shell, click->entry.id);
  }
}

Result<GtkWidget*> make_menu(const Build& b, const std::vector<menus::Entry>& entries);

Result<GtkWidget*> make_entry(const Build& b, const menus::Entry& e) {
  GtkWidget* item = nullptr;
  switch (e.kind) {
    case menus::Entry::Kind::separator: return gtk_separator_menu_item_new();
    case menus::Entry::Kind::submenu: {
      auto sub = make_menu(b, e.children);
      if (!sub) return sub.failure();
      item = gtk_menu_item_new_with_label(e.label.c_str());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), *sub);
      gtk_widget_set_sensitive(item, e.enabled);
      return item;
    }
    case menus::Entry::Kind::check:
      item = gtk_check_menu_item_new_with_label(e.label.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
      break;
    case menus::Entry::Kind::item: item = gtk_menu_item_new_with_label(e.label.c_str()); break;
  }
  gtk_widget_set_sensitive(item, e.enabled);
  if (!e.id.empty()) g_object_set_data_full(G_OBJECT(item), "velloma-id", g_strdup(e.id.c_str()), g_free);
  if (!e.shortcut.empty()) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(menus::accelerator(e.shortcut).c_str(), &key, &modifiers);
    if (key == 0) {
      g_object_ref_sink(item);
      g_object_unref(item);
      return fail("menu shortcut not understood: " + e.shortcut);
    }
    gtk_widget_add_accelerator(item, "activate", b.accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  }
  g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new Click{b.shell, e, b.bar->about_text},
                        +[](gpointer data, GClosure*) { delete static_cast<Click*>(data); }, GConnectFlags{});
  return item;
}

Result<GtkWidget*> make_menu(const Build& b, const std::vector<menus::Entry>& entries) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), b.accelerators);
  for (const auto& e : entries) {
    auto item = make_entry(b, e);
    if (!item) {
      g_object_ref_sink(menu);
      g_object_unref(menu);
      return item.failure();
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), *item);
  }
  return menu;
}

std::string label_of(GtkWidget* item) {
  if (!GTK_IS_MENU_ITEM(item)) return {};
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  return label ? label : "";
}

GtkWidget* child_labelled(GtkWidget* shell_widget, std::string_view zh, std::string_view en) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell_widget));
  GtkWidget* found = nullptr;
  for (std::string_view wanted : {zh, en}) {
    for (GList* l = children; l != nullptr && found == nullptr; l = l->next) {
      if (label_of(GTK_WIDGET(l->data)) == wanted) found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(children);
  return found;
}

// Removes whatever follows the Edit menu's last own item.
void trim_edit_menu(GtkWidget* bar) {
  if (bar == nullptr) return;
  GtkWidget* edit = child_labelled(bar, menus::kEditTitleZh, menus::kEditTitleEn);
  GtkWidget* menu = edit ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(edit)) : nullptr;
  if (menu == nullptr) return;
  GtkWidget* last = child_labelled(menu, menus::kLastEditZh, menus::kLastEditEn);
  if (last == nullptr) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  const GList* at = g_list_find(children, last);
  for (const GList* l = at ? at->next : nullptr; l != nullptr; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
}

// Trims now, and again after anything is added to the Edit menu or it opens.
void maintain_edit_menu(GtkShell* shell, GtkWidget* bar) {
  trim_edit_menu(bar);
  GtkWidget* edit = child_labelled(bar, menus::kEditTitleZh, menus::kEditTitleEn);
  GtkWidget* menu = edit ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(edit)) : nullptr;
  if (menu == nullptr) return;
  auto later = +[](gpointer self) {
    g_idle_add(+[](gpointer s) -> gboolean {
      trim_edit_menu(static_cast<GtkShell*>(s)->menu_bar());
      return G_SOURCE_REMOVE;
    }, self);
  };
  g_signal_connect_swapped(menu, "insert", G_CALLBACK(later), shell);
  g_signal_connect_swapped(menu, "show", G_CALLBACK(later), shell);
}

}  // namespace

Result<void> GtkShell::install_menu_bar(const menus::Bar& bar) {
  if (window_ == nullptr) return fail(std::string(menus::kNoWindow));
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  const Build b{this, accelerators, &bar};
  GtkWidget* menu_bar = gtk_menu_bar_new();
  for (const menus::Menu& m : bar.menus) {
    auto menu = make_menu(b, m.entries);
    if (!menu) {
      g_object_ref_sink(menu_bar);
      g_object_unref(menu_bar);
      g_object_unref(accelerators);
      return menu.failure();
    }
    GtkWidget* top = gtk_menu_item_new_with_label(m.title.c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), *menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), top);
  }
  if (menu_bar_ != nullptr) gtk_widget_destroy(menu_bar_);
  if (accelerators_ != nullptr) {
    gtk_window_remove_accel_group(GTK_WINDOW(window_), accelerators_);
    g_object_unref(accelerators_);
  }
  menu_bar_ = menu_bar;
  accelerators_ = accelerators;
  gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators_);
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_), menu_bar_, 0);
  gtk_widget_show_all(menu_bar_);
  maintain_edit_menu(this, menu_bar_);
  return {};
}

}  // namespace velloma::gtk
