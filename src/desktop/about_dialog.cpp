/*
 * Shows the About box as a modal message dialog over the parent, blocks until the user answers,
 * then destroys the dialog.
 */
#include "desktop/about_dialog.h"

namespace vesper::desktop {

void ShowAboutDialog(GtkWindow* parent) {
  static const char kMessage[] =
      "Vesperworks科技有限公司\n\nMySQL 数据复制、备份与恢复\n本地运行 · SSH 隧道 · 流式压缩";
  // GTK_MESSAGE_OTHER: the box has no icon of its own.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_NONE, "VesperDB");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kMessage);
  gtk_window_set_title(GTK_WINDOW(dialog), "VesperDB");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The response is not read: OK is the only button, and closing the box ends the run the same
  // way.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace vesper::desktop
