/*
 * Changes the text of particular extension resources: each patch function takes one resource whole
 * and returns a changed copy, or nothing when the text does not have the expected shape. Exact
 * anchors are counted with occursOnce before replacingAll swaps them, while two patches look for a
 * pattern through matchExactlyOnce, and two others only append. Checks come before the first
 * change, so a patch applies whole or not at all. Longer insertions are loaded through
 * extensionResourceText. knownPatchesIdentity joins the literals into one string that changes when
 * one of them is edited.
 */
#include "extensions/KnownExtensionPatches.h"

#include <glib.h>

#include <memory>
#include <vector>

#include "extensions/CompatibilityScripts.h"

namespace quenmar::BrowserExtensionCompatibility {
namespace {

// The passwords extension in its known version: content script, style sheet, completion list, page popup, background.
const std::string kContentHideAnchor =
    "void(n.length&&g_completionListDriver?.hideCompletionList());const a=await getIsCompletionListVisible();";
// With n.length above 0 the list is hidden as before. With 0, where the anchor's code did nothing,
// the list is now requested, provided the field looks like a password field, i is truthy and t is
// the innermost active element.
const std::string kContentHideReplacement =
    "void(n.length?g_completionListDriver?.hideCompletionList():o.ControlLooksLikePasswordCredentialField&&i&&t===innermostActiveElement(t)&&"
    "g_completionListDriver.requestCompletionList(t,r,o));const a=await getIsCompletionListVisible();";
const std::string kContentVisibilityAnchor =
    "hideCompletionList(){this.isVisible&&(this.#te.style.setProperty(\"visibility\",\"hidden\",\"important\"),";
// Must stay the exact start of kContentVisibilityAnchor: the patch cuts the anchor at this length
// and inserts an expression between the two halves.
const std::string kContentVisibilityPrefix = "hideCompletionList(){this.isVisible&&(";
const std::string kContentAcceptsAnchor = "get acceptsCompletionList(){return!this.#Ae||this.#Te}";
// Keeps both existing conditions and adds a third way to be true, an empty value in this.#Se.
const std::string kContentAcceptsReplacement = "get acceptsCompletionList(){return!this.#Ae||this.#Te||!this.#Se.value.length}";
const std::string kCompletionPopupAnchor = "try{await chrome.action.openPopup()}catch";
const std::string kPopupStateAnchor = "g_lastUpdatedPopupContentsState=e;";
// The comparison has to run before the assignment, while the variable still holds the previous
// state. Going from ChallengeSent to SessionKeySet gives true; SessionKeySet reported a second
// time gives false, as the previous state is then SessionKeySet itself.
const std::string kPopupStateReplacement =
    "const quenmarPairingCompleted=e===ContextState.SessionKeySet&&(g_lastUpdatedPopupContentsState===ContextState.ChallengeSent||"
    "g_lastUpdatedPopupContentsState===ContextState.MSG1Set);g_lastUpdatedPopupContentsState=e;";
const std::string kPopupQueryAnchor = "chrome.tabs.query({active:!0,currentWindow:!0},(function(s){switch(e){";
// The callback becomes async because await is a syntax error in a plain function; code placed
// inside it may then wait for promises.
const std::string kPopupQueryReplacement = "chrome.tabs.query({active:!0,currentWindow:!0},(async function(s){switch(e){";
const std::string kPopupSessionAnchor = "case ContextState.SessionKeySet:{if(isInPopupWindow())return void window.close();";

// The overlay menu's check of extension origins.
const std::string kOverlayMenuRequirement = "isExtensionUrlWithOrigin(url, expectedOrigin)";
// White space between the entries and a comma after the last are optional, so both a formatted and
// a compact script fit. The order of the three schemes and the double quotes are fixed.
const std::string kOverlayMenuPattern =
    R"(new Set\(\[\s*"chrome-extension:",\s*"moz-extension:",\s*"safari-web-extension:",?\s*\]\))";

// A password manager's worker: the minified popup-visibility function, replaced whole.
const std::string kOnePasswordFunctionStart = "async function OL(){if(Ll()){";
// Counted in bytes from the first letter of kOnePasswordFunctionStart to the function's closing
// brace, both included. It belongs to one exact function body, so it has to change together with
// the anchor.
constexpr std::size_t kOnePasswordFunctionLength = 287;
const std::string kOnePasswordReplacement =
    "async function OL(){return browser.runtime.sendNativeMessage('quenmar-internal',{api:'action.isPopupVisible',args:[]})}";

// A worker that imports a blank "test.js" at its start.
const std::string kStartupImportAnchor = "try{importScripts(\"/test.js\")}catch(e){console.error(e)}";
const std::string kStartupImportReplacement = "/* Quenmar: empty startup test resource. */";
const std::string kStartupProtocolsAnchor = "INTERNAL_PAGE_PROTOCOLS:[\"chrome-extension:\"]";
// The protocol is taken from the extension's own base URL at run time. URL.protocol keeps the
// trailing colon, so the value has the same form as the literal it replaces.
const std::string kStartupProtocolsReplacement = "INTERNAL_PAGE_PROTOCOLS:[new URL(C.runtime.getURL(\"\")).protocol]";

// Extension views asked for where the runtime has no getViews.
const std::string kExtensionViewsPattern =
    R"(getExtensionViews\((\w+)\)\{return void 0===chrome\.extension\.getViews\?\[\]:chrome\.extension\.getViews\(\1\)\})";

// The filter configuration handler that needs the sender's frame.
const std::string kFilterCaseAnchor = "case \"ewe:get-filters-config\": {";
// One layout of the same handler. The two fields are the only parts that differ between layouts;
// filterShapeText supplies the rest.
struct FilterShape {
    std::string indentation;
    // Carries its own parentheses, so the text searched for reads getFrameInfo(sender.tab.id,
    // (0)).
    std::string topFrameArgument;
};
const std::vector<FilterShape> kFilterShapes{
    {std::string(24, ' '), "(0)"},
    {std::string(6, ' '), "(/* inlined export .TOP_LEVEL_FRAME_ID */0)"},
};
const std::string kFilterFrameStatement = "const frame = getFrameInfo(sender.tab.id, sender.frameId);";

// KeePassXC-Browser. A page that is already open when the extension reaches KeePassXC (here the
// connection waits for the person's consent, so every page's content script is listening by then) gets
// the database state twice at the extension's start; the second, unchanged one used to leave the page
// "locked" or, depending on which handler finished first, not. An unchanged hash of a connected, open
// database now changes nothing.
const std::string kKeePassXCDetectAnchor =
    "kpxc.detectDatabaseChange = async function(response) {\n"
    "    kpxc.databaseState = DatabaseState.LOCKED;\n";
// The early return has to come before the line that sets LOCKED. Old and new hash both "a" on a
// connected database return at once; old "" with new "a", an empty new hash, or a lost connection
// go on as before.
const std::string kKeePassXCDetectReplacement =
    "kpxc.detectDatabaseChange = async function(response) {\n"
    "    if (response.connected && response.hash && response.hash.new !== '' && response.hash.new === response.hash.old) {\n"
    "        return;\n"
    "    }\n"
    "    kpxc.databaseState = DatabaseState.LOCKED;\n";
// After Connect the popup asks the tab to fetch its logins, but answering KeePassXC's name dialog takes
// the focus from the popup, which closes it first: the background asks the tab itself.
const std::string kKeePassXCAssociateAnchor =
    "            keepass.associated.hash = response.hash || 0;\n"
    "\n"
    "            browserAction.show(tab);\n"
    "            return AssociatedAction.NEW_ASSOCIATION;\n";
// The message is sent only for a real tab id, above 0. The empty catch absorbs the rejection that
// sendMessage gives when no page script is listening, so the association still returns its result.
const std::string kKeePassXCAssociateReplacement =
    "            keepass.associated.hash = response.hash || 0;\n"
    "\n"
    "            browserAction.show(tab);\n"
    "            if (tab && tab.id > 0) {\n"
    "                browser.tabs.sendMessage(tab.id, { action: 'retrive_credentials_forced' }).catch(() => {});\n"
    "            }\n"
    "            return AssociatedAction.NEW_ASSOCIATION;\n";
// Its first key exchange gives up after 5 s, and here the person may still be answering the consent
// question then; the exchange it starts again later succeeds, but nothing told the page, which stayed
// "disconnected". A late exchange that succeeds now refreshes the state as KeePassXC's unlock notice does.
const std::string kKeePassXCKeyExchangeAnchor =
    "    if (!keepass.serverPublicKey) {\n"
    "        keepass.changePublicKeys(tab);\n"
    "    }\n";
// Relies on changePublicKeys returning a promise. The handler still does not wait for it, and a
// result that is not truthy leaves the state alone.
const std::string kKeePassXCKeyExchangeReplacement =
    "    if (!keepass.serverPublicKey) {\n"
    "        keepass.changePublicKeys(tab).then((changed) => {\n"
    "            if (changed) {\n"
    "                keepass.updateDatabase();\n"
    "            }\n"
    "        });\n"
    "    }\n";

// Backtracking is bounded on top of the file size limits: a runaway match fails instead of spinning.
constexpr const char* kMatchLimit = "(*LIMIT_MATCH=10000000)(*LIMIT_DEPTH=10000)";

// Searches only the original text and never what it has inserted, so a replacement may contain its
// own anchor, as several patches here need. The anchor must not be empty: start would not advance
// and the loop would not end.
std::string replacingAll(std::string text, const std::string& anchor, const std::string& replacement) {
    std::string out;
    std::size_t start = 0;
    for (auto found = text.find(anchor); found != std::string::npos; found = text.find(anchor, start)) {
        out.append(text, start, found - start);
        out += replacement;
        start = found + anchor.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

// The leading line break closes the last line of the text. Without it, a final "//" comment would
// swallow the first line of the script.
std::string appendingScript(const std::string& text, const std::string& script) { return text + "\n" + script + "\n"; }

struct RegexFree {
    void operator()(GRegex* regex) const { g_regex_unref(regex); }
};
struct MatchInfoFree {
    void operator()(GMatchInfo* info) const { g_match_info_free(info); }
};

// Byte offsets into the searched text, with end exclusive, so substr(0, begin) and substr(end) are
// the parts around the match. firstGroup stays empty when the pattern has no group.
struct SingleMatch {
    std::size_t begin = 0, end = 0;
    std::string firstGroup;
};

// The one match of the pattern; nothing when it matches zero or several times, or the engine gives up.
std::optional<SingleMatch> matchExactlyOnce(const std::string& pattern, const std::string& text) {
    GError* error = nullptr;
    // The limits must stand at the very start of the pattern, where PCRE accepts such settings,
    // hence the prefix. Without G_REGEX_RAW both strings are treated as UTF-8, yet the positions
    // reported are still bytes.
    std::unique_ptr<GRegex, RegexFree> regex(g_regex_new((kMatchLimit + pattern).c_str(), G_REGEX_OPTIMIZE, GRegexMatchFlags(0), &error));
    if (!regex) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GMatchInfo* rawInfo = nullptr;
    const bool matched = g_regex_match_full(regex.get(), text.c_str(), static_cast<gssize>(text.size()), 0, GRegexMatchFlags(0), &rawInfo, &error);
    // GLib hands out a match info even when nothing matched, so it is owned before the early
    // return below.
    std::unique_ptr<GMatchInfo, MatchInfoFree> info(rawInfo);
    // A limit that was hit arrives as an error, not as a plain miss; both end as nothing.
    if (error || !matched) {
        g_clear_error(&error);
        return std::nullopt;
    }
    SingleMatch match;
    gint begin = 0, end = 0;
    g_match_info_fetch_pos(info.get(), 0, &begin, &end);
    match.begin = static_cast<std::size_t>(begin);
    match.end = static_cast<std::size_t>(end);
    // begin and end are reused here, so the bounds of the whole match must be stored first. The
    // count includes the whole match, so above 1 means group 1 exists; a group that took no part
    // reports -1.
    if (g_match_info_get_match_count(info.get()) > 1 && g_match_info_fetch_pos(info.get(), 1, &begin, &end) && begin >= 0)
        match.firstGroup = text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
    // Looks for a second match after the end of the first. It can also run into the limits, and
    // then uniqueness is unproven, so an error counts like another match.
    const bool another = g_match_info_next(info.get(), &error);
    if (error || another) {
        g_clear_error(&error);
        return std::nullopt;
    }
    return match;
}

// Indents each line that has text and leaves empty lines bare. A block that is not empty always
// ends in exactly the line break of its last line: "a\n\nb" with two spaces becomes "  a\n\n
// b\n", and patchFilterConfigHandler depends on that final break.
std::string indented(const std::string& block, const std::string& indentation) {
    std::string out;
    std::size_t start = 0;
    while (start < block.size()) {
        auto end = block.find('\n', start);
        if (end == std::string::npos) end = block.size();
        if (end > start) out += indentation + block.substr(start, end - start);
        out += '\n';
        start = end + 1;
    }
    return out;
}

// The four lines that identify a layout, without a break after the last. The first two lines must
// stay the same as frameLine in patchFilterConfigHandler, which cuts this text at that length.
std::string filterShapeText(const FilterShape& shape) {
    return kFilterCaseAnchor + "\n" + shape.indentation + kFilterFrameStatement + "\n" + shape.indentation +
           "const topFrame = getFrameInfo(sender.tab.id, " + shape.topFrameArgument + ");\n" + shape.indentation + "const hostname = frame.hostname;";
}

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// Strips any mix of "\r" and "\n" from the end only, so a script file can be spliced into the
// middle of a line.
std::string trimmedTrailingLineBreak(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

// Counts without overlap, stepping as replacingAll does: "aa" is found once in "aaa". A true
// result therefore means replacingAll makes exactly one replacement, and refusing an empty anchor
// keeps it out of that loop.
bool occursOnce(const std::string& haystack, const std::string& anchor) {
    if (anchor.empty()) return false;
    const auto first = haystack.find(anchor);
    return first != std::string::npos && haystack.find(anchor, first + anchor.size()) == std::string::npos;
}

std::optional<std::string> patchPasswordsContentScript(const std::string& text) {
    if (!occursOnce(text, kContentHideAnchor) || !occursOnce(text, kContentVisibilityAnchor) || !occursOnce(text, kContentAcceptsAnchor))
        return std::nullopt;
    const auto anchorRecorder = trimmedTrailingLineBreak(extensionResourceText("patches/passwords-anchor.js"));
    // The recorder lands inside a parenthesized comma sequence, so it must be a single expression,
    // not statements. The two later replacements search the text with the recorder already in it,
    // so it must not contain their anchors.
    auto patched = replacingAll(text, kContentVisibilityAnchor,
                                kContentVisibilityPrefix + anchorRecorder + "," + kContentVisibilityAnchor.substr(kContentVisibilityPrefix.size()));
    patched = replacingAll(std::move(patched), kContentHideAnchor, kContentHideReplacement);
    patched = replacingAll(std::move(patched), kContentAcceptsAnchor, kContentAcceptsReplacement);
    return appendingScript(patched, extensionResourceText("patches/passwords-pairing.js"));
}

// Has no anchor to check and so always returns a value. Being last in the sheet, the added rules
// win over earlier ones of equal weight.
std::optional<std::string> patchPasswordsStyleSheet(const std::string& text) {
    return appendingScript(text, extensionResourceText("patches/passwords-style.css"));
}

std::optional<std::string> patchPasswordsCompletionList(const std::string& text) {
    if (!occursOnce(text, kCompletionPopupAnchor)) return std::nullopt;
    // The script is put directly before "try" with no separator, so it must end as a finished
    // statement.
    auto patched = replacingAll(text, kCompletionPopupAnchor,
                                trimmedTrailingLineBreak(extensionResourceText("patches/passwords-remember.js")) + kCompletionPopupAnchor);
    return appendingScript(patched, extensionResourceText("patches/passwords-wheel.js"));
}

std::optional<std::string> patchPasswordsPagePopup(const std::string& text) {
    if (!occursOnce(text, kPopupStateAnchor) || !occursOnce(text, kPopupQueryAnchor) || !occursOnce(text, kPopupSessionAnchor)) return std::nullopt;
    auto patched = replacingAll(text, kPopupStateAnchor, kPopupStateReplacement);
    patched = replacingAll(std::move(patched), kPopupQueryAnchor, kPopupQueryReplacement);
    // The anchor is kept and the script follows it, so it runs only when the isInPopupWindow check
    // has not already returned.
    return replacingAll(std::move(patched), kPopupSessionAnchor,
                        kPopupSessionAnchor + trimmedTrailingLineBreak(extensionResourceText("patches/passwords-popup-focus.js")));
}

std::optional<std::string> patchPasswordsBackground(const std::string& text) {
    return appendingScript(text, extensionResourceText("patches/passwords-background.js"));
}

std::optional<std::string> patchOverlayMenu(const std::string& text) {
    // A cheap plain search first: the scheme set is replaced only in a script that also contains
    // the origin check.
    if (text.find(kOverlayMenuRequirement) == std::string::npos) return std::nullopt;
    const auto match = matchExactlyOnce(kOverlayMenuPattern, text);
    if (!match) return std::nullopt;
    return text.substr(0, match->begin) + trimmedTrailingLineBreak(extensionResourceText("patches/overlay-menu-schemes.js")) +
           text.substr(match->end);
}

std::optional<std::string> patchOnePasswordWorker(const std::string& text) {
    if (!occursOnce(text, kOnePasswordFunctionStart)) return std::nullopt;
    const auto start = text.find(kOnePasswordFunctionStart);
    // The size test must come first, as it keeps the index in range. With the function at 1000,
    // the text needs at least 1287 bytes and byte 1286 must be the closing brace; a body of
    // another length is normally refused here.
    if (start + kOnePasswordFunctionLength > text.size() || text[start + kOnePasswordFunctionLength - 1] != '}') return std::nullopt;
    return text.substr(0, start) + kOnePasswordReplacement + text.substr(start + kOnePasswordFunctionLength);
}

std::optional<std::string> patchStartupTestWorker(const std::string& text, const std::string& testScript) {
    // Removing the import loses nothing only if the imported script is empty or white space, so
    // its text is checked along with the anchors.
    if (!isBlank(testScript) || !occursOnce(text, kStartupImportAnchor) || !occursOnce(text, kStartupProtocolsAnchor)) return std::nullopt;
    auto patched = replacingAll(text, kStartupImportAnchor, kStartupImportReplacement);
    return replacingAll(std::move(patched), kStartupProtocolsAnchor, kStartupProtocolsReplacement);
}

std::optional<std::string> patchExtensionViews(const std::string& text) {
    const auto match = matchExactlyOnce(kExtensionViewsPattern, text);
    if (!match || match->firstGroup.empty()) return std::nullopt;
    // The parameter keeps its captured name: getExtensionViews(e){...} becomes
    // getExtensionViews(e){return[]}, which no longer touches chrome.extension.getViews.
    return text.substr(0, match->begin) + "getExtensionViews(" + match->firstGroup + "){return[]}" + text.substr(match->end);
}

std::optional<std::string> patchFilterConfigHandler(const std::string& text) {
    if (!occursOnce(text, kFilterCaseAnchor)) return std::nullopt;
    const FilterShape* found = nullptr;
    for (const auto& shape : kFilterShapes) {
        const auto shapeText = filterShapeText(shape);
        if (text.find(shapeText) == std::string::npos) continue;
        // A second fitting layout, or one that occurs twice, would leave the place to change
        // ambiguous, so the patch gives up.
        if (found || !occursOnce(text, shapeText)) return std::nullopt;
        found = &shape;
    }
    if (!found) return std::nullopt;
    const auto frameLine = kFilterCaseAnchor + "\n" + found->indentation + kFilterFrameStatement + "\n";
    const auto block = indented(extensionResourceText("patches/filter-config-opaque-frame.js"), found->indentation);
    // Inserts the block between the frame and topFrame lines, so it can use frame before hostname
    // is read from it. The remainder starts with its own indentation, which is why the block has
    // to end in a line break.
    return replacingAll(text, filterShapeText(*found), frameLine + block + filterShapeText(*found).substr(frameLine.size()));
}

// The anchor spans several lines with "\n" endings and exact indentation, so a copy with "\r\n"
// endings is left unpatched.
std::optional<std::string> patchKeePassXCContentScript(const std::string& text) {
    if (!occursOnce(text, kKeePassXCDetectAnchor)) return std::nullopt;
    return replacingAll(text, kKeePassXCDetectAnchor, kKeePassXCDetectReplacement);
}

std::optional<std::string> patchKeePassXCBackground(const std::string& text) {
    // Both anchors are required, although the two changes sit in different places, so a script is
    // never half patched.
    if (!occursOnce(text, kKeePassXCAssociateAnchor) || !occursOnce(text, kKeePassXCKeyExchangeAnchor)) return std::nullopt;
    auto patched = replacingAll(text, kKeePassXCAssociateAnchor, kKeePassXCAssociateReplacement);
    return replacingAll(std::move(patched), kKeePassXCKeyExchangeAnchor, kKeePassXCKeyExchangeReplacement);
}

// Built once, on the first call, and shared afterwards. The length before each literal keeps the
// boundaries clear: "ab" and "c" give "2:ab\n1:c\n", while "a" and "bc" give "1:a\n2:bc\n". A new
// anchor or replacement has to be added to the list by hand, or editing it will not change the
// identity.
const std::string& knownPatchesIdentity() {
    static const std::string identity = [] {
        std::string text;
        for (const auto* literal :
             {&kContentHideAnchor, &kContentHideReplacement, &kContentVisibilityAnchor, &kContentVisibilityPrefix, &kContentAcceptsAnchor,
              &kContentAcceptsReplacement, &kCompletionPopupAnchor, &kPopupStateAnchor, &kPopupStateReplacement, &kPopupQueryAnchor,
              &kPopupQueryReplacement, &kPopupSessionAnchor, &kOverlayMenuRequirement, &kOverlayMenuPattern, &kOnePasswordFunctionStart,
              &kOnePasswordReplacement, &kStartupImportAnchor, &kStartupImportReplacement, &kStartupProtocolsAnchor, &kStartupProtocolsReplacement,
              &kExtensionViewsPattern, &kFilterCaseAnchor, &kFilterFrameStatement, &kKeePassXCDetectAnchor, &kKeePassXCDetectReplacement,
              &kKeePassXCAssociateAnchor, &kKeePassXCAssociateReplacement, &kKeePassXCKeyExchangeAnchor,
              &kKeePassXCKeyExchangeReplacement})
            text += std::to_string(literal->size()) + ":" + *literal + "\n";
        for (const auto& shape : kFilterShapes) text += filterShapeText(shape) + "\n";
        text += std::to_string(kOnePasswordFunctionLength) + kMatchLimit;
        return text;
    }();
    return identity;
}

}  // namespace quenmar::BrowserExtensionCompatibility
