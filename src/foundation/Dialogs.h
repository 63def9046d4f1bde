#pragma once
// Asynchronous alerts and prompts. The interface shows them as windows; tests script the answers.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenmar {

enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
    std::string title;
    std::string detail;
    // Button titles, first is the default; empty means one localised "OK".
    std::vector<std::string> buttons;
    AlertStyle style = AlertStyle::informational;
    // A check box under the text (for "Remember this choice"); empty title: none.
    std::string checkboxTitle;
    bool checkboxOn = true;
    // Opaque parent (a window) for a sheet-like presentation; nullptr for a free-standing alert.
    const void* parent = nullptr;
    // Long text shown below the detail in a read-only scrolling box; empty for none.
    std::string accessoryText;
};

struct TextPromptRequest {
    std::string title;
    std::string detail;
    std::string defaultText;
    std::string confirmTitle;  // empty means "OK"
    const void* parent = nullptr;
    std::string placeholder;  // shown in the empty field: an example of what to type
};

// A user name and password sign-in.
struct CredentialsRequest {
    std::string title;
    std::string detail;
    // What the site calls the protected area; chosen by the site, so shown as plain text.
    std::string realm;
    const void* parent = nullptr;
};
struct Credentials {
    std::string user;
    std::string password;
};

// A dialog a page asks for (alert, confirm, prompt). The first button answers yes, any other no.
struct PageDialogRequest {
    AlertRequest alert;                     // title, detail, buttons, optional check box, parent
    std::optional<std::string> promptText;  // a text field holding this text: the dialog is a prompt
};
struct PageDialogAnswer {
    int button = -1;                  // -1 when dismissed without a choice
    std::optional<std::string> text;  // a prompt's text, for its first button
    bool checkboxOn = false;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // done receives the index of the chosen button (-1 when dismissed without a choice).
    virtual void showAlert(const AlertRequest& request, std::function<void(int)> done) = 0;
    // done receives the text, or nothing when cancelled.
    virtual void promptText(const TextPromptRequest& request, std::function<void(std::optional<std::string>)> done) = 0;

    // The process's dialogs (installed by the interface at start; a scripted stand-in before that).
    // An alert with a check box: done also receives the box's final state. Without an implementation of
    // its own the box keeps its initial state.
    virtual void showAlertWithCheckbox(const AlertRequest& request, std::function<void(int, bool)> done) {
        showAlert(request, [done = std::move(done), on = request.checkboxOn](int button) { done(button, on); });
    }
    // An alert that its asker may take back while it is shown: the answer is a function that closes it
    // without calling done. Without an implementation of its own the alert stays until answered.
    virtual std::function<void()> showWithdrawableAlert(const AlertRequest& request, std::function<void(int)> done) {
        showAlert(request, std::move(done));
        return {};
    }
    // A page's dialog: it leaves the rest of its window usable, and its asker may take it back (the answer
    // is a function that closes it without calling done). Without an implementation of its own it is an
    // alert, an alert with a check box or a text prompt, which stays until answered.
    virtual std::function<void()> showPageDialog(const PageDialogRequest& request, std::function<void(PageDialogAnswer)> done);
    // done receives the credentials, or nothing when cancelled. Without an implementation: cancelled.
    virtual void promptCredentials(const CredentialsRequest& request, std::function<void(std::optional<Credentials>)> done) {
        done(std::nullopt);
    }

    static Dialogs& shared();
    static void setShared(Dialogs* dialogs);
    // Whether the interface (or a test) installed dialogs of its own.
    static bool hasShared();
};

// Answers from a script, in order; records what was asked. With no scripted answer an alert picks its
// default button and a prompt is cancelled.
class ScriptedDialogs : public Dialogs {
public:
    void showAlert(const AlertRequest& request, std::function<void(int)> done) override;
    void promptText(const TextPromptRequest& request, std::function<void(std::optional<std::string>)> done) override;

    void answerAlert(int button) { alertAnswers_.push_back(button); }
    void answerPrompt(std::optional<std::string> text) { promptAnswers_.push_back(std::move(text)); }
    void answerCheckbox(bool on) { checkboxAnswers_.push_back(on); }
    void answerCredentials(std::optional<Credentials> credentials) { credentialAnswers_.push_back(std::move(credentials)); }
    void showAlertWithCheckbox(const AlertRequest& request, std::function<void(int, bool)> done) override;
    void promptCredentials(const CredentialsRequest& request, std::function<void(std::optional<Credentials>)> done) override;
    const std::vector<CredentialsRequest>& credentialRequests() const { return credentialRequests_; }
    // When set, answers wait until release() is called, as a real dialog would.
    void setDeferred(bool deferred) { deferred_ = deferred; }
    void releasePending();

    const std::vector<AlertRequest>& alerts() const { return alerts_; }
    const std::vector<TextPromptRequest>& prompts() const { return prompts_; }

private:
    std::deque<int> alertAnswers_;
    std::deque<std::optional<std::string>> promptAnswers_;
    std::deque<bool> checkboxAnswers_;
    std::deque<std::optional<Credentials>> credentialAnswers_;
    std::vector<CredentialsRequest> credentialRequests_;
    std::vector<AlertRequest> alerts_;
    std::vector<TextPromptRequest> prompts_;
    std::vector<std::function<void()>> pending_;
    bool deferred_ = false;
};

}  // namespace quenmar
