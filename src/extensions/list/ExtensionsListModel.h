#pragma once
// The state of one extensions list: the rows it shows (user-visible extensions, in the manager's order),
// the switch positions still on their way to the manager and the text of each extension's last failed
// operation. A failed switch falls back to the stored state; only the request that started an operation
// ends it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extensions/list/ExtensionsListLayout.h"
#include "extensions/list/ExtensionsListSource.h"

namespace quenmar {

struct ExtensionRowState {
    ExtensionSnapshot snapshot;
    std::optional<bool> pendingValue;
    std::optional<bool> pendingPrivateValue;
    std::optional<std::string> errorMessage;
    bool runtimeAvailable = false;
    bool showsSeparator = false;

    bool isBusy() const { return pendingValue.has_value() || pendingPrivateValue.has_value(); }
};

class ExtensionsListModel {
public:
    explicit ExtensionsListModel(ExtensionsListSource& source);
    ~ExtensionsListModel();
    ExtensionsListModel(const ExtensionsListModel&) = delete;
    ExtensionsListModel& operator=(const ExtensionsListModel&) = delete;

    ExtensionsListSource& source() { return source_; }
    // Re-reads the manager; answers whether the list of identifiers changed.
    bool reload();

    const std::vector<ExtensionSnapshot>& snapshots() const { return snapshots_; }
    bool runtimeAvailable() const { return source_.runtimeAvailable(); }
    bool isEmpty() const { return snapshots_.empty() || !runtimeAvailable(); }
    // Untranslated.
    const char* emptyText() const;
    ExtensionRowState row(std::size_t index) const;
    // From a fresh read of the manager, not the list's copy.
    std::optional<ExtensionSnapshot> currentSnapshot(const std::string& id) const;
    // The failed operation's text when there is one, else the manager's own.
    std::optional<std::string> errorMessage(const ExtensionSnapshot& snapshot) const;

    void setEnabled(bool enabled, const std::string& id);
    void setPrivateAccess(bool allowed, const std::string& id);
    void remove(const std::string& id);
    // open or options; true when the page opened.
    bool openPage(ExtensionRowAction action, const std::string& id);

    // Called when the model wants the view to reload (after a request starts or is answered).
    std::function<void()> onNeedsReload;

private:
    bool holds(const std::string& id) const;
    void startSwitch(bool value, const std::string& id, bool privateAccess);
    void requestReload();

    ExtensionsListSource& source_;
    std::vector<ExtensionSnapshot> snapshots_;
    std::map<std::string, bool> pendingValues_;
    std::map<std::string, bool> pendingPrivateValues_;
    std::map<std::string, std::string> operationErrors_;
    std::shared_ptr<ExtensionsListModel*> self_;
};

}  // namespace quenmar
