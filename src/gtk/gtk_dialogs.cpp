// The native dialogs on GTK: shown on the main thread while the calling
// worker waits; a cancelled dialog is a normal answer. Under automation the
// scripted answers stand in for them.
#include <string>

#include "commands/file_dialogs.hpp"
#include "gtk/gtk_shell.hpp"

namespace velloma::gtk {

namespace fs = std::filesystem;

namespace {

std::vector<GtkFileFilter*> add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  std::vector<GtkFileFilter*> out;
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, file_dialogs::glob_any_case(e).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
    out.push_back(filter);
  }
  return out;
}

GtkWindow* parent(GtkShell& shell) {
  return shell.main_window() ? GTK_WINDOW(shell.main_window()) : nullptr;
}

}  // namespace

Result<std::optional<std::vector<fs::path>>> GtkShell::open_files(std::string_view title,
                                                                  const std::vector<FileFilter>& filters) {
  if (scripted_dialogs_) return scripted_dialogs_->open_files(title, filters);
  using Answer = std::optional<std::vector<fs::path>>;
  return on_main<Answer>([this, title = std::string(title), filters]() -> Answer {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parent(*this), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    add_filters(GTK_FILE_CHOOSER(dialog), filters);
    Answer answer;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      answer.emplace();
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* l = names; l != nullptr; l = l->next) answer->emplace_back(static_cast<char*>(l->data));
      g_slist_free_full(names, g_free);
    }
    g_object_unref(dialog);
    return answer;
  });
}

Result<std::optional<fs::path>> GtkShell::open_folder(std::string_view title) {
  if (scripted_dialogs_) return scripted_dialogs_->open_folder(title);
  using Answer = std::optional<fs::path>;
  return on_main<Answer>([this, title = std::string(title)]() -> Answer {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent(*this),
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    Answer answer;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        answer = fs::path(name);
        g_free(name);
      }
    }
    g_object_unref(dialog);
    return answer;
  });
}

Result<std::optional<fs::path>> GtkShell::save_file(std::string_view title, std::string_view name,
                                                    const std::vector<FileFilter>& filters) {
  if (scripted_dialogs_) return scripted_dialogs_->save_file(title, name, filters);
  using Answer = std::optional<fs::path>;
  return on_main<Answer>([this, title = std::string(title), name = std::string(name), filters]() -> Answer {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parent(*this), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
    const auto added = add_filters(GTK_FILE_CHOOSER(dialog), filters);
    Answer answer;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        std::size_t index = 0;
        GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
        for (std::size_t i = 0; i < added.size(); ++i) {
          if (added[i] == filter) index = i;
        }
        answer = filters.empty() ? fs::path(chosen) : file_dialogs::with_extension(chosen, filters[index].extensions);
        g_free(chosen);
      }
    }
    g_object_unref(dialog);
    return answer;
  });
}

Result<bool> GtkShell::message(std::string_view title, std::string_view text) {
  if (scripted_dialogs_) return scripted_dialogs_->message(title, text);
  return on_main<bool>([this, title = std::string(title), text = std::string(text)] {
    GtkWidget* dialog = gtk_message_dialog_new(parent(*this), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_OK_CANCEL, "%s", title.c_str());
    if (!text.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    const bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    gtk_widget_destroy(dialog);
    return ok;
  });
}

}  // namespace velloma::gtk
