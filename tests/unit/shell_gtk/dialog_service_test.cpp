/*
 * Runs the dialog service against real GTK dialogs on a private Xvfb display. Each test sends
 * plugin:dialog commands through FakeInvocation, finds the resulting dialog by its title among the
 * toplevel windows, drives it with button clicks, responses or destruction, and checks the single
 * reply recorded on the invocation. The display and GTK are set up once for the whole suite,
 * before any service exists, and closing a page or destroying the service must answer every call
 * still open.
 */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/dialogs.h"
#include "shell/testing/fake_invocation.h"
#include "shell/testing/recording_app.h"

namespace shell {
namespace {

using testing::FakeInvocation;

// An X server of the test's own (a real Xvfb it starts and ends), for GTK to open.
class PrivateDisplay {
 public:
  // Xvfb writes its display number followed by a newline to the descriptor given with -displayfd;
  // the number read from the pipe becomes a name such as ":5".
  PrivateDisplay() {
    int fds[2];
    // If the pipe cannot be made, name_ stays empty and the suite setup reports that Xvfb did not
    // start.
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                          "1024x768x24", "-nolisten",  "tcp",      nullptr};
    const bool spawned = g_spawn_async(
        nullptr, const_cast<char**>(argv), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_LEAVE_DESCRIPTORS_OPEN |
                                 G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, &pid_, nullptr);
    // The child keeps its inherited copy of the write end, so closing the parent's copy lets the
    // read below end at EOF if Xvfb exits without writing.
    close(fds[1]);
    std::string number;
    char c = 0;
    while (spawned && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  // pid_ stays 0 when spawning failed, so there is then nothing to signal or reap.
  ~PrivateDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      g_spawn_close_pid(pid_);
    }
  }
  const std::string& name() const { return name_; }

 private:
  GPid pid_ = 0;
  std::string name_;
};

struct DialogService : ::testing::Test {
  static void SetUpTestSuite() {
    // Kept until the process ends: GDK stays connected to it, and a server gone while other
    // suites run the main loop would end the process.
    static PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    // These must be set before gtk_init_check reads them; the memory settings backend keeps
    // GSettings writes in the process.
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  std::shared_ptr<FakeInvocation> call(const std::string& command, const std::string& body,
                                       PageId page = 1) {
    // No window has this label: the dialog stands alone.
    auto invocation = std::make_shared<FakeInvocation>("plugin:dialog|" + command, body, "nowhere");
    invocation->page = page;
    // The dialog is shown within handle_command, so tests look it up right after this returns
    // without running the loop.
    EXPECT_TRUE(service->handle_command(app, invocation));
    return invocation;
  }

  // The service's dialogs on screen, by title.
  static GtkDialog* dialog_titled(const std::string& title) {
    GtkDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    // Of several visible dialogs with the same title, the last one in the list is returned.
    for (GList* item = windows; item; item = item->next) {
      if (!GTK_IS_DIALOG(item->data)) continue;
      const char* name = gtk_window_get_title(GTK_WINDOW(item->data));
      if (name && title == name && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
        found = GTK_DIALOG(item->data);
      }
    }
    g_list_free(windows);
    return found;
  }

  // A chooser takes Save only once it has shown its folder: runs the loop and presses Save
  // until `done` holds.
  static bool save_until(const std::string& title, const std::function<bool()>& done) {
    // At most 100 rounds of about 20 ms each, pressing Save every round until the chooser accepts
    // it.
    for (int round = 0; round < 100 && !done(); ++round) {
      for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
      g_usleep(20000);
      if (GtkDialog* chooser = dialog_titled(title))
        gtk_dialog_response(chooser, GTK_RESPONSE_ACCEPT);
    }
    return done();
  }

  shell::testing::RecordingApp app;
  // A fresh service per test, so each test starts with no open calls.
  std::unique_ptr<Service> service = make_dialog_service();
};

TEST_F(DialogService, ButtonsAnswerByTheirPlaceNotTheirLabel) {
  // The labels are swapped on purpose: the reject button is labelled "Yes" and must still answer
  // false.
  auto ask =
      call("ask", R"({"message":"Delete?","title":"Ask","yesLabel":"Keep","noLabel":"Yes"})");
  GtkDialog* dialog = dialog_titled("Ask");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(ask->replied()) << "answered before any button";
  GtkWidget* decline = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_REJECT);
  ASSERT_NE(decline, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(decline)), "Yes");
  gtk_button_clicked(GTK_BUTTON(decline));
  EXPECT_EQ(ask->value, "false");
  EXPECT_EQ(dialog_titled("Ask"), nullptr);

  auto message = call("message", R"({"message":"Done","title":"Note","okLabel":"Fine"})");
  ASSERT_NE(dialog_titled("Note"), nullptr);
  gtk_button_clicked(
      GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog_titled("Note"), GTK_RESPONSE_ACCEPT)));
  // A message dialog answers with the label of the button pressed, as a JSON string.
  EXPECT_EQ(message->value, R"("Fine")");
  EXPECT_EQ(message->replies, 1);
}

TEST_F(DialogService, ADialogDestroyedFromOutsideIsAnsweredAsClosed) {
  auto confirm = call("confirm", R"({"message":"Go?","title":"Confirm"})");
  auto save = call("save", R"({"options":{"title":"Save"}})");
  gtk_widget_destroy(GTK_WIDGET(dialog_titled("Confirm")));
  gtk_widget_destroy(GTK_WIDGET(dialog_titled("Save")));
  // Destroyed from outside, a confirm answers false and a save answers null, each exactly once.
  EXPECT_EQ(confirm->value, "false");
  EXPECT_EQ(save->value, "null");
  EXPECT_EQ(confirm->replies + save->replies, 2);
}

