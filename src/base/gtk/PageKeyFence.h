#pragma once
// Keys reach a page one at a time, each once the page has finished the one before, while an editing command
// goes to the page at once: a Select All pressed right after typing would reach a busy page before the
// letters typed ahead of it. The page reports each key press it has seen (a script in a world of its own),
// and a command waits until the page has seen every press the view was given before it.
#include <webkit/webkit.h>

#include <functional>

namespace quenmar {

inline constexpr const char* kKeySeenWorld = "QuenmarKeySeen";
inline constexpr const char* kKeySeenHandler = "quenmarKeySeen";

// Installs the page script and its message handler in a page's content manager.
void configurePageKeyReports(WebKitUserContentManager* manager);
// Starts counting the key presses given to a view made with such a content manager.
void watchPageKeys(WebKitWebView* view);
// Runs the work once the page has seen every key press given to the view so far: at once when it has, or
// when the view is not watched. A page that stops reporting (a key its input method kept, a page without
// the script) holds the work only until it has been quiet for a moment.
void afterPageKeys(WebKitWebView* view, std::function<void()> work);

}  // namespace quenmar
