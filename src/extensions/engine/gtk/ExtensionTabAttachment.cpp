/*
 * Gives each attached tab view an id and keeps the ready extensions' bindings in step with it
 * until the view is finalized or disposed. A view enters through attach, which hooks its load
 * signal and its end of life. From then on a committed load drops the old document's state but
 * keeps the bindings, while the end of the view drops both. Extensions that become ready later, or
 * whose private access changes, are matched against the same tab map. Binding itself is left to
 * the engine's script bindings.
 */
#include "extensions/engine/gtk/ExtensionTabAttachment.h"

#include "extensions/engine/gtk/ExtensionMessageRouter.h"
#include "extensions/engine/gtk/ExtensionResourceGuard.h"
#include "extensions/engine/gtk/ExtensionScriptBindings.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"

namespace quenmar {

// Both callbacks carry this object as their data, so they must be removed from the views that
// outlive it. Views already gone have left the map through forgetView.
ExtensionTabAttachment::~ExtensionTabAttachment() {
    for (const auto& [view, tab] : tabs_) {
        g_signal_handler_disconnect(view, tab.committed);
        g_object_weak_unref(G_OBJECT(view), weakTabGone, this);
    }
}

void ExtensionTabAttachment::weakTabGone(gpointer self, GObject* gone) {
    static_cast<ExtensionTabAttachment*>(self)->forgetView(reinterpret_cast<WebKitWebView*>(gone));
}

void ExtensionTabAttachment::attach(WebKitWebView* view, bool isPrivate) {
    // A second call for the same view keeps its first id and private flag, and binds nothing
    // twice.
    if (tabs_.count(view)) return;
    Tab tab;
    // Ids count up from 1 and are not reused: if tabs 1 and 2 exist and 2 closes, the next gets 3.
    tab.id = nextTabId_++;
    tab.isPrivate = isPrivate;
    g_object_weak_ref(G_OBJECT(view), weakTabGone, this);
    tab.committed = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<ExtensionTabAttachment*>(self)->viewCommitted(view);
                                     }),
                                     this);
    tabs_[view] = tab;
    engine_.apis_->tabAttached(view, tab.id, isPrivate);
    for (auto& [id, extension] : engine_.extensions_) {
        // An extension that is still loading is skipped here; installInTabs binds it once it is
        // ready.
        if (!extension->ready || (isPrivate && !extension->configuration.hasAccessToPrivateData)) continue;
        engine_.scripts_->install(*extension, webkit_web_view_get_user_content_manager(view), view, tab.id, isPrivate, false);
    }
}

void ExtensionTabAttachment::installInTabs(LoadedExtension& extension) {
    if (!extension.ready) return;
    for (auto& [view, tab] : tabs_) {
        if (tab.isPrivate && !extension.configuration.hasAccessToPrivateData) continue;
        engine_.scripts_->install(extension, webkit_web_view_get_user_content_manager(view), view, tab.id, tab.isPrivate, false);
    }
}

void ExtensionTabAttachment::privateAccessChanged(LoadedExtension& extension, bool allowed) {
    // Private tabs gain or lose the extension's scripts at once.
    auto& bindings = extension.bindings;
    // Private bindings go even when access is being granted, so the install below cannot double
    // them. Uninstalling comes before the erase because the signal handlers hold the binding's raw
    // address.
    for (auto it = bindings.begin(); it != bindings.end();) {
        if ((*it)->isPrivate) {
            engine_.router_->dropDocuments(extension, (*it)->view);
            engine_.scripts_->uninstall(**it);
            it = bindings.erase(it);
        } else {
            ++it;
        }
    }
    if (!allowed || !extension.ready) return;
    for (auto& [view, tab] : tabs_)
        if (tab.isPrivate) engine_.scripts_->install(extension, webkit_web_view_get_user_content_manager(view), view, tab.id, true, false);
}

void ExtensionTabAttachment::forgetView(WebKitWebView* view) {
    for (auto& [id, extension] : engine_.extensions_) {
        engine_.router_->dropDocuments(*extension, view);
        engine_.scripts_->removeBindingsOf(*extension, view);
    }
    engine_.resourceGuard_->viewGone(view);
    engine_.tabPages_.forget(view);
    const auto tab = tabs_.find(view);
    // The id is read before the record is erased; a view that was never a tab passes nullopt.
    engine_.apis_->tabGone(view, tab != tabs_.end() ? std::optional(tab->second.id) : std::nullopt);
    tabs_.erase(view);
}

void ExtensionTabAttachment::forgetWhenGone(WebKitWebView* view) {
    // Its bindings and documents go with the view.
    g_object_weak_ref(G_OBJECT(view), +[](gpointer self, GObject* gone) {
        // The destructor does not remove this weak reference, so the engine's address is compared
        // with the shared engine before anything is reached through it.
        if (WebExtensionEngine::shared() == self) WebExtensionEngine::shared()->tabs_->forgetView(reinterpret_cast<WebKitWebView*>(gone));
    }, &engine_);
}

void ExtensionTabAttachment::viewCommitted(WebKitWebView* view) {
    // A new document: the old page's listeners are gone with it.
    for (auto& [id, extension] : engine_.extensions_) engine_.router_->dropDocuments(*extension, view);
    engine_.tabPages_.committed(view, webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
}

bool ExtensionTabAttachment::isPrivateTab(WebKitWebView* view) const {
    auto found = tabs_.find(view);
    return found != tabs_.end() && found->second.isPrivate;
}

std::optional<std::int64_t> ExtensionTabAttachment::tabIdOf(WebKitWebView* view) const {
    auto found = tabs_.find(view);
    if (found == tabs_.end()) return std::nullopt;
    return found->second.id;
}

WebKitWebView* ExtensionTabAttachment::tabView(std::int64_t tabId) const {
    for (const auto& [view, tab] : tabs_)
        if (tab.id == tabId) return view;
    return nullptr;
}

}  // namespace quenmar
