#include "web/gtk/PrivateWebKit.h"

#include <cmath>
#include <memory>

namespace quenmar::private_webkit {

bool setPreferredLanguages(const std::vector<std::string>& languages) {
    if (languages.empty()) return false;
    std::vector<const gchar*> list;
    for (const auto& language : languages) {
        if (!language.empty()) list.push_back(language.c_str());
    }
    if (list.empty()) return false;
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(webkit_web_context_get_default(), list.data());
    return true;
}

bool supportsAudioState() { return true; }
bool supportsMediaVolume() { return false; }

bool isPlayingAudio(WebKitWebView* view) { return view && webkit_web_view_is_playing_audio(view); }
bool isAudioMuted(WebKitWebView* view) { return view && webkit_web_view_get_is_muted(view); }

void setAudioMuted(WebKitWebView* view, bool muted) {
    if (view) webkit_web_view_set_is_muted(view, muted);
}

float clampedMediaVolume(float volume) {
    if (std::isnan(volume) || volume < 0) return 0;
    return volume > 1 ? 1 : volume;
}

void setMediaVolume(WebKitWebView* view, float volume) { (void)view, (void)clampedMediaVolume(volume); }

namespace {
// The person's last toggle decides whether the inspector shows. The inspector opens (in a window of its own or
// attached to the browser's) only once its page has loaded, which on a busy machine can come after the person
// toggled it off again, and even after close(): such a late opening is refused and the inspector closed, so no
// window comes up uninvited over the browser to take its keys.
struct InspectorToggle {
    bool wanted = false;          // the last toggle asked for the inspector
    bool opened = false;          // it came up since that toggle
    bool closingRefused = false;  // an opening was refused and its close is still to run
};

constexpr const char* kInspectorToggleKey = "quenmar-inspector-toggle";

InspectorToggle* existingInspectorToggle(WebKitWebInspector* inspector) {
    return static_cast<InspectorToggle*>(g_object_get_data(G_OBJECT(inspector), kInspectorToggleKey));
}

// Closed by the person (the inspector window's close button): the next toggle shows it again. The inspector
// also reports closing after close() and once more when its old page has gone, which can be after the next
// toggle showed it again: only an inspector that came up since that toggle can have been closed by the person.
void onInspectorClosed(WebKitWebInspector*, gpointer data) {
    auto* toggle = static_cast<InspectorToggle*>(data);
    if (toggle->wanted && toggle->opened) toggle->wanted = false;
}

// Closing from inside the opening's own signal would pull the inspector from under the engine: it waits for
// the loop's next turn, unless a toggle to show came first.
gboolean closeRefusedInspector(gpointer data) {
    auto* inspector = WEBKIT_WEB_INSPECTOR(data);
    auto* toggle = existingInspectorToggle(inspector);
    if (toggle && toggle->closingRefused && !toggle->wanted) {
        toggle->closingRefused = false;
        webkit_web_inspector_close(inspector);
    }
    return G_SOURCE_REMOVE;
}

// "open-window", "attach" and "bring-to-front": the inspector is about to come up.
gboolean onInspectorOpening(WebKitWebInspector* inspector, gpointer data) {
    auto* toggle = static_cast<InspectorToggle*>(data);
    if (toggle->wanted) {
        toggle->opened = true;
        return FALSE;
    }
    if (!toggle->closingRefused) {
        toggle->closingRefused = true;
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, closeRefusedInspector, g_object_ref(inspector), g_object_unref);
    }
    return TRUE;
}

InspectorToggle& inspectorToggle(WebKitWebInspector* inspector) {
    if (auto* toggle = existingInspectorToggle(inspector)) return *toggle;
    auto* toggle = new InspectorToggle;
    g_object_set_data_full(G_OBJECT(inspector), kInspectorToggleKey, toggle, [](gpointer data) { delete static_cast<InspectorToggle*>(data); });
    g_signal_connect(inspector, "closed", G_CALLBACK(onInspectorClosed), toggle);
    for (const char* opening : {"open-window", "attach", "bring-to-front"})
        g_signal_connect(inspector, opening, G_CALLBACK(onInspectorOpening), toggle);
    return *toggle;
}
}  // namespace

void toggleConsole(WebKitWebView* view) {
    if (!view) return;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!webkit_settings_get_enable_developer_extras(settings)) webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    auto& toggle = inspectorToggle(inspector);
    toggle.opened = false;
    if (toggle.wanted) {
        toggle.wanted = false;
        webkit_web_inspector_close(inspector);
        return;
    }
    // A refused inspector still open, hidden, would only be brought to the front: it goes first, so that the
    // show below opens it anew.
    if (toggle.closingRefused) {
        toggle.closingRefused = false;
        webkit_web_inspector_close(inspector);
    }
    toggle.wanted = true;
    webkit_web_inspector_show(inspector);
}

}  // namespace quenmar::private_webkit
