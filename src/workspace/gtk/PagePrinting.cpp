/*
 * Prints through a WebKitGTK print operation and joins its two endings, the finished signal and
 * the dialog's cancel response, into one callback. While the dialog runs, a watch on GTK's list of
 * toplevel windows finds it and changes how it closes.
 */
#include "workspace/gtk/PagePrinting.h"

#include <memory>

namespace quenmar {
namespace {
// Closed from the keyboard or the window manager, the print dialog answers Cancel and stays for the engine
// to destroy; closed outright it would be destroyed twice. Returns the watch to disconnect.
gulong watchForPrintDialogs(GListModel* toplevels) {
    return g_signal_connect(toplevels, "items-changed", G_CALLBACK(+[](GListModel* list, guint position, guint, guint added, gpointer) {
        const GType printDialog = g_type_from_name("GtkPrintUnixDialog");
        // Only the added range is looked at: position 3 with 2 added checks items 3 and 4. The
        // type is 0 while no print dialog class is registered, and then nothing is checked.
        for (guint i = position; printDialog && i < position + added; ++i) {
            auto* item = g_list_model_get_item(list, i);
            if (G_TYPE_CHECK_INSTANCE_TYPE(item, printDialog))
                g_signal_connect(item, "close-request", G_CALLBACK(+[](GtkWindow* dialog, gpointer) -> gboolean {
                    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                    G_GNUC_END_IGNORE_DEPRECATIONS
                    return TRUE;
                }), nullptr);
            // g_list_model_get_item hands over a reference, which is dropped whether or not the
            // item matched.
            g_object_unref(item);
        }
    }), nullptr);
}
}  // namespace

void printWithDialog(WebKitWebView* view, Gtk::Window& parent, std::function<void()> done) {
    auto* operation = webkit_print_operation_new(view);
    // Shared with the signal handler, whose heap-held copy is freed with its connection, so the
    // callback survives this function's return.
    auto finished = std::make_shared<std::function<void()>>(std::move(done));
    g_signal_connect_data(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
                              (*static_cast<std::shared_ptr<std::function<void()>>*>(data)->get())();
                          }),
                          new std::shared_ptr<std::function<void()>>(finished),
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::function<void()>>*>(data); },
                          GConnectFlags(0));
    auto* toplevels = gtk_window_get_toplevels();
    const auto watch = watchForPrintDialogs(toplevels);
    const auto response = webkit_print_operation_run_dialog(operation, GTK_WINDOW(parent.gobj()));
    // The list belongs to GTK and outlives the dialog, so the handler has to be taken off it.
    g_signal_handler_disconnect(toplevels, watch);
    g_object_unref(operation);
    // A cancelled dialog never finishes.
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) (*finished)();
}

}  // namespace quenmar
