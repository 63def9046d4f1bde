#pragma once
// The Dialogs seam on GTK 4.8: message dialogs that answer asynchronously. A request's parent, when
// given, is the Gtk::Window the dialog belongs to.
#include <gtkmm.h>

#include "foundation/Dialogs.h"

namespace quenmar {

class GtkDialogs final : public Dialogs {
public:
    void showAlert(const AlertRequest& request, std::function<void(int)> done) override;
    std::function<void()> showWithdrawableAlert(const AlertRequest& request, std::function<void(int)> done) override;
    void promptText(const TextPromptRequest& request, std::function<void(std::optional<std::string>)> done) override;

    // Installs one instance as Dialogs::shared() for the life of the process.
    static void install();
};

}  // namespace quenmar
