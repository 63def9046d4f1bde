#pragma once
// WebKit keeps a page's menu parented to its view after it closes, hidden, its surface alive. Whenever the
// window is laid out GTK asks for a made-up motion on the surface of the widget last under the pointer; after
// a menu closed with the pointer on it (Escape), that is the hidden menu's surface. Nothing is found under the
// pointer there, so the hidden menu became the window's pointer target and took every press (no mousedown for
// the page, no new menu) until the pointer moved. After such a motion the window is asked for one of its own,
// so the target is picked again where the pointer is: only when the pointer is on the window itself and on no
// popup above it, and only until a real motion, after which GTK picks the target itself.
#include <webkit/webkit.h>

namespace quenmar {

void repickPointerAfterPageMenus(WebKitWebView* view);

}  // namespace quenmar
