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
constexpr const char* kInspectorVisibleKey = "quenmar-inspector-visible";

void onInspectorClosed(WebKitWebInspector* inspector, gpointer) {
    g_object_set_data(G_OBJECT(inspector), kInspectorVisibleKey, GINT_TO_POINTER(0));
}
}  // namespace

void toggleConsole(WebKitWebView* view) {
    if (!view) return;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!webkit_settings_get_enable_developer_extras(settings)) webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    if (!g_object_get_data(G_OBJECT(inspector), "quenmar-inspector-watched")) {
        g_object_set_data(G_OBJECT(inspector), "quenmar-inspector-watched", GINT_TO_POINTER(1));
        g_signal_connect(inspector, "closed", G_CALLBACK(onInspectorClosed), nullptr);
    }
    const bool visible = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(inspector), kInspectorVisibleKey)) != 0;
    if (visible) {
        webkit_web_inspector_close(inspector);
        g_object_set_data(G_OBJECT(inspector), kInspectorVisibleKey, GINT_TO_POINTER(0));
    } else {
        webkit_web_inspector_show(inspector);
        g_object_set_data(G_OBJECT(inspector), kInspectorVisibleKey, GINT_TO_POINTER(1));
    }
}

}  // namespace quenmar::private_webkit
