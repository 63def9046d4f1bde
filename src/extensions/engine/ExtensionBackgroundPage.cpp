/*
 * Builds the HTML that hosts an extension's background code and decides which page path is loaded.
 * The result of `generatedBackgroundPage` is what callers turn into the `hasGeneratedPage` flag of
 * the other two functions, which see only the manifest and that flag.
 */
#include "extensions/engine/ExtensionBackgroundPage.h"

namespace quenmar {
namespace {

// Enough for text inside a double-quoted attribute, which is how script paths are written below; a
// single quote passes unchanged.
std::string backgroundHtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> generatedBackgroundPage(const nlohmann::json& manifest) {
    const auto background = manifest.value("background", nlohmann::json::object());
    if (!background.is_object()) return std::nullopt;
    std::string body;
    // A service worker wins over "scripts" when the manifest has both. For "sw.js" the page first
    // defines importScripts and then loads "/sw.js", so the function exists when the worker's code
    // runs; the leading slash resolves the path from the package root.
    if (background.contains("service_worker") && background["service_worker"].is_string()) {
        const bool module = background.value("type", std::string()) == "module";
        // A worker's importScripts() runs each file at once, in order, at the top level, before it returns.
        body = "<script>self.importScripts = (...urls) => { for (const url of urls) { const address = new URL(String(url), location.href).href; "
               "const request = new XMLHttpRequest(); request.open('GET', address, false); request.send(); "
               "if (request.status !== 200) throw new DOMException('Failed to load ' + address, 'NetworkError'); "
               "const script = document.createElement('script'); script.text = request.responseText + '\\n//# sourceURL=' + address; "
               "document.head.appendChild(script); script.remove(); } };</script>\n<script" +
               std::string(module ? " type=\"module\"" : "") + " src=\"/" +
               backgroundHtmlEscape(background["service_worker"].get<std::string>()) + "\"></script>\n";
    } else if (background.contains("scripts") && background["scripts"].is_array()) {
        // The tags keep the manifest's order, which is also the order in which the browser runs
        // them. Entries that are not strings are skipped, and if none remain the body stays empty
        // and no page is made.
        for (const auto& script : background["scripts"])
            if (script.is_string()) body += "<script src=\"/" + backgroundHtmlEscape(script.get<std::string>()) + "\"></script>\n";
    }
    if (body.empty()) return std::nullopt;
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" + body + "</body></html>\n";
}

std::string backgroundPagePath(const nlohmann::json& manifest, bool hasGeneratedPage) {
    std::string page = hasGeneratedPage ? kGeneratedBackgroundPage : "";
    const auto background = manifest.value("background", nlohmann::json::object());
    // A page named by the manifest replaces the generated one, even if both exist.
    if (background.is_object() && background.contains("page") && background["page"].is_string()) page = background["page"].get<std::string>();
    return page;
}

bool hasBackgroundDocument(const nlohmann::json& manifest, bool hasGeneratedPage) {
    // `contains` answers false for a value that is not an object, so "background" needs no type
    // check here.
    return hasGeneratedPage || manifest.value("background", nlohmann::json::object()).contains("page");
}

}  // namespace quenmar
