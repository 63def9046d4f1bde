/*
 * Answers a page's requests for device access. A request is refused at once if one of its features
 * is denied, granted at once if all are allowed, and otherwise waits for a single prompt about the
 * undecided ones. The page may navigate while that prompt is open, so each commit raises a
 * generation number and an answer counts only if the number is unchanged. Grants are kept with the
 * policy they were given under, so that later policy changes can be compared with them.
 */
#include "web/PermissionGate.h"

#include "foundation/Localization.h"
#include "web/WebTexts.h"

namespace quenmar {

AlertRequest PermissionGate::promptFor(const std::vector<BrowserPermissionFeature>& pending,
                                       const std::string& originKey, bool persistentStore) {
    std::string names;
    for (auto feature : pending) names += (names.empty() ? "" : ", ") + displayName(feature);
    AlertRequest alert;
    alert.title = fillPlaceholders(QM_TR("Allow access to %s?", "Website permission prompt"), {names});
    alert.detail = fillPlaceholders(
        QM_TR("%s is requesting access. You can change website permissions in Settings → Privacy.",
              "Website permission prompt"),
        {originKey});
    alert.buttons = {QM_TR("Allow", "Website permissions"), QM_TR("Don’t Allow", "Website permissions")};
    // Without a persistent store the checkbox gets no title, and the answer handler in `request`
    // ignores its state.
    if (persistentStore) alert.checkboxTitle = QM_TR("Remember this choice", "Website permissions");
    alert.checkboxOn = true;
    return alert;
}

void PermissionGate::request(const Request& request, CurrentTopLevel currentTopLevel,
                             std::function<void()> willPresentDialog, std::function<void(bool)> decide,
                             const void* parent) {
    // Without this test an empty feature list would leave nothing pending and be granted below.
    if (!request.originKey || request.features.empty()) return decide(false);
    // The callback may run after this call has returned, so it works on copies and not on
    // `request`.
    const std::string origin = *request.originKey;
    const int generation = generation_;
    const auto topLevel = request.topLevelOriginKey;
    if (request.persistentStore) permissions_.recordRequestedFeatures(request.features, origin);
    std::vector<BrowserPermissionFeature> pending;
    for (auto feature : request.features) {
        auto policy = permissions_.policy(feature, origin);
        if (policy == BrowserPermissionPolicy::deny) return decide(false);
        if (policy == BrowserPermissionPolicy::ask) pending.push_back(feature);
    }
    if (pending.empty()) return finish(true, request.features, origin, topLevel, decide);

    auto alert = promptFor(pending, origin, request.persistentStore);
    alert.parent = parent;
    if (willPresentDialog) willPresentDialog();
    if (!request.canPresent) return decide(false);
    auto weak = anchor_.ref();
    auto features = request.features;
    bool persistent = request.persistentStore;
    Dialogs::shared().showAlertWithCheckbox(alert, [=, this](int button, bool remember) {
        // Must come first: the tests below read members of this object, which may be gone by now.
        if (!weak) return decide(false);
        if (generation_ != generation) return decide(false);
        if (currentTopLevel() != topLevel) return decide(false);
        if (button != 0 && button != 1) return decide(false);
        // A policy may have changed to deny while the prompt was open, so every requested feature
        // is checked again, including those that needed no prompt.
        for (auto feature : features)
            if (permissions_.policy(feature, origin) == BrowserPermissionPolicy::deny) return decide(false);
        if (persistent && remember) {
            // Writes only features still at ask, so a choice stored while the prompt was open is
            // not overwritten.
            for (auto feature : pending)
                if (permissions_.policy(feature, origin) == BrowserPermissionPolicy::ask)
                    permissions_.setSitePolicy(button == 0 ? BrowserPermissionPolicy::allow : BrowserPermissionPolicy::deny,
                                               feature, origin);
        }
        finish(button == 0, features, origin, topLevel, decide);
    });
}

void PermissionGate::finish(bool grant, const std::vector<BrowserPermissionFeature>& features,
                            const std::string& origin, const std::optional<std::string>& topLevel,
                            const std::function<void(bool)>& decide) {
    if (grant) {
        topLevelOrigin_ = topLevel;
        // Reads the policy after the answer was stored: a remembered grant is recorded as allow, a
        // one-time grant as ask.
        for (auto feature : features) granted_[feature][origin] = permissions_.policy(feature, origin);
    }
    decide(grant);
}

// A commit within the same top-level origin keeps the grants, yet still voids a prompt that is
// open.
void PermissionGate::didCommit(const std::optional<std::string>& topLevelOriginKey) {
    ++generation_;
    if (topLevelOriginKey != topLevelOrigin_) granted_.clear();
    topLevelOrigin_ = topLevelOriginKey;
}

std::vector<BrowserPermissionFeature> PermissionGate::permissionsDidChange() {
    std::vector<BrowserPermissionFeature> stop;
    for (auto feature : {BrowserPermissionFeature::camera, BrowserPermissionFeature::microphone}) {
        auto it = granted_.find(feature);
        if (it == granted_.end()) continue;
        bool marked = false;
        for (auto& [origin, recorded] : it->second) {
            auto now = permissions_.policy(feature, origin);
            // A one-time grant recorded as ask stays unmarked while the policy is still ask. A
            // change from allow to ask, or from ask to deny, marks the feature.
            if (now != recorded && now != BrowserPermissionPolicy::allow) marked = true;
            // Storing the new policy means the same withdrawal is not reported again on the next
            // call.
            recorded = now;
        }
        if (marked) stop.push_back(feature);
    }
    return stop;
}

}  // namespace quenmar
