/*
 * Holds the process-wide dialogs pointer, the fallback for page dialogs and the scripted
 * implementation. A page dialog is reduced to one of the simpler requests and its reply is turned
 * back into a PageDialogAnswer. The scripted side records a request, takes the next answer from
 * the front of its queue, then replies at once or, when deferred, stores the reply until
 * releasePending.
 */
#include "foundation/Dialogs.h"

namespace quenmar {
namespace {
Dialogs*& installed() {
    static Dialogs* dialogs = nullptr;
    return dialogs;
}
}  // namespace

Dialogs& Dialogs::shared() {
    static ScriptedDialogs fallback;
    // The installed object is not owned here, so it must outlive its use; setting nullptr brings
    // the fallback back.
    return installed() ? *installed() : fallback;
}

void Dialogs::setShared(Dialogs* dialogs) { installed() = dialogs; }

bool Dialogs::hasShared() { return installed() != nullptr; }

std::function<void()> Dialogs::showPageDialog(const PageDialogRequest& request, std::function<void(PageDialogAnswer)> done) {
    const auto& alert = request.alert;
    // Prompt text wins over a check box: a request with both is shown as a prompt, and checkboxOn
    // stays false in its answer.
    if (request.promptText) {
        TextPromptRequest prompt{alert.title, alert.detail, *request.promptText, alert.buttons.empty() ? "" : alert.buttons.front(), alert.parent};
        promptText(prompt, [done = std::move(done)](std::optional<std::string> text) {
            PageDialogAnswer answer;
            // A confirmed prompt counts as the first button even when its text is empty; only a
            // missing text means cancelled.
            answer.button = text ? 0 : 1;
            answer.text = std::move(text);
            done(std::move(answer));
        });
    } else if (!alert.checkboxTitle.empty()) {
        showAlertWithCheckbox(alert, [done = std::move(done)](int button, bool on) { done({button, std::nullopt, on}); });
    } else {
        showAlert(alert, [done = std::move(done)](int button) { done({button, std::nullopt, false}); });
    }
    // An empty function tells the asker that this dialog cannot be taken back; it must be tested
    // before being called.
    return {};
}

void ScriptedDialogs::showAlertWithCheckbox(const AlertRequest& request, std::function<void(int, bool)> done) {
    bool on = request.checkboxOn;
    if (!checkboxAnswers_.empty()) {
        on = checkboxAnswers_.front();
        checkboxAnswers_.pop_front();
    }
    showAlert(request, [done = std::move(done), on](int button) { done(button, on); });
}

void ScriptedDialogs::promptCredentials(const CredentialsRequest& request,
                                        std::function<void(std::optional<Credentials>)> done) {
    credentialRequests_.push_back(request);
    std::optional<Credentials> answer;
    if (!credentialAnswers_.empty()) {
        answer = credentialAnswers_.front();
        credentialAnswers_.pop_front();
    }
    // The answer is fixed when the question is asked, so one scripted later serves the next
    // request, even while this reply is pending.
    auto respond = [done = std::move(done), answer] { done(answer); };
    if (deferred_) pending_.push_back(std::move(respond));
    else respond();
}

void ScriptedDialogs::showAlert(const AlertRequest& request, std::function<void(int)> done) {
    alerts_.push_back(request);
    int answer = 0;
    if (!alertAnswers_.empty()) {
        answer = alertAnswers_.front();
        alertAnswers_.pop_front();
    }
    auto respond = [done = std::move(done), answer] { done(answer); };
    if (deferred_) pending_.push_back(std::move(respond));
    else respond();
}

void ScriptedDialogs::promptText(const TextPromptRequest& request, std::function<void(std::optional<std::string>)> done) {
    prompts_.push_back(request);
    std::optional<std::string> answer;
    if (!promptAnswers_.empty()) {
        answer = promptAnswers_.front();
        promptAnswers_.pop_front();
    }
    auto respond = [done = std::move(done), answer] { done(answer); };
    if (deferred_) pending_.push_back(std::move(respond));
    else respond();
}

void ScriptedDialogs::releasePending() {
    // The list is moved out first because a reply may ask again and append to pending_; such new
    // replies wait for the next release.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& respond : pending) respond();
}

}  // namespace quenmar
