/*
 * Runs message boxes and file choosers for the dialog commands without blocking the event loop.
 * handle_command parses the call, builds a GTK dialog and hands it to present(), which records it
 * in open_ under a fresh id, places it and shows it. The answer comes back through the response or
 * destroy signal into finish(), which removes the entry, turns the GTK response into a Choice,
 * builds the reply from the dialog and resolves the call. Accepting an existing file in a save
 * chooser first asks a replace question, and dialogs whose page ends or that are open when the
 * service goes away are answered as closed.
 */
#include "dialog_service.h"

#include <glib.h>

#include <vector>

#include "shell/call_json.h"
#include "shell/dialogs.h"
#include "webview_window.h"

namespace shell::gtk {
namespace {

using dialogs::Choice;
using dialogs::FileAction;
using dialogs::FileOptions;
using dialogs::MessageKind;
using dialogs::MessageOptions;

// The calling window when it is on screen. A hidden or minimized window cannot show a dialog
// above itself, so the dialog then stands alone, centred on the screen.
GtkWindow* visible_parent(App& app, const std::string& label) {
  auto window = std::static_pointer_cast<WebviewWindow>(app.get_webview_window(label));
  // A missing window, or one without a GTK window, gives no parent.
  if (!window || !window->gtk_window()) return nullptr;
  GtkWindow* parent = window->gtk_window();
  if (!gtk_widget_get_visible(GTK_WIDGET(parent))) return nullptr;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(parent));
  // A window not yet realized has no GdkWindow and counts as not minimized.
  if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED)) return nullptr;
  return parent;
}

void place(GtkWindow* dialog, GtkWindow* parent) {
  // With no parent the dialog is only centred and is not made modal, so no window is blocked.
  if (!parent) {
    gtk_window_set_position(dialog, GTK_WIN_POS_CENTER);
    return;
  }
  gtk_window_set_transient_for(dialog, parent);
  gtk_window_set_destroy_with_parent(dialog, TRUE);
  gtk_window_set_position(dialog, GTK_WIN_POS_CENTER_ON_PARENT);
  // A modal dialog's grab reaches the windows of its group only: giving each calling window a
  // group of its own keeps the other windows usable.
  if (!gtk_window_has_group(parent)) {
    // Once added, the window keeps the group alive, so releasing this reference at the end of the
    // block does not end the group.
    GObjectPtr<GtkWindowGroup> group = adopt(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), parent);
  }
  gtk_window_group_add_window(gtk_window_get_group(parent), dialog);
  gtk_window_set_modal(dialog, TRUE);
}

// An explicit title wins, even an empty one; otherwise the application name, or an empty string
// when none is set.
std::string title_or_default(const std::optional<std::string>& title) {
  if (title) return *title;
  const char* application = g_get_application_name();
  return application ? application : "";
}

// Info and any kind not named here map to an information dialog.
GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Labels are shown as the page wrote them: no mnemonics, no markup.
GtkWidget* add_button(GtkDialog* dialog, const std::string& label, int response) {
  GtkWidget* button = gtk_button_new_with_label(label.c_str());
  // Being able to take the default lets the button answer Return through the dialog's default
  // response.
  gtk_widget_set_can_default(button, TRUE);
  gtk_widget_show(button);
  gtk_dialog_add_action_widget(dialog, button, response);
  return button;
}

// Created without a parent and without stock buttons; place() sets the parent later and the page's
// own labels become the buttons.
GtkWidget* message_dialog(const MessageOptions& options) {
  // The text goes in as an argument, never as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(options.kind),
                             GTK_BUTTONS_NONE, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title_or_default(options.title).c_str());
  gtk_window_set_role(GTK_WINDOW(dialog), "dialog");
  if (options.decline_label) {
    // The decline button is added before the accept button, so it sits ahead of it in the button
    // row.
    add_button(GTK_DIALOG(dialog), *options.decline_label, GTK_RESPONSE_REJECT);
  }
  GtkWidget* accept = add_button(GTK_DIALOG(dialog), options.accept_label, GTK_RESPONSE_ACCEPT);
  // Return accepts, and focus starts on the accept button.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_focus(GTK_WINDOW(dialog), accept);
  return dialog;
}

