#pragma once
// What the extension runtime needs of the side that actually runs extensions in web views: starting and
// stopping one context's pages and scripts, closing its windows, and the browser's tab that is current.
// The runtime keeps the contexts and the rules; the runner only does what it is told.
#include <optional>
#include <string>
#include <vector>

#include "extensions/ExtensionEngine.h"
#include "foundation/Result.h"

namespace quenmar {

class ExtensionContextRunner {
public:
    virtual ~ExtensionContextRunner() = default;

    // Starts the context's background page and scripts; a failure leaves nothing running.
    virtual Status start(const ExtensionContextConfiguration& configuration) = 0;
    // Stops everything the context runs; a failure leaves it running.
    virtual Status stop(const std::string& recordId) = 0;
    // Problems met while running the context (package, background page), in order.
    virtual std::vector<std::string> errors(const std::string& recordId) const = 0;
    virtual void setAccessToPrivateData(const std::string& recordId, bool allowed) = 0;
    virtual void closeExtensionPages(const std::string& recordId) = 0;
    // Closes the extension's password popups that lie on pages it may no longer see.
    virtual void closePrivatePasswordPopups(const std::string& recordId) {}
    virtual void removeData(const std::string& uniqueIdentifier) = 0;
    virtual Status openOptionsWindow(const std::string& recordId, const std::string& url) = 0;
    // Whether the browser's current tab is private; none when there is no current tab.
    virtual std::optional<bool> currentTabIsPrivate() const = 0;
    // Tells the extension its toolbar action was clicked.
    virtual void performAction(const std::string& recordId) = 0;
    // Whether the context holds the permission now, counting what the user granted while it ran.
    virtual bool isPermissionGranted(const std::string& recordId, const std::string& permission) const { return false; }
    // Puts what the context holds now into the state's grants, each with its expiry, counting what the user
    // granted or took back while it ran; false when the runner keeps no such record.
    virtual bool describeGrants(const std::string& recordId, ExtensionContextState& state) const { return false; }
    // The controller that page configurations attach to; nullptr when pages get none.
    virtual const void* controller() const = 0;
};

}  // namespace quenmar
