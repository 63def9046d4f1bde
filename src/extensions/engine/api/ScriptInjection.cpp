/*
 * Turns an injection into one piece of JavaScript and runs it in a tab. runScriptInjection()
 * checks the tab and the host access first, then reads the package files, has injectionSource()
 * build the script and passes it to the browser host. functionCallSource() serves callers that
 * have a function instead of files: its result becomes the injection's code. Text from extensions
 * is embedded as JSON, so quotes and line breaks in it cannot end the literal early.
 */
#include "extensions/engine/api/ScriptInjection.h"

#include "extensions/engine/PackageResource.h"

namespace quenmar {
namespace {

using nlohmann::json;

// Injected files are scripts and style sheets, not media.
constexpr std::uint64_t kMaximumInjectedFileBytes = 8 * 1024 * 1024;

// Invalid UTF-8 is replaced, because dump() would otherwise throw on it.
std::string literal(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// The returned text uses return, and await for scripts, so it has to be run as the body of an
// async function.
std::string injectionSource(const ScriptInjection& injection, const std::vector<std::string>& fileTexts) {
    auto texts = json::array();
    for (const auto& text : fileTexts) texts.push_back(text);
    if (injection.code) texts.push_back(*injection.code);
    if (injection.isStyleSheet) {
        // The joined text is also the key the sheet is kept under. Inserting the same text twice
        // adds one sheet, and removal needs exactly the same text: a.css and b.css inserted
        // together are not removed by naming a.css alone.
        std::string css;
        for (const auto& text : texts) css += text.get<std::string>() + "\n";
        // The sheets live in the extension's own world, where the page cannot reach them.
        return "const css = " + literal(css) +
               ";\nconst sheets = globalThis.__quenmarInjectedSheets || (globalThis.__quenmarInjectedSheets = new Map());\n" +
               (injection.removesStyleSheet
                    ? "const sheet = sheets.get(css);\nif (sheet) { document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== sheet); "
                      "sheets.delete(css); }\nreturn null;\n"
                    : "if (!sheets.has(css)) { const sheet = new CSSStyleSheet(); sheet.replaceSync(css); "
                      "document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet]; sheets.set(css, sheet); }\nreturn null;\n");
    }
    // Each file runs at the world's top level like a content script; the last one's value is the result.
    return "let result;\nfor (const text of " + literal(texts) + ") result = (0, eval)(text);\nreturn await result;\n";
}

Result<std::string> functionCallSource(const json& function, const json& arguments) {
    if (!function.is_string()) return failure("Error in invocation of scripting.executeScript: func must be a function.");
    const auto source = function.get<std::string>();
    // Built-in and bound functions print as "[native code]" and have no source that could be run
    // again.
    if (source.empty() || source.rfind("[native code]") != std::string::npos) return failure("Error in invocation of scripting.executeScript: func must be a function.");
    const auto list = arguments.is_array() ? arguments : json::array();
    // The parentheses make the source an expression that can be called: "(a, b) => a + b" with [1,
    // 2] gives "((a, b) => a + b)(...[1,2])".
    return "(" + source + ")(..." + literal(list) + ")";
}

void runScriptInjection(ExtensionBrowserMirror& mirror, const ExtensionApiContext& context, std::int64_t tabId,
                        const ScriptInjection& injection, ExtensionApiReply reply) {
    const auto& snapshot = mirror.refresh();
    const auto* tab = snapshot.tab(tabId);
    // A tab the extension may not see gets the same answer as one that does not exist, so the
    // reply does not reveal it.
    if (!tab || !mirror.maySee(context.recordId, tab->incognito)) return reply(failure("No tab with id: " + std::to_string(tabId) + "."));
    if (!ExtensionBrowserMirror::hasHostAccessTo(context, tab->url))
        return reply(failure("Cannot access contents of the page. Extension manifest must request permission to access the respective host."));
    if (injection.files.empty() && !injection.code) return reply(failure("Exactly one of files or code must be given."));
    std::vector<std::string> texts;
    if (!injection.files.empty()) {
        auto package = PackageResources::open(context.packagePath);
        if (!package) return reply(package.error());
        for (const auto& file : injection.files) {
            auto text = package->read(file, kMaximumInjectedFileBytes);
            if (!text) return reply(text.error());
            // The read succeeded but found no content to return, which is separate from the read
            // error above. Either way nothing has run yet, so a bad file never leaves an injection
            // half done.
            if (!*text) return reply(failure("Could not load file: '" + file + "'."));
            texts.push_back(**text);
        }
    }
    // Copied out because the callback may run after the caller's injection is gone.
    const bool styleSheet = injection.isStyleSheet;
    mirror.host().executeInTab(context.recordId, tabId, injectionSource(injection, texts), injection.allFrames,
                               [reply, styleSheet](Result<json> results) {
                                   if (!results) return reply(results.error());
                                   reply(styleSheet ? json() : *results);
                               });
}

}  // namespace quenmar