void add_filters(GtkFileChooser* chooser, const FileOptions& options) {
  // Each filter gets the patterns filter_patterns derives from it; with no filters the chooser
  // shows every file.
  for (const dialogs::FileFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& pattern : dialogs::filter_patterns(filter)) {
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

void start_at(GtkFileChooser* chooser, const FileOptions& options) {
  if (!options.default_path) {
    // GTK would save into the working folder, which for a program started from a menu is "/".
    if (options.action == FileAction::Save)
      gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    return;
  }
  // start_place splits the default path into a folder and a name: a save chooser opens in the
  // folder with the name filled in, while an open chooser selects the file when it exists and
  // otherwise just opens the folder.
  const dialogs::StartPlace place = dialogs::start_place(*options.default_path, g_get_home_dir());
  if (options.action == FileAction::Save) {
    gtk_file_chooser_set_current_folder(chooser, place.folder.c_str());
    if (!place.name.empty()) gtk_file_chooser_set_current_name(chooser, place.name.c_str());
    return;
  }
  // The joined path is only tested when the name is non-empty.
  GCharPtr file(g_build_filename(place.folder.c_str(), place.name.c_str(), nullptr));
  if (!place.name.empty() && g_file_test(file.get(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_set_filename(chooser, file.get());  // opens its folder with it selected
  } else {
    gtk_file_chooser_set_current_folder(chooser, place.folder.c_str());
  }
}

GtkWidget* file_chooser(const FileOptions& options) {
  const bool save = options.action == FileAction::Save;
  // Save takes precedence over directory, so a save request with directory set still gets a save
  // chooser, though its filters are skipped below.
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = save ? "_Save" : options.directory ? "_Select" : "_Open";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title_or_default(options.title).c_str(), nullptr,
                                                  action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Only local files are offered, so each chosen file can yield a path for chosen_paths.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // GTK's own overwrite question runs a nested loop inside the chooser; ours is asked without one.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  if (!save) {
    // Multiple selection applies to open and folder choosers only.
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  }
  // Folders have no extensions to filter by.
  if (!options.directory) add_filters(chooser, options);
  start_at(chooser, options);
  return dialog;
}

// The overwrite question for an existing file, over the chooser; null when the file is new.
GtkWidget* replace_question(GtkWidget* chooser) {
  // Open and folder choosers never ask.
  if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)) != GTK_FILE_CHOOSER_ACTION_SAVE) {
    return nullptr;
  }
  GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
  if (!path || !g_file_test(path.get(), G_FILE_TEST_EXISTS)) return nullptr;
  GCharPtr name(g_path_get_basename(path.get()));
  // The base name, not the whole path, is shown, and it goes in as an argument to a fixed format.
  GtkWidget* question = gtk_message_dialog_new(
      GTK_WINDOW(chooser), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "A file named \u201c%s\u201d already exists. Do you want to replace it?", name.get());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question),
                                           "Replacing it will overwrite its contents.");
  gtk_window_set_title(GTK_WINDOW(question), "Replace file");
  gtk_window_set_role(GTK_WINDOW(question), "dialog");
  GtkWidget* keep = add_button(GTK_DIALOG(question), "Cancel", GTK_RESPONSE_CANCEL);
  add_button(GTK_DIALOG(question), "Replace", GTK_RESPONSE_ACCEPT);
  // The question joins the chooser's window group so it shares the chooser's modal grab instead of
  // being blocked by it.
  if (gtk_window_has_group(GTK_WINDOW(chooser))) {
    gtk_window_group_add_window(gtk_window_get_group(GTK_WINDOW(chooser)), GTK_WINDOW(question));
  }
  // Keeping the file is the safe answer to a stray Return.
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  gtk_window_set_focus(GTK_WINDOW(question), keep);
  return question;
}

// Files without a local path are left out; the list and every GFile in it are freed here.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item; item = item->next) {
    GCharPtr path(g_file_get_path(G_FILE(item->data)));
    if (path) paths.emplace_back(path.get());
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

}  // namespace

// Handlers are disconnected before each destroy, so on_destroy cannot reach finish() and change
// open_ while it is being walked; every call still open is then resolved as closed.
DialogService::~DialogService() {
  for (auto& [id, open] : open_) {
    g_signal_handlers_disconnect_by_data(open->dialog.get(), open.get());
    gtk_widget_destroy(open->dialog.get());
    open->call->resolve(open->answer(open->dialog.get(), Choice::Closed));
  }
}

