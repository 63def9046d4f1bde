#pragma once
// Where an extension's one-shot message to a native application goes: "quenmar-internal" is answered by
// the browser itself (compatibility notes, the extension's own description, popup commands and the
// notification and idle services), one known message of another maker's password manager is answered
// after a fixed wait, and everything else goes to native messaging.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/PasswordFieldAnchor.h"
#include "foundation/Result.h"

namespace quenmar {

class InternalBridge {
public:
    // What the bridge needs of the engine and the manager.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual bool isLoaded(const std::string& recordId) const = 0;
        virtual std::optional<nlohmann::json> manifest(const std::string& recordId) const = 0;
        // Whether the engine counts the permission as granted to the extension.
        virtual bool isGranted(const std::string& recordId, const std::string& permission) const = 0;
        // Adds the note; true when it was new.
        virtual bool recordNote(const std::string& recordId, const std::string& key) = 0;
        virtual std::optional<nlohmann::json> managementInfo(const std::string& recordId) const = 0;
        virtual std::optional<std::string> storeIdentifier(const std::string& recordId) const = 0;
        virtual bool isPopupVisible(const std::string& recordId) const = 0;
        virtual Status openPopup(const std::string& recordId) = 0;
        // The password manager that ships with the browser: its popup opens at the focused page field.
        virtual bool isBundledPasswords(const std::string& recordId) const { return false; }
        virtual void openPasswordPopup(const std::string& recordId, std::optional<PasswordPairingSource> pairing, ExtensionApiReply reply) {
            reply(nlohmann::json());
        }
        // The answer of "passwords.prepareFieldFocus" (prepare) or "passwords.restorePopupFocus".
        virtual nlohmann::json passwordFocus(const std::string& recordId, bool prepare) { return false; }
        // "notifications.create" and the like, to the namespace's module.
        virtual void callHostApi(const ExtensionCaller& caller, const std::string& api, const nlohmann::json& arguments,
                                 ExtensionApiReply reply) = 0;
        virtual void sendNativeMessage(const ExtensionCaller& caller, const nlohmann::json& message,
                                       std::optional<std::string> hostName, ExtensionApiReply reply) = 0;
        virtual void after(double seconds, std::function<void()> work) = 0;
    };

    static constexpr const char* kNotSupportedText = "This native messaging host is not supported.";
    static constexpr const char* kUnknownNoticeText = "Unknown compatibility notice.";
    static constexpr const char* kMetadataText = "The extension metadata is unavailable.";
    static constexpr const char* kUnavailablePageText = "Enable this extension before opening its controls.";
    static constexpr const char* kEmbeddedPopupText = "Embedded extension pages can open a popup only in the active browser window.";
    static constexpr double kBitwardenSleepSeconds = 10;

    explicit InternalBridge(Delegate& delegate) : delegate_(delegate) {}

    // The reply is called exactly once.
    void handleMessage(const ExtensionCaller& caller, const nlohmann::json& message, const std::optional<std::string>& application,
                       ExtensionApiReply reply);

private:
    void answerInternal(const ExtensionCaller& caller, const nlohmann::json& message, ExtensionApiReply reply);
    Delegate& delegate_;
};

}  // namespace quenmar
