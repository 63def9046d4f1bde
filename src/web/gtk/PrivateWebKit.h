#pragma once
// The engine features beyond a plain web view, mapped to WebKitGTK's public calls: preferred languages,
// audio state and muting, the inspector. Media volume has no counterpart and reports itself unsupported.
#include <webkit/webkit.h>

#include <string>
#include <vector>

namespace quenmar::private_webkit {

// Makes pages ask for these languages (Accept-Language, navigator.languages); false for an empty list.
// Call before the first web view exists.
bool setPreferredLanguages(const std::vector<std::string>& languages);

bool supportsAudioState();
bool supportsMediaVolume();

bool isPlayingAudio(WebKitWebView* view);
bool isAudioMuted(WebKitWebView* view);
void setAudioMuted(WebKitWebView* view, bool muted);
// Clamped to 0...1 (not a number counts as 0); no effect where the engine offers no page volume.
void setMediaVolume(WebKitWebView* view, float volume);
float clampedMediaVolume(float volume);
// Shows the inspector when hidden, hides it when shown.
void toggleConsole(WebKitWebView* view);

}  // namespace quenmar::private_webkit