// Returns false only when the command is not a dialog command, leaving it to other services; once
// the call is claimed, every failure becomes a rejection and true is returned.
bool DialogService::handle_command(App& app, const std::shared_ptr<Invocation>& call) {
  std::string_view service;
  std::string_view command;
  if (!split_command_key(call->command(), service, command)) return false;
  if (!dialogs::is_message_command(command) && !dialogs::is_file_command(command)) return false;

  auto body = parse_call_body(*call);
  if (!body) {
    call->reject(body.error().message);
    return true;
  }
  // Whether the body arrived as raw bytes is passed to the option readers together with the parsed
  // body.
  const bool bytes = std::holds_alternative<BytesBody>(call->body());

  if (dialogs::is_message_command(command)) {
    auto options = dialogs::read_message_options(command, body.value(), bytes);
    if (!options) {
      call->reject(options.error().message);
      return true;
    }
    // The options are copied into the answer so it can be built after handle_command has returned.
    present(app, call, message_dialog(options.value()),
            [options = options.value()](GtkWidget*, Choice choice) {
              return dialogs::message_answer(options, choice);
            });
    return true;
  }

  auto options = dialogs::read_file_options(command, body.value(), bytes);
  if (!options) {
    call->reject(options.error().message);
    return true;
  }
  present(app, call, file_chooser(options.value()),
          [options = options.value()](GtkWidget* dialog, Choice choice) {
            // Any choice but Accept gives the answer for no paths.
            if (choice != Choice::Accept) return dialogs::file_answer(options, {});
            return dialogs::file_answer(options, chosen_paths(GTK_FILE_CHOOSER(dialog)));
          });
  return true;
}

void DialogService::present(App& app, const std::shared_ptr<Invocation>& call, GtkWidget* dialog,
                            Answer answer) {
  // finish() looks the entry up by this id, so a second finish for the same dialog does nothing.
  const uint64_t id = next_id_++;
  auto open = std::make_unique<Open>(Open{
      this, id, call, GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref(dialog))), std::move(answer)});
  place(GTK_WINDOW(dialog), visible_parent(app, call->window_label()));
  // Both handlers get the entry as data, which lets finish() and the destructor disconnect them by
  // that pointer.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open.get());
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), open.get());
  open_.emplace(id, std::move(open));
  // Shown and answered from "response": the event loop keeps running meanwhile.
  gtk_window_present(GTK_WINDOW(dialog));
}

void DialogService::finish(uint64_t id, int response) {
  // Extracting first removes the entry from open_ before any teardown, so a signal raised during
  // it finds nothing to finish.
  auto node = open_.extract(id);
  if (node.empty()) return;
  std::unique_ptr<Open> done = std::move(node.mapped());
  GtkWidget* dialog = done->dialog.get();
  g_signal_handlers_disconnect_by_data(dialog, done.get());
  // GTK_RESPONSE_ACCEPT maps to Accept and GTK_RESPONSE_REJECT to Decline; every other response,
  // including closing the window, is Closed.
  const Choice choice = response == GTK_RESPONSE_ACCEPT   ? Choice::Accept
                        : response == GTK_RESPONSE_REJECT ? Choice::Decline
                                                          : Choice::Closed;
  // Read before the dialog goes: a chooser's files are gone with it.
  std::string answer = done->answer(dialog, choice);
  gtk_widget_destroy(dialog);
  // The extracted entry still holds its dialog reference until this function returns.
  done->call->resolve(std::move(answer));
}

void DialogService::page_closed(App& /*app*/, PageId page) {
  // Ids are gathered first because finish() erases from open_, which would break a loop over it.
  std::vector<uint64_t> closing;
  for (const auto& [id, open] : open_) {
    if (open->call->page_id() == page) closing.push_back(id);
  }
  for (uint64_t id : closing) finish(id, GTK_RESPONSE_NONE);
}

void DialogService::on_response(GtkDialog* dialog, gint response, gpointer open) {
  auto* self = static_cast<Open*>(open);
  // Only an accept can raise the replace question; replace_question itself gives null for choosers
  // that do not save and for new files.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GtkWidget* question = replace_question(GTK_WIDGET(dialog))) {
      // The chooser stays until the question is answered; it goes with the chooser.
      g_signal_connect(question, "response", G_CALLBACK(on_replace_response), open);
      gtk_window_present(GTK_WINDOW(question));
      return;
    }
  }
  // Every other response, and an accept with no question, finishes the call at once.
  self->service->finish(self->id, response);
}

// Any answer but Replace just closes the question and leaves the chooser open for another choice;
// only Replace finishes the call as accepted.
void DialogService::on_replace_response(GtkDialog* question, gint response, gpointer open) {
  auto* self = static_cast<Open*>(open);
  const uint64_t id = self->id;
  DialogService* service = self->service;
  gtk_widget_destroy(GTK_WIDGET(question));
  if (response == GTK_RESPONSE_ACCEPT) service->finish(id, GTK_RESPONSE_ACCEPT);
}

// Destroyed from outside, for instance with its window: the call is answered as closed.
void DialogService::on_destroy(GtkWidget* /*dialog*/, gpointer open) {
  auto* self = static_cast<Open*>(open);
  self->service->finish(self->id, GTK_RESPONSE_NONE);
}

}  // namespace shell::gtk

namespace shell {

// Each call gives a new service with its own empty set of open dialogs.
std::unique_ptr<Service> make_dialog_service() { return std::make_unique<gtk::DialogService>(); }

}  // namespace shell
