#pragma once
// What went wrong in an extension's background page: uncaught errors, unhandled promise rejections and
// console.error calls, in order, so that the manager and its users can see why an extension misbehaves.
#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/GObjectPtr.h"

namespace quenmar {

class BackgroundErrorLog {
public:
    // Attaches the recorder to the background view's content manager; only documents at `baseURL` report.
    // `added` runs after each new entry.
    BackgroundErrorLog(WebKitUserContentManager* manager, WebKitWebView* view, std::string baseURL, std::function<void()> added);
    ~BackgroundErrorLog();
    BackgroundErrorLog(const BackgroundErrorLog&) = delete;
    BackgroundErrorLog& operator=(const BackgroundErrorLog&) = delete;

    const std::vector<std::string>& errors() const { return errors_; }

    // A chatty page cannot grow the log without bound.
    static constexpr std::size_t kLimit = 100;

private:
    void received(JSCValue* value);

    GObjectPtr<WebKitUserContentManager> manager_;
    WebKitWebView* view_;
    std::string baseURL_;
    std::string handler_;
    WebKitUserScript* script_ = nullptr;
    gulong signal_ = 0;
    std::vector<std::string> errors_;
    std::function<void()> added_;
};

}  // namespace quenmar
