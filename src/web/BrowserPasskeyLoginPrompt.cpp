/*
 * Offers passkey access in a sheet and acts on the answer. shouldWatchForLogins tells the caller
 * whether an offer could still come, offerIfNeeded shows the sheet, and either respond or dismiss
 * ends it. The active offer id ties an answer to its sheet, with 0 for none. An answered offer is
 * not made again by this object, while a dismissed one may return.
 */
#include "web/BrowserPasskeyLoginPrompt.h"

#include "foundation/Localization.h"

namespace quenmar {

// The enable prompt is for a permission not yet decided, which can be requested directly; the
// settings prompt is for one already denied.
std::string BrowserPasskeyLoginPrompt::title(Prompt prompt) {
    return prompt == Prompt::enable ? QM_TR("Enable Passkeys for Website Sign-In?", "Passkey permission prompt")
                                    : QM_TR("Allow Passkeys in System Settings", "Passkey permission prompt");
}

std::string BrowserPasskeyLoginPrompt::message(Prompt prompt) {
    return prompt == Prompt::enable
               ? QM_TR("Passkey access is not enabled for Quenmar. Allow access to use saved passkeys when signing in to websites. If this "
                       "website does not show a passkey option after enabling access, reload the page.",
                       "Passkey permission prompt")
               : QM_TR("Passkey access is turned off for Quenmar. In System Settings, open Privacy & Security → Passkeys Access for Web "
                       "Browsers, then allow Quenmar. Return here and reload the page if needed.",
                       "Passkey permission prompt");
}

std::string BrowserPasskeyLoginPrompt::buttonTitle(Prompt prompt) {
    return prompt == Prompt::enable ? QM_TR("Enable Passkeys", "Settings window") : QM_TR("Open System Settings", "Passkey permission prompt");
}

BrowserPasskeyLoginPrompt::BrowserPasskeyLoginPrompt(BrowserPasskeyAuthorization& authorization, std::function<void()> openSettings)
    : authorization_(authorization), openSettings_(std::move(openSettings)) {}

BrowserPasskeyLoginPrompt& BrowserPasskeyLoginPrompt::shared() {
    // No system settings application for passkeys here: opening them does nothing.
    static BrowserPasskeyLoginPrompt prompt(BrowserPasskeyAuthorization::shared(), [] {});
    return prompt;
}

bool BrowserPasskeyLoginPrompt::shouldWatchForLogins() {
    if (hasOffered_) return false;
    // The status is asked once and then cached; offerIfNeeded sets the cache to false when it
    // finds the question settled.
    if (needsOffer_) return *needsOffer_;
    const auto status = authorization_.status(false);
    needsOffer_ = status == BrowserPasskeyAuthorization::Status::notDetermined || status == BrowserPasskeyAuthorization::Status::denied;
    return *needsOffer_;
}

void BrowserPasskeyLoginPrompt::offerIfNeeded(const std::shared_ptr<PasskeyPromptWindow>& window, bool isGeneratedApp, std::function<bool()> isCurrent) {
    // None of these cases marks the offer as made, so a later call can try again. The isCurrent
    // closure runs last, after the cheaper checks.
    if (hasOffered_ || isGeneratedApp || !window || !window->isVisible() || !window->isKey() || window->hasAttachedSheet() ||
        authorization_.isRequesting() || !isCurrent || !isCurrent()) {
        return;
    }
    const auto status = authorization_.status(false);
    if (status == BrowserPasskeyAuthorization::Status::unavailable || status == BrowserPasskeyAuthorization::Status::authorized) {
        needsOffer_ = false;
        return;
    }
    const Prompt prompt = status == BrowserPasskeyAuthorization::Status::notDetermined ? Prompt::enable : Prompt::settings;
    // Set before the sheet is shown, so a call made while it opens returns early.
    hasOffered_ = true;
    const auto offerID = nextOfferID_++;
    activeOfferID_ = offerID;
    presentationWindow_ = window;
    // The closure holds the window weakly, so an open sheet does not keep it alive.
    std::weak_ptr<PasskeyPromptWindow> weakWindow = window;
    endPresentedSheet_ = window->showSheet(title(prompt), message(prompt), buttonTitle(prompt), QM_TR("Not Now", "Passkey permission prompt"),
                                           anchor_.ref().bind([weakWindow, offerID, isCurrent, prompt](BrowserPasskeyLoginPrompt& self, bool accepted) {
                                               self.respond(offerID, weakWindow, isCurrent, prompt, accepted);
                                           }));
}

void BrowserPasskeyLoginPrompt::respond(std::uint64_t offerID, const std::weak_ptr<PasskeyPromptWindow>& weakWindow,
                                        const std::function<bool()>& isCurrent, Prompt prompt, bool accepted) {
    // Drops late answers: if sheet 1 was dismissed and sheet 2 is up, an answer for 1 meets the
    // active id 2 and ends here.
    if (activeOfferID_ != offerID) return;
    activeOfferID_ = 0;
    presentationWindow_.reset();
    endPresentedSheet_ = nullptr;
    // Declining leaves hasOffered_ set, so the question does not come back.
    if (!accepted) return;
    auto window = weakWindow.lock();
    // The window may have closed or moved on to another page while the sheet was open, so both are
    // checked again.
    if (!window || !window->isVisible() || !isCurrent || !isCurrent()) return;
    if (prompt == Prompt::settings) {
        if (openSettings_) openSettings_();
    } else {
        // The result needs no handling here because the authorization object remembers it.
        authorization_.requestAuthorization(false, [](BrowserPasskeyAuthorization::Status) {});
    }
}

void BrowserPasskeyLoginPrompt::dismiss(const PasskeyPromptWindow* window) {
    auto presenting = presentationWindow_.lock();
    // Other windows may call this too; just the one showing the sheet has an effect.
    if (!presenting || presenting.get() != window) return;
    // The handle is moved out and the state cleared before the sheet ends. If ending it reports an
    // answer, respond sees no active offer and ignores it.
    auto endSheet = std::move(endPresentedSheet_);
    endPresentedSheet_ = nullptr;
    activeOfferID_ = 0;
    presentationWindow_.reset();
    // The user has not answered, so the offer may be made again.
    hasOffered_ = false;
    if (endSheet) endSheet();
}

}  // namespace quenmar
