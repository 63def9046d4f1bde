/*
 * Keeps a filtered copy of the source's extensions and lays unfinished switches and failed
 * operations over it. A switch is recorded as pending, the view is asked to reload, and the source
 * gets the request; its answer clears the pending value, stores any error and asks for another
 * reload. The model never calls reload() itself: the owner does so, normally in answer to
 * onNeedsReload. Completions reach the model through a weak handle, so they may arrive after it is
 * destroyed.
 */
#include "extensions/list/ExtensionsListModel.h"

#include <algorithm>

namespace quenmar {

ExtensionsListModel::ExtensionsListModel(ExtensionsListSource& source)
    : source_(source), self_(std::make_shared<ExtensionsListModel*>(this)) {}

ExtensionsListModel::~ExtensionsListModel() { *self_ = nullptr; }

bool ExtensionsListModel::reload() {
    std::vector<ExtensionSnapshot> visible;
    for (auto& snapshot : source_.snapshots()) {
        // Moving is fine here because snapshots() returns its vector by value.
        if (!snapshot.isBundled && !snapshot.isPasswordAgent) visible.push_back(std::move(snapshot));
    }
    // Must run before the new list replaces the old one. The comparison follows the order, so the
    // same extensions in another order count as a change.
    const bool sameIdentifiers =
        std::equal(visible.begin(), visible.end(), snapshots_.begin(), snapshots_.end(), [](const auto& a, const auto& b) { return a.id == b.id; });
    snapshots_ = std::move(visible);
    // Errors of extensions that left the list are dropped, while pending values stay until their
    // own request is answered.
    std::erase_if(operationErrors_, [&](const auto& entry) { return !holds(entry.first); });
    return !sameIdentifiers;
}

const char* ExtensionsListModel::emptyText() const {
    return runtimeAvailable() ? "No extensions installed yet." : BrowserExtensions::kUnavailableText;
}

ExtensionRowState ExtensionsListModel::row(std::size_t index) const {
    ExtensionRowState state;
    // An index past the end throws std::out_of_range, so below this line the list has at least one
    // entry and back() is valid.
    state.snapshot = snapshots_.at(index);
    const auto& id = state.snapshot.id;
    if (auto it = pendingValues_.find(id); it != pendingValues_.end()) state.pendingValue = it->second;
    if (auto it = pendingPrivateValues_.find(id); it != pendingPrivateValues_.end()) state.pendingPrivateValue = it->second;
    state.errorMessage = errorMessage(state.snapshot);
    state.runtimeAvailable = runtimeAvailable();
    state.showsSeparator = id != snapshots_.back().id;
    return state;
}

std::optional<ExtensionSnapshot> ExtensionsListModel::currentSnapshot(const std::string& id) const {
    for (auto& snapshot : source_.snapshots()) {
        if (snapshot.id == id) return snapshot;
    }
    return std::nullopt;
}

std::optional<std::string> ExtensionsListModel::errorMessage(const ExtensionSnapshot& snapshot) const {
    if (auto it = operationErrors_.find(snapshot.id); it != operationErrors_.end()) return it->second;
    return snapshot.errorMessage;
}

bool ExtensionsListModel::holds(const std::string& id) const {
    return std::any_of(snapshots_.begin(), snapshots_.end(), [&](const auto& snapshot) { return snapshot.id == id; });
}

void ExtensionsListModel::setEnabled(bool enabled, const std::string& id) { startSwitch(enabled, id, false); }

void ExtensionsListModel::setPrivateAccess(bool allowed, const std::string& id) { startSwitch(allowed, id, true); }

void ExtensionsListModel::startSwitch(bool value, const std::string& id, bool privateAccess) {
    // One switch at a time per extension: a pending enable also blocks a private access change,
    // and the other way round.
    if (!runtimeAvailable() || pendingValues_.count(id) || pendingPrivateValues_.count(id) || !holds(id)) return;
    auto& pending = privateAccess ? pendingPrivateValues_ : pendingValues_;
    // Recorded before the source is called, since a source may answer at once and the completion
    // has to find the entry it erases.
    pending[id] = value;
    operationErrors_.erase(id);
    requestReload();
    std::weak_ptr<ExtensionsListModel*> weak = self_;
    auto done = [weak, id, privateAccess](Status status) {
        auto self = weak.lock();
        if (!self || !*self) return;
        ExtensionsListModel& model = **self;
        // A failure needs no rollback: with the pending value gone, the row shows the source's
        // stored state again, now with the error text.
        if (!status.ok()) model.operationErrors_[id] = status.error().message;
        (privateAccess ? model.pendingPrivateValues_ : model.pendingValues_).erase(id);
        model.requestReload();
    };
    if (privateAccess) source_.setAllowsPrivateTabs(value, id, std::move(done));
    else source_.setEnabled(value, id, std::move(done));
}

void ExtensionsListModel::remove(const std::string& id) {
    // Removal waits for a pending switch but, unlike switching, does not need the runtime, so
    // extensions can be removed while it is unavailable.
    if (pendingValues_.count(id) || pendingPrivateValues_.count(id) || !holds(id)) return;
    std::weak_ptr<ExtensionsListModel*> weak = self_;
    source_.remove(id, [weak, id](Status status) {
        auto self = weak.lock();
        if (!self || !*self || status.ok()) return;  // the manager's change notification updates the list
        (*self)->operationErrors_[id] = status.error().message;
        (*self)->requestReload();
    });
}

bool ExtensionsListModel::openPage(ExtensionRowAction action, const std::string& id) {
    // Any action other than options is treated as opening the extension, so callers should pass
    // only those two.
    const Status status = action == ExtensionRowAction::options ? source_.openOptions(id) : source_.performAction(id);
    if (status.ok()) return true;
    operationErrors_[id] = status.error().message;
    requestReload();
    return false;
}

void ExtensionsListModel::requestReload() {
    if (onNeedsReload) onNeedsReload();
}

}  // namespace quenmar
