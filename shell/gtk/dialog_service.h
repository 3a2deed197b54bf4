// The dialog service on GTK: message dialogs for message, ask and confirm, file choosers for open
// and save, each call answered from its dialog's "response" signal; owns the dialogs on screen
// and the calls waiting for them.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dialog_options.h"
#include "gobject_ptr.h"
#include "shell/service.h"

namespace shell::gtk {

class DialogService final : public Service {
 public:
  DialogService() = default;
  DialogService(const DialogService&) = delete;
  DialogService& operator=(const DialogService&) = delete;
  ~DialogService() override;

  std::string_view name() const override { return "dialog"; }
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;
  // The page's dialogs close and their calls are answered as if the user had closed them.
  void page_closed(App& app, PageId page) override;

  size_t open_count() const { return open_.size(); }

 private:
  // What a dialog answers, read from it before it goes away.
  using Answer = std::function<std::string(GtkWidget* dialog, dialogs::Choice choice)>;

  // One dialog on screen and the call waiting for it.
  struct Open {
    DialogService* service;
    uint64_t id;
    std::shared_ptr<Invocation> call;
    GObjectPtr<GtkWidget> dialog;  // our own reference, so it outlives its destruction
    Answer answer;
  };

  void present(App& app, const std::shared_ptr<Invocation>& call, GtkWidget* dialog, Answer answer);
  void finish(uint64_t id, int response);

  static void on_response(GtkDialog* dialog, gint response, gpointer open);
  // The answer to "replace the existing file?" asked before a save is answered.
  static void on_replace_response(GtkDialog* question, gint response, gpointer open);
  static void on_destroy(GtkWidget* dialog, gpointer open);

  std::map<uint64_t, std::unique_ptr<Open>> open_;
  uint64_t next_id_ = 1;
};

}  // namespace shell::gtk
