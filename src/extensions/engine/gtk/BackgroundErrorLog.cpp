/*
 * Records a page's errors by injecting a script that posts each one as text to a message handler,
 * whose signal leads to received(). The constructor sets up handler, signal and script in that
 * order, so no document gets the recorder before there is something to post to. received() then
 * checks the view's address, the limit and the type before it stores a line and tells the owner.
 * The destructor takes all three down again.
 */
#include "extensions/engine/gtk/BackgroundErrorLog.h"

#include <jsc/jsc.h>

#include <nlohmann/json.hpp>

namespace quenmar {
namespace {

// Runs first in the page's own world, so that it sees what the page's scripts throw and log.
std::string recorderScript(const std::string& handler) {
    // The handler name contains dashes, so it is looked up by index, and dump() turns it into a
    // quoted JavaScript literal. Reporting must not disturb the page: a failing post is swallowed,
    // a value JSON can't express (such as a cyclic object) falls back to String(), and
    // console.error still calls the original.
    return "(() => {\n"
           "const post = window.webkit.messageHandlers[" + nlohmann::json(handler).dump() + "];\n"
           // One line each: the message and where it was thrown.
           "const text = (value) => { try { return value instanceof Error ? value.message + (value.stack ? ' (' + value.stack.split('\\n')[0] + ')' : '')"
           " : typeof value === 'object' ? JSON.stringify(value) : String(value); } catch (error) { return String(value); } };\n"
           "const report = (message) => { try { post.postMessage(String(message)); } catch (error) {} };\n"
           "addEventListener('error', (event) => report(event.error ? text(event.error) : event.message + ' (' + event.filename + ':' + event.lineno + ')'));\n"
           "addEventListener('unhandledrejection', (event) => report('Unhandled promise rejection: ' + text(event.reason)));\n"
           "const original = console.error;\n"
           "console.error = function (...values) { report(values.map(text).join(' ')); return original.apply(this, values); };\n"
           "})();\n";
}

}  // namespace

BackgroundErrorLog::BackgroundErrorLog(WebKitUserContentManager* manager, WebKitWebView* view, std::string baseURL, std::function<void()> added)
    : manager_(GObjectPtr<WebKitUserContentManager>::retain(manager)), view_(view), baseURL_(std::move(baseURL)), added_(std::move(added)) {
    // The random part gives each log its own handler name, so the signal's detail selects only
    // this log's messages.
    char* token = g_uuid_string_random();
    handler_ = std::string("quenmarErrors-") + token;
    g_free(token);
    webkit_user_content_manager_register_script_message_handler(manager, handler_.c_str(), nullptr);
    const auto signal = "script-message-received::" + handler_;
    signal_ = g_signal_connect(manager, signal.c_str(), G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer self) {
                                   static_cast<BackgroundErrorLog*>(self)->received(value);
                               }),
                               this);
    // The pattern limits where the script is injected, and only top frames get it. The view can
    // still navigate later, so received() tests the prefix again.
    const std::string pattern = baseURL_ + "*";
    const gchar* allow[] = {pattern.c_str(), nullptr};
    script_ = webkit_user_script_new(recorderScript(handler_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script_);
}

// The signal goes first because its handler holds a bare pointer to this object. Unregistering
// needs the same name and the same default world (nullptr) as registering did.
BackgroundErrorLog::~BackgroundErrorLog() {
    auto* manager = manager_.get();
    g_signal_handler_disconnect(manager, signal_);
    webkit_user_content_manager_unregister_script_message_handler(manager, handler_.c_str(), nullptr);
    webkit_user_content_manager_remove_script(manager, script_);
    webkit_user_script_unref(script_);
}

void BackgroundErrorLog::received(JSCValue* value) {
    // A background that went to another address speaks for nobody.
    const char* uri = webkit_web_view_get_uri(view_);
    // rfind with position 0 only matches at the start, so a base URL that merely appears later in
    // the address doesn't count.
    if (!uri || std::string(uri).rfind(baseURL_, 0) != 0) return;
    // Once 100 entries are held, later ones are dropped: the earliest errors are kept, and added_
    // no longer runs.
    if (errors_.size() >= kLimit || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string line = text;
    g_free(text);
    // One entry, one line.
    for (auto& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    // Each break became one space, so "a\r\nb" is stored with two spaces between the letters.
    errors_.push_back(std::move(line));
    if (added_) added_();
}

}  // namespace quenmar
