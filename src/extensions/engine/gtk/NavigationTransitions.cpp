#include "extensions/engine/gtk/NavigationTransitions.h"

#include <utility>

namespace quenmar {

NavigationTransitions::NavigationTransitions() {
    viewClass_ = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);  // its signals exist once the class does
    policySignal_ = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    hook_ = g_signal_add_emission_hook(policySignal_, 0, decided, this, nullptr);
}

NavigationTransitions::~NavigationTransitions() {
    g_signal_remove_emission_hook(policySignal_, hook_);
    g_type_class_unref(viewClass_);
}

gboolean NavigationTransitions::decided(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
    if (count < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
    auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    auto* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return TRUE;
    auto& decisions = static_cast<NavigationTransitions*>(self)->decisions_;
    if (const auto watched = decisions.find(view); watched != decisions.end())
        watched->second = Decision{uri, webkit_navigation_action_get_navigation_type(action)};
    return TRUE;
}

std::string NavigationTransitions::takeTransition(WebKitWebView* view, const std::string& committedUri) {
    const char* started = webkit_web_view_get_uri(view);
    const std::string uri = started ? started : "";
    std::optional<Decision> decision;
    if (const auto found = decisions_.find(view); found != decisions_.end()) decision = std::exchange(found->second, std::nullopt);
    // A form's page keeps the old address until the answer commits.
    if (decision && decision->type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED) return "form_submit";
    // WebKit asks no policy for a request it asked about last, which is what a reload is; a decision for
    // another address was a frame's.
    if (!decision || decision->uri != uri) return !uri.empty() && uri == committedUri ? "reload" : "link";
    switch (decision->type) {
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return "reload";
    default: return "link";
    }
}

}  // namespace quenmar
