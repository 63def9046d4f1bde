#pragma once
// The dialogs seam on GTK message dialogs, enough for the pages' alerts, prompts, permission and sign-in
// questions. The application installs it when nothing else is installed.
#include "foundation/Dialogs.h"

namespace quenmar {

class MessageDialogs : public Dialogs {
public:
    void showAlert(const AlertRequest& request, std::function<void(int)> done) override;
    void promptText(const TextPromptRequest& request, std::function<void(std::optional<std::string>)> done) override;
    void showAlertWithCheckbox(const AlertRequest& request, std::function<void(int, bool)> done) override;
    void promptCredentials(const CredentialsRequest& request, std::function<void(std::optional<Credentials>)> done) override;

    static MessageDialogs& shared();
};

}  // namespace quenmar
