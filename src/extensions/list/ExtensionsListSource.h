/*
 * Puts an abstract interface between the extensions list and the extension manager, with an
 * implementation that forwards each call to the real manager. Reads and page openings answer
 * directly, while changes report through a completion. The forwarding class keeps no state of its
 * own, so a snapshot is as fresh as the manager's answer.
 */
#pragma once
// What the extensions list needs of the extension manager; the manager itself stands behind it in the
// browser, a fake in tests.
#include <functional>
#include <string>
#include <vector>

#include "extensions/BrowserExtensions.h"
#include "foundation/NotificationCenter.h"

namespace quenmar {

class ExtensionsListSource {
public:
    using Completion = std::function<void(Status)>;
    virtual ~ExtensionsListSource() = default;

    virtual std::vector<ExtensionSnapshot> snapshots() const = 0;
    virtual bool runtimeAvailable() const = 0;
    // An implementation must call done even on failure: the list model keeps the switch pending,
    // and blocks further changes to that extension, until the answer comes.
    virtual void setEnabled(bool enabled, const std::string& id, Completion done) = 0;
    virtual void setAllowsPrivateTabs(bool allowed, const std::string& id, Completion done) = 0;
    virtual void remove(const std::string& id, Completion done) = 0;
    virtual Status openOptions(const std::string& id) = 0;
    virtual Status performAction(const std::string& id) = 0;
    // Calls back after each change of what snapshots() answers.
    [[nodiscard]] virtual ObserverToken observeChanges(std::function<void()> changed) = 0;
};

class BrowserExtensionsListSource final : public ExtensionsListSource {
public:
    // Both arguments are kept as references, so the manager and the center must outlive this
    // object.
    explicit BrowserExtensionsListSource(BrowserExtensions& manager, NotificationCenter& center = NotificationCenter::defaultCenter())
        : manager_(manager), center_(center) {}

    std::vector<ExtensionSnapshot> snapshots() const override { return manager_.snapshots(); }
    bool runtimeAvailable() const override { return manager_.runtimeEnabled(); }
    void setEnabled(bool enabled, const std::string& id, Completion done) override { manager_.setEnabled(enabled, id, std::move(done)); }
    void setAllowsPrivateTabs(bool allowed, const std::string& id, Completion done) override {
        manager_.setAllowsPrivateTabs(allowed, id, std::move(done));
    }
    void remove(const std::string& id, Completion done) override { manager_.removeExtension(id, std::move(done)); }
    Status openOptions(const std::string& id) override { return manager_.openOptionsPage(id); }
    Status performAction(const std::string& id) override { return manager_.performAction(id); }
    ObserverToken observeChanges(std::function<void()> changed) override {
        // The notification is dropped because changed takes no argument. An empty changed would
        // throw std::bad_function_call when the notification arrives, so callers must pass a real
        // function.
        return center_.addObserver(BrowserExtensions::kDidChangeNotification, [changed = std::move(changed)](const Notification&) { changed(); },
                                   &manager_);
    }

private:
    BrowserExtensions& manager_;
    NotificationCenter& center_;
};

}  // namespace quenmar
