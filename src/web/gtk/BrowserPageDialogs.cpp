// The dialogs a page asks for: alerts, prompts, files, printing, sign-in, external applications and permissions.
#include "web/gtk/BrowserController.h"

#include <gio/gio.h>
#include <gtkmm.h>
#include <libsoup/soup.h>

#include "base/BrowserSettings.h"
#include "foundation/Dialogs.h"
#include "foundation/Localization.h"
#include "foundation/Url.h"
#include "web/DocumentGate.h"
#include "web/WebTexts.h"
#include "web/gtk/DownloadsBridge.h"

namespace quenmar {

// Offers to hand an address to the desktop's default application for its scheme. An address that
// Url::parse rejects still gets a scheme, the text before the first colon, so "tel:123" gives
// "tel". With no application for the scheme it returns before the delegate is told, and the
// request passes without a dialog.
void BrowserController::askExternalApplication(const std::string& url) {
    auto parsed = Url::parse(url);
    std::string scheme = parsed ? parsed->scheme() : url.substr(0, url.find(':'));
    GAppInfo* application = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!application) return;
    // The application info was fetched just to see that there is one. The launch below looks the
    // default up again when the button is pressed, so the reference is given back here.
    g_object_unref(application);
    std::optional<std::string> host;
    if (auto current = webView_.uri()) {
        if (auto page = Url::parse(*current); page && !page->host().empty()) host = page->host();
    }
    auto texts = externalApplicationPrompt(host, scheme);
    // window() is read after the delegate has been told, so a window the delegate puts in place
    // during this call is the one used as parent. scriptDialog and authenticate keep the same
    // order.
    delegate().pageWillPresentDialog();
    auto* parent = window();
    if (!parent) return;
    AlertRequest alert;
    alert.title = texts.title;
    alert.detail = texts.detail;
    alert.buttons = {QM_TR("Open", "Browser dialogs and context menus"), QM_TR("Cancel", "Browser dialogs and context menus")};
    alert.parent = dialogParent(parent);
    Dialogs::shared().showAlert(alert, [url](int button) {
        // The index follows alert.buttons, so 0 is Open and other answers do nothing. The callback
        // holds a copy of the address and not the controller, so it does not depend on the page
        // still being there.
        if (button == 0) g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
    });
}

// MARK: Page dialogs

