/*
 * Fills in the requests for a warning alert and a text prompt, and passes them to the given
 * Dialogs.
 */
#include "base/Alerts.h"

#include "foundation/Localization.h"

namespace quenmar {

void showAlert(const std::string& title, const std::string& detail, Dialogs& dialogs) {
    AlertRequest request;
    request.title = title;
    request.detail = detail;
    request.buttons = {QM_TR("OK", "Dismiss alert")};
    request.style = AlertStyle::warning;
    dialogs.showAlert(request, [](int) {});
}

void promptText(const std::string& title, const std::string& detail, std::function<void(PromptAnswer)> done, Dialogs& dialogs) {
    TextPromptRequest request;
    request.title = title;
    request.detail = detail;
    request.confirmTitle = QM_TR("OK", "Dismiss alert");
    // No text means the prompt was cancelled. Confirming an empty line also answers an empty text,
    // so only confirmed tells the two apart.
    dialogs.promptText(request, [done = std::move(done)](std::optional<std::string> text) {
        if (done) done(PromptAnswer{text.value_or(""), text.has_value()});
    });
}

}  // namespace quenmar