TEST_F(DialogService, APageThatGoesAwayTakesItsDialogsAndTheirCallsAreAnsweredAsClosed) {
  auto message = call("message", R"({"message":"x","title":"Seven message"})", 7);
  auto ask = call("ask", R"({"message":"x","title":"Seven ask"})", 7);
  auto open = call("open", R"({"options":{"title":"Seven open","multiple":true}})", 7);
  auto other = call("confirm", R"({"message":"x","title":"Eight"})", 8);

  service->page_closed(app, 7);
  // A message dialog closed with its page answers "Ok", though no okLabel was given.
  EXPECT_EQ(message->value, R"("Ok")");
  EXPECT_EQ(ask->value, "false");
  EXPECT_EQ(open->value, "null");
  for (const char* title : {"Seven message", "Seven ask", "Seven open"}) {
    EXPECT_EQ(dialog_titled(title), nullptr) << title;
  }
  // Dialogs of page 8 are untouched by closing page 7.
  EXPECT_FALSE(other->replied());
  EXPECT_NE(dialog_titled("Eight"), nullptr);

  // Going away with the service (the application ends), the rest are answered too.
  service.reset();
  EXPECT_EQ(other->value, "false");
  EXPECT_EQ(dialog_titled("Eight"), nullptr);
}

TEST_F(DialogService, SavingOverAFileAsksFirstAndThePageGoingAwayTakesTheQuestionToo) {
  char folder_template[] = "/tmp/dialog-save-XXXXXX";
  const std::string folder = g_mkdtemp(folder_template);
  const std::string file = folder + "/plan.txt";
  g_file_set_contents(file.c_str(), "kept", -1, nullptr);

  auto save = call("save", R"({"options":{"title":"Save over","defaultPath":")" + file + "\"}}");
  GtkDialog* chooser = dialog_titled("Save over");
  ASSERT_NE(chooser, nullptr);
  // Pressing Save on a path that already exists brings up a "Replace file" question instead of
  // replying.
  ASSERT_TRUE(save_until("Save over", [] { return dialog_titled("Replace file") != nullptr; }));
  EXPECT_FALSE(save->replied()) << "answered without asking about the existing file";
  GtkDialog* question = dialog_titled("Replace file");
  ASSERT_NE(question, nullptr);
  // The question is transient for the chooser, not for any page window.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(question)), GTK_WINDOW(chooser));

  // Keeping the file leaves the chooser up; replacing it answers the path.
  gtk_dialog_response(question, GTK_RESPONSE_CANCEL);
  EXPECT_EQ(dialog_titled("Replace file"), nullptr);
  EXPECT_NE(dialog_titled("Save over"), nullptr);
  EXPECT_FALSE(save->replied());
  ASSERT_TRUE(save_until("Save over", [] { return dialog_titled("Replace file") != nullptr; }));
  gtk_dialog_response(dialog_titled("Replace file"), GTK_RESPONSE_ACCEPT);
  // Accepting the question replies with the path as a JSON string.
  EXPECT_EQ(save->value, nlohmann::json(file).dump());

  // A page that goes away while the question is up takes both.
  auto again = call("save", R"({"options":{"title":"Save over","defaultPath":")" + file + "\"}}");
  ASSERT_TRUE(save_until("Save over", [] { return dialog_titled("Replace file") != nullptr; }));
  // Closing the page while the question is up removes both dialogs and answers null.
  service->page_closed(app, again->page);
  EXPECT_EQ(again->value, "null");
  EXPECT_EQ(dialog_titled("Replace file"), nullptr);
  EXPECT_EQ(dialog_titled("Save over"), nullptr);

  gchar* content = nullptr;
  g_file_get_contents(file.c_str(), &content, nullptr, nullptr);
  // The file still holds its original content: answering the path does not write to it.
  EXPECT_STREQ(content, "kept");
  g_free(content);
  g_unlink(file.c_str());
  g_rmdir(folder.c_str());
}

TEST_F(DialogService, RefusedCallsOpenNoDialogAndOtherCommandsAreNotTaken) {
  GList* before = gtk_window_list_toplevels();
  // The count of toplevels before the refused calls, to show none of them opens a window.
  const unsigned count = g_list_length(before);
  g_list_free(before);
  // Errors name the argument and command, then the cause from parsing the body.
  EXPECT_EQ(call("message", R"({"message":"x","kind":"fatal"})")->error,
            "invalid args `kind` for command `message`: unknown variant `fatal`, expected one of "
            "`info`, `warning`, `error`");
  EXPECT_EQ(call("open", R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})")->error,
            "invalid args `options` for command `open`: invalid type: integer `1`, expected a "
            "string");
  EXPECT_EQ(call("save", R"([1,)")->error,
            "invalid args for command `save`: the body is not valid JSON");
  GList* after = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(after), count);
  g_list_free(after);

  auto unknown = std::make_shared<FakeInvocation>("plugin:dialog|prompt", "{}");
  // A command outside ask, confirm, message, open and save is not taken and gets no reply.
  EXPECT_FALSE(service->handle_command(app, unknown));
  EXPECT_FALSE(unknown->replied());
}

}  // namespace
}  // namespace shell