gboolean BrowserController::scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    // FALSE leaves the question about leaving a page to the engine's own handling, outside the
    // dialog series and the withdrawal below.
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    // A page that was told to stop showing dialogs gets its answer at once, as if cancelled.
    if (controller->dialogSeries_.isStopped()) return TRUE;
    std::string host;
    if (auto uri = controller->webView_.uri()) {
        if (auto parsed = Url::parse(*uri)) host = parsed->host();
    }
    std::string title = host.empty() ? QM_TR("Webpage", "Browser dialogs and context menus") : host;
    std::string message = webkit_script_dialog_get_message(dialog);
    controller->delegate().pageWillPresentDialog();
    auto* parent = controller->window();
    if (!parent) return TRUE;  // answered at once: alert done, confirm false, prompt nothing
    // One dialog at a time: an earlier one still shown goes first.
    controller->withdrawPageDialog();
    // The answer may come long after this handler has returned, so the dialog needs a reference of
    // its own. The idle callback in finish drops it, which means finish must run exactly once for
    // a dialog that got this far; the answered flag sees to that.
    webkit_script_dialog_ref(dialog);
    // The engine takes the answer only after this handler has returned, so it is given from the main loop
    // even when the dialog answers at once.
    auto finish = [dialog] {
        g_idle_add_once(
            [](gpointer data) {
                auto* answered = static_cast<WebKitScriptDialog*>(data);
                webkit_script_dialog_close(answered);
                webkit_script_dialog_unref(answered);
            },
            dialog);
    };
    const std::string ok = QM_TR("OK", "Browser dialogs and context menus");
    const std::string cancel = QM_TR("Cancel", "Browser dialogs and context menus");
    PageDialogRequest request;
    request.alert.title = title;
    request.alert.detail = message;
    request.alert.buttons = {ok};
    request.alert.parent = dialogParent(parent);
    // OK stays first, since the answer callback takes button 0 for yes. An alert has nothing to
    // refuse and gets no Cancel.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT) request.alert.buttons.push_back(cancel);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        const char* defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
        // A missing default becomes an empty text, so promptText is assigned for a prompt in
        // either case and left alone for alerts and confirms.
        request.promptText = defaultText ? defaultText : "";
    }
    if (controller->dialogSeries_.willShow()) {
        request.alert.checkboxTitle = QM_TR("Prevent this page from creating additional dialogs", "Browser dialogs and context menus");
        request.alert.checkboxOn = false;
    }
    // Shared by the answer callback and the withdrawal: whichever comes first sets it, and the
    // other then does nothing. It lives on the heap because both closures can outlast this
    // handler.
    auto answered = std::make_shared<bool>(false);
    auto withdraw = Dialogs::shared().showPageDialog(
        request, [weak = controller->anchor_.ref(), dialog, type, finish, answered](PageDialogAnswer answer) {
            if (*answered) return;
            *answered = true;
            if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, answer.button == 0);
            // Without a text the page's prompt() returns null.
            if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && answer.text) webkit_script_dialog_prompt_set_text(dialog, answer.text->c_str());
            // The controller may be gone by the time the user answers. Then its bookkeeping is
            // skipped, but finish still closes the dialog so that the page's script can go on.
            if (auto* live = weak.get()) {
                live->dialogSeries_.answered(answer.checkboxOn);
                live->withdrawDialog_ = nullptr;
            }
            finish();
        });
    // Withdrawn, the dialog is answered as cancelled: confirm false, prompt nothing.
    if (!*answered) {
        // Stored just for a dialog that is still open. One that answered inside showPageDialog has
        // already finished, and a withdrawal kept for it would be stale.
        controller->withdrawDialog_ = [finish, answered, withdraw] {
            if (*answered) return;
            *answered = true;
            // The flag is set before this call: if closing the dialog runs the answer callback,
            // that returns at once and finish is not run twice.
            if (withdraw) withdraw();
            finish();
        };
    }
    return TRUE;
}

// Takes the stored function out and empties the member before calling it, so a nested call made
// while the dialog closes finds nothing left to withdraw. Without an open dialog it does nothing.
void BrowserController::withdrawPageDialog() {
    auto withdraw = std::move(withdrawDialog_);
    withdrawDialog_ = nullptr;
    if (withdraw) withdraw();
}

gboolean BrowserController::runFileChooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    controller->delegate().pageWillPresentDialog();
    return FALSE;  // the engine's own chooser honours the page's multiple and folder choices
}

// Tells the delegate, then returns FALSE so that the engine goes on with its own print dialog.
gboolean BrowserController::print(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    controller->delegate().pageWillPresentDialog();
    return FALSE;
}

