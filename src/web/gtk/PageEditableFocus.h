#pragma once
// Whether the element that has the focus in a page takes typed text. The page reports it itself on every
// focus change (a script in a world of its own), so the window knows before a key arrives whether the
// page will use Ctrl+Left and Ctrl+Right to move by word.
#include <webkit/webkit.h>

namespace quenmar {

inline constexpr const char* kEditableFocusWorld = "QuenmarEditableFocus";
inline constexpr const char* kEditableFocusHandler = "quenmarEditableFocus";

// Installs the page script and its message handler in a page's content manager.
void configureEditableFocusReports(WebKitUserContentManager* manager);
// Starts keeping the reports of a view made with such a content manager.
void watchEditableFocus(WebKitWebView* view);
// The last report: false until the page said otherwise.
bool pageFocusIsEditable(WebKitWebView* view);

}  // namespace quenmar
