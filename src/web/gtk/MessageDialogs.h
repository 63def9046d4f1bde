#pragma once
// Adds what pages need beyond plain alerts and prompts to the installed dialogs: an alert with a check box
// a sign-in prompt, and pages' own dialogs. Alerts and text prompts go to the dialogs that were installed before.
#include "foundation/Dialogs.h"

namespace quenmar {

class MessageDialogs : public Dialogs {
public:
    void showAlert(const AlertRequest& request, std::function<void(int)> done) override;
    std::function<void()> showWithdrawableAlert(const AlertRequest& request, std::function<void(int)> done) override;
    void promptText(const TextPromptRequest& request, std::function<void(std::optional<std::string>)> done) override;
    void showAlertWithCheckbox(const AlertRequest& request, std::function<void(int, bool)> done) override;
    void promptCredentials(const CredentialsRequest& request, std::function<void(std::optional<Credentials>)> done) override;
    std::function<void()> showPageDialog(const PageDialogRequest& request, std::function<void(PageDialogAnswer)> done) override;

    // Wraps the dialogs installed now and installs itself in their place.
    static void install();

private:
    Dialogs* base_ = nullptr;
};

}  // namespace quenmar