// Answers HTTP sign-in requests with a credentials prompt. TRUE tells the engine that the request
// is taken care of, so a path that returns it must cancel or authenticate the request, now or from
// the prompt's callback; otherwise the load would be left waiting.
gboolean BrowserController::authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    auto scheme = webkit_authentication_request_get_scheme(request);
    if (scheme != WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC && scheme != WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST &&
        scheme != WEBKIT_AUTHENTICATION_SCHEME_DEFAULT)
        return FALSE;  // the engine's default handling
    std::string host = webkit_authentication_request_get_host(request);
    const char* realm = webkit_authentication_request_get_realm(request);
    std::string space = host + ":" + std::to_string(webkit_authentication_request_get_port(request)) + ":" +
                        (realm ? realm : "");
    // Failures are counted per host, port and realm, so wrong passwords for one area do not use up
    // the attempts of another. A request that is not a retry sets the count to 0, and retries make
    // it 1, 2 and 3. The user thus sees up to three prompts, and the third rejected sign-in
    // cancels the request.
    int& failures = controller->signInFailures_[space];
    failures = webkit_authentication_request_is_retry(request) ? failures + 1 : 0;
    if (failures >= 3) {
        webkit_authentication_request_cancel(request);
        return TRUE;
    }
    CredentialsRequest prompt;
    prompt.title = fillPlaceholders(QM_TR("Sign in to %s", "Authentication dialog title with website host"), {host});
    prompt.detail = failures < 1 ? QM_TR("This website requires a username and password.", "Browser dialogs and context menus")
                                 : QM_TR("The username or password was not accepted.", "Browser dialogs and context menus");
    if (realm && *realm)
        prompt.realm = fillPlaceholders(QM_TR("The site says: “%s”", "Authentication dialog line with the site's realm"), {realm});
    controller->delegate().pageWillPresentDialog();
    auto* parent = controller->window();
    if (!parent) {
        webkit_authentication_request_cancel(request);
        return TRUE;
    }
    prompt.parent = dialogParent(parent);
    // Keeps the request alive until the prompt is answered, which happens after this handler has
    // returned.
    auto kept = GObjectPtr<WebKitAuthenticationRequest>::retain(request);
    Dialogs::shared().promptCredentials(prompt, [kept](std::optional<Credentials> credentials) {
        if (!credentials) {
            webkit_authentication_request_cancel(kept.get());
            return;
        }
        // Kept in memory for this run only, never in a keyring.
        auto* credential = webkit_credential_new(credentials->user.c_str(), credentials->password.c_str(),
                                                 WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
        webkit_authentication_request_authenticate(kept.get(), credential);
        webkit_credential_free(credential);
    });
    return TRUE;
}

// MARK: Permissions

gboolean BrowserController::permissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    std::vector<BrowserPermissionFeature> features;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Capturing the display is refused outright, without involving the gate or the user.
        if (webkit_user_media_permission_is_for_display_device(media)) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
        if (webkit_user_media_permission_is_for_video_device(media)) features.push_back(BrowserPermissionFeature::camera);
        if (webkit_user_media_permission_is_for_audio_device(media))
            features.push_back(BrowserPermissionFeature::microphone);
        // A media request for neither device is refused here, so that the gate is not asked about
        // an empty list.
        if (features.empty()) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
    } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        features.push_back(BrowserPermissionFeature::location);
    } else {
        return FALSE;  // other requests: the engine's default (denied)
    }
    // The requesting frame's origin is not reported here; the page's origin stands for it.
    auto top = controller->topLevelOriginKey();
    PermissionGate::Request gateRequest{features, top, top, controller->webView_.isPersistent(),
                                        controller->window() != nullptr};
    auto kept = GObjectPtr<WebKitPermissionRequest>::retain(request);
    // The first callback reads the page's origin at the time it is called, which may differ from
    // top if the page has moved on, and gives nullopt once the controller is gone. The last one
    // holds the request and no controller, so the request can be answered even then.
    controller->permissionGate_.request(
        gateRequest,
        [weak = controller->anchor_.ref()]() -> std::optional<std::string> {
            auto* live = weak.get();
            return live ? live->topLevelOriginKey() : std::nullopt;
        },
        [weak = controller->anchor_.ref()] {
            if (auto* live = weak.get()) live->delegate().pageWillPresentDialog();
        },
        [kept](bool grant) {
            if (grant) webkit_permission_request_allow(kept.get());
            else webkit_permission_request_deny(kept.get());
        },
        dialogParent(controller->window()));
    return TRUE;
}

// Ends the captures of the features that permissionsDidChange reports. Location has no capture
// state in the web view and is passed over.
void BrowserController::stopWithdrawnCaptures() {
    for (auto feature : permissionGate_.permissionsDidChange()) {
        if (feature == BrowserPermissionFeature::camera)
            webkit_web_view_set_camera_capture_state(webView_.view(), WEBKIT_MEDIA_CAPTURE_STATE_NONE);
        else if (feature == BrowserPermissionFeature::microphone)
            webkit_web_view_set_microphone_capture_state(webView_.view(), WEBKIT_MEDIA_CAPTURE_STATE_NONE);
    }
}

}  // namespace quenmar
