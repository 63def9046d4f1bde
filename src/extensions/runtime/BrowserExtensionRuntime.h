#pragma once
// The one extension runtime of the browser process: it holds the loaded contexts by record id, the
// compatibility notes recorded while they run and the native-messaging sessions, and answers the manager's
// operations by its own rules. What runs in web views is left to an ExtensionContextRunner.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extensions/ExtensionEngine.h"
#include "extensions/runtime/BrowserExtensionNativeMessaging.h"
#include "extensions/engine/ExtensionContextRunner.h"
#include "extensions/engine/ExtensionRuntimeHost.h"

namespace quenmar {

class BrowserExtensions;

class BrowserExtensionRuntime final : public ExtensionEngine, public ExtensionRuntimeHost {
public:
    struct Options {
        // None: the standard host manifest folders.
        std::optional<std::vector<std::string>> nativeMessagingSearchDirectories;
        // Made on the first native-messaging use, when the application's dialogs exist; none: a
        // confirmation alert of the shared dialogs.
        std::function<NativeMessagingApproval()> approveNativeMessaging;
        // Who may use native messaging, as which record; none: the manager (owner) decides.
        std::shared_ptr<NativeMessagingOwner> nativeMessagingOwner;
        // Ends every native host process of this process; waits a short, bounded time.
        std::function<void()> terminateHostProcesses;
    };

    BrowserExtensionRuntime(std::unique_ptr<ExtensionContextRunner> runner, Options options);
    ~BrowserExtensionRuntime() override;
    BrowserExtensionRuntime(const BrowserExtensionRuntime&) = delete;
    BrowserExtensionRuntime& operator=(const BrowserExtensionRuntime&) = delete;

    // The manager, told when something shown in the extensions list changed.
    void setOwner(BrowserExtensions* owner) { owner_ = owner; }
    BrowserExtensions* owner() const { return owner_; }
    ExtensionContextRunner& runner() { return *runner_; }

    // Records a compatibility note for a running extension; false when it was there already.
    bool recordCompatibilityNote(const std::string& recordId, const std::string& key) override;
    // The context's problems changed.
    void errorsChanged() override;
    // Native messaging in the name of a loaded extension; refused when it is not loaded.
    void sendNativeMessage(const std::string& recordId, const nlohmann::json& message, std::optional<std::string> hostName,
                           BrowserExtensionNativeMessaging::Reply reply) override;
    void connectNative(const std::string& recordId, std::shared_ptr<ExtensionMessagePort> port,
                       std::function<void(std::optional<Error>)> completion) override;
    // ExtensionRuntimeHost: the manager's answers.
    std::optional<nlohmann::json> managementInfo(const std::string& recordId) const override;
    std::optional<std::string> storeIdentifier(const std::string& recordId) const override;
    std::optional<std::string> recordName(const std::string& recordId) const override;
    bool isBundledPasswords(const std::string& recordId) const override;
    // The application is quitting: host processes end first, then the sessions close.
    void applicationWillTerminate();
    std::size_t nativeSessionCount() const { return nativeMessaging_ ? nativeMessaging_->sessionCount() : 0; }

    // ExtensionEngine
    Status load(const ExtensionContextConfiguration& configuration) override;
    Status unload(const std::string& recordId) override;
    bool hasContext(const std::string& recordId) const override { return contexts_.count(recordId) > 0; }
    std::optional<ExtensionContextState> context(const std::string& recordId) const override;
    void setAccessToPrivateData(const std::string& recordId, bool allowed) override;
    bool isPermissionGranted(const std::string& recordId, const std::string& permission) const override;
    void closeExtensionPages(const std::string& recordId) override { runner_->closeExtensionPages(recordId); }
    void closePrivatePasswordPopups(const std::string& recordId) override { runner_->closePrivatePasswordPopups(recordId); }
    void removeData(const std::string& uniqueIdentifier) override { runner_->removeData(uniqueIdentifier); }
    Status openOptionsPage(const std::string& recordId) override;
    Status performAction(const std::string& recordId) override;
    std::set<std::string> compatibilityNotes(const std::string& recordId) const override;
    void forgetCompatibilityNotes(const std::string& recordId) override { compatibilityNotes_.erase(recordId); }
    const void* controller() const override { return runner_->controller(); }
    // The runner adds the frame script to tabs itself, per extension and only for its own pages.
    std::string extensionFrameScript() const override { return {}; }

    // The options page address of a manifest under a base URL; empty when it has none.
    static std::string optionsPageURL(const nlohmann::json& manifest, const std::string& baseURL);

private:
    struct Context;
    BrowserExtensionNativeMessaging& nativeMessaging();

    Options options_;
    BrowserExtensions* owner_ = nullptr;
    std::shared_ptr<NativeMessagingOwner> nativeOwner_;
    std::unique_ptr<BrowserExtensionNativeMessaging> nativeMessaging_;
    std::map<std::string, std::unique_ptr<Context>> contexts_;
    std::map<std::string, std::set<std::string>> compatibilityNotes_;
    // Last, so that it stops before the sessions and contexts it may still call go away.
    std::unique_ptr<ExtensionContextRunner> runner_;
};

}  // namespace quenmar
