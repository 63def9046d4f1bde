#pragma once
// Patches of a few widely used extensions whose files rely on behaviour the runtime lacks. Each patch
// recognises its input exactly (every anchor exactly once) and returns the patched text, or nothing, in
// which case the file stays as installed. Pure text functions; the preparation decides which apply.
#include <optional>
#include <string>

namespace quenmar::BrowserExtensionCompatibility {

std::optional<std::string> patchPasswordsContentScript(const std::string& text);
std::optional<std::string> patchPasswordsStyleSheet(const std::string& text);
std::optional<std::string> patchPasswordsCompletionList(const std::string& text);
std::optional<std::string> patchPasswordsPagePopup(const std::string& text);
std::optional<std::string> patchPasswordsBackground(const std::string& text);
std::optional<std::string> patchOverlayMenu(const std::string& text);
std::optional<std::string> patchOnePasswordWorker(const std::string& text);
// The worker of an extension whose "test.js" is blank.
std::optional<std::string> patchStartupTestWorker(const std::string& text, const std::string& testScript);
std::optional<std::string> patchExtensionViews(const std::string& text);
std::optional<std::string> patchFilterConfigHandler(const std::string& text);
std::optional<std::string> patchKeePassXCContentScript(const std::string& text);
std::optional<std::string> patchKeePassXCBackground(const std::string& text);

// Whether the text occurs exactly once in the haystack.
bool occursOnce(const std::string& haystack, const std::string& anchor);

// The anchors and replacement literals of all patches, for the preparation's fingerprint.
const std::string& knownPatchesIdentity();

}  // namespace quenmar::BrowserExtensionCompatibility
