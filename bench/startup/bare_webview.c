/* The smallest WebKitGTK program that shows the planner page the way the main window does: one
 * 420x800 GtkWindow holding one WebKitWebView. The start-up benchmark compares our program with it. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char *const kUrl = "http://localhost:3000/app/";

static void on_activate(GtkApplication *app, gpointer user_data) {
  (void)user_data;
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 800);
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kUrl);
  gtk_widget_show_all(window);
}

int main(int argc, char **argv) {
  /* Unique on the session bus like our program, so both pay for the name registration. */
  GtkApplication *app = gtk_application_new("app.orvu.BareWebview", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
