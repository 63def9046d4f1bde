#pragma once
// chrome.permissions: what an extension holds now, and requests for and removals of optional permissions
// and host patterns. A request that needs the user goes to the prompt; without one it is refused with a
// clear error. The engine hears of every change so that host access follows.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "extensions/engine/ExtensionAccess.h"
#include "extensions/engine/ExtensionApi.h"
#include "foundation/Scheduler.h"
#include "foundation/WeakReference.h"

namespace quenmar {

class ExtensionPermissionPrompt {
public:
    virtual ~ExtensionPermissionPrompt() = default;
    // Asks the user whether the extension may have `wanted`; answers exactly once.
    virtual void ask(const ExtensionCaller& caller, const ExtensionPermissionSet& wanted, std::function<void(bool granted)> answer) = 0;
};

class PermissionsApi final : public ExtensionApi {
public:
    using GrantsChanged = std::function<void(const std::string& recordId, const ExtensionPermissionSet& added,
                                             const ExtensionPermissionSet& removed)>;

    static constexpr const char* kNoPromptText =
        "Quenmar cannot ask for this permission here; allow it in the extension's settings.";

    explicit PermissionsApi(ExtensionEventSink& events);
    ~PermissionsApi() override { anchor_.cut(); }

    void setPrompt(ExtensionPermissionPrompt* prompt) { prompt_ = prompt; }
    // What the user allows lasts this long from the answer, then goes (a timer announces it; checks compare
    // the expiry); without it, the whole run.
    void setGrantLifetime(Scheduler& timers, double seconds) {
        timers_ = &timers;
        grantLifetime_ = seconds;
    }
    void setGrantsChangedHandler(GrantsChanged handler) { grantsChanged_ = std::move(handler); }
    ExtensionPermissionSet granted(const std::string& recordId) const;

    std::string apiNamespace() const override { return "permissions"; }
    std::vector<std::string> methods() const override { return {"contains", "getAll", "request", "remove"}; }
    std::vector<std::string> events() const override { return {"onAdded", "onRemoved"}; }
    bool isAvailable(const ExtensionApiContext&) const override { return true; }
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override { extensions_.erase(recordId); }

private:
    struct Extension {
        std::shared_ptr<ExtensionAccess> access;  // the context's own, else one of this namespace
        ExtensionPermissionSet required;
        ExtensionPermissionSet optional;
        std::uint64_t generation = 0;
    };

    void grant(const std::string& recordId, const ExtensionPermissionSet& wanted);
    void revoke(const std::string& recordId, const ExtensionPermissionSet& removed);
    void expire(const std::string& recordId, std::uint64_t generation, Date expiry);

    ExtensionEventSink& events_;
    ExtensionPermissionPrompt* prompt_ = nullptr;
    Scheduler* timers_ = nullptr;
    double grantLifetime_ = 0;
    GrantsChanged grantsChanged_;
    std::map<std::string, Extension> extensions_;  // by record id
    std::uint64_t generations_ = 0;
    WeakAnchor<PermissionsApi> anchor_{this};
};

}  // namespace quenmar
