#pragma once
// How each web view's navigations began (a link, a reload, a form), as extensions name it. Tabs' own
// policy handlers may stop the "decide-policy" emission, so an emission hook sees every decision first.
#include <webkit/webkit.h>

#include <map>
#include <optional>
#include <string>

namespace quenmar {

class NavigationTransitions {
public:
    NavigationTransitions();
    ~NavigationTransitions();
    NavigationTransitions(const NavigationTransitions&) = delete;
    NavigationTransitions& operator=(const NavigationTransitions&) = delete;

    // Only watched views' decisions are kept.
    void watch(WebKitWebView* view) { decisions_.try_emplace(view); }
    void viewGone(WebKitWebView* view) { decisions_.erase(view); }
    // The transition of the load the view has just started, given the address its page had: what the
    // decision for its address said, else a reload when the address stays. Forgets the decision.
    std::string takeTransition(WebKitWebView* view, const std::string& committedUri);

private:
    struct Decision {
        std::string uri;
        WebKitNavigationType type = WEBKIT_NAVIGATION_TYPE_OTHER;
    };
    static gboolean decided(GSignalInvocationHint*, guint count, const GValue* values, gpointer self);

    gpointer viewClass_ = nullptr;
    guint policySignal_ = 0;
    gulong hook_ = 0;
    std::map<WebKitWebView*, std::optional<Decision>> decisions_;
};

}  // namespace quenmar
