/*
 * Website permissions live in one JSON document in the storage, holding default policies and a
 * record for each site. Reads decode the document afresh, and changes decode it, edit the copy and
 * write it back whole, followed by a notification. Sites are keyed by the normalised origin that
 * originKey builds, so different spellings of one origin share a record. A lookup takes the site's
 * own policy first, then the default, then ask.
 */
#include "web/BrowserPermissions.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Url.h"

namespace quenmar {

// These words are the keys in the stored document, so changing one would orphan settings already
// saved.
const char* rawValue(BrowserPermissionFeature feature) {
    switch (feature) {
    case BrowserPermissionFeature::camera: return "camera";
    case BrowserPermissionFeature::microphone: return "microphone";
    case BrowserPermissionFeature::location: return "location";
    }
    return "camera";
}

const char* rawValue(BrowserPermissionPolicy policy) {
    switch (policy) {
    case BrowserPermissionPolicy::ask: return "ask";
    case BrowserPermissionPolicy::allow: return "allow";
    case BrowserPermissionPolicy::deny: return "deny";
    }
    return "ask";
}

// Searches through rawValue, so each spelling is kept in one place. The match is case-sensitive.
std::optional<BrowserPermissionFeature> permissionFeature(const std::string& raw) {
    for (auto feature : kAllPermissionFeatures)
        if (raw == rawValue(feature)) return feature;
    return std::nullopt;
}

std::optional<BrowserPermissionPolicy> permissionPolicy(const std::string& raw) {
    for (auto policy : {BrowserPermissionPolicy::ask, BrowserPermissionPolicy::allow, BrowserPermissionPolicy::deny})
        if (raw == rawValue(policy)) return policy;
    return std::nullopt;
}

// Localised text for display; the stored documents use rawValue instead.
std::string displayName(BrowserPermissionFeature feature) {
    switch (feature) {
    case BrowserPermissionFeature::camera: return QM_TR("Camera", "Website permissions");
    case BrowserPermissionFeature::microphone: return QM_TR("Microphone", "Website permissions");
    case BrowserPermissionFeature::location: return QM_TR("Location", "Website permissions");
    }
    return {};
}

namespace {

using nlohmann::json;

// One bad value rejects the whole object: {"camera":"Allow"} fails because of its capital letter.
// Keys are not checked, so an unknown feature name with a valid policy is kept and written back.
std::optional<std::map<std::string, BrowserPermissionPolicy>> decodePolicies(const json& object) {
    if (!object.is_object()) return std::nullopt;
    std::map<std::string, BrowserPermissionPolicy> result;
    for (const auto& [key, value] : object.items()) {
        if (!value.is_string()) return std::nullopt;
        auto policy = permissionPolicy(value.get<std::string>());
        if (!policy) return std::nullopt;
        result[key] = *policy;
    }
    return result;
}

std::optional<BrowserPermissions::State> decodeState(const std::string& text) {
    // With exceptions turned off, malformed text gives a discarded value, which is_object() below
    // rejects.
    json document = json::parse(text, nullptr, false);
    if (!document.is_object() || !document.contains("defaults") || !document.contains("sites")) return std::nullopt;
    BrowserPermissions::State state;
    auto defaults = decodePolicies(document["defaults"]);
    if (!defaults || !document["sites"].is_object()) return std::nullopt;
    state.defaults = std::move(*defaults);
    for (const auto& [origin, site] : document["sites"].items()) {
        // Both members are required even when empty, and saveState writes both.
        if (!site.is_object() || !site.contains("policies") || !site.contains("requestedFeatures")) return std::nullopt;
        auto policies = decodePolicies(site["policies"]);
        const auto& requested = site["requestedFeatures"];
        if (!policies || !requested.is_array()) return std::nullopt;
        BrowserPermissions::Site decoded;
        decoded.policies = std::move(*policies);
        for (const auto& feature : requested) {
            if (!feature.is_string()) return std::nullopt;
            decoded.requestedFeatures.insert(feature.get<std::string>());
        }
        state.sites[origin] = std::move(decoded);
    }
    return state;
}

json encodePolicies(const std::map<std::string, BrowserPermissionPolicy>& policies) {
    // Starts as an object because a default json value is null, and an empty map saved as null
    // would be rejected by decodePolicies.
    json object = json::object();
    for (const auto& [key, policy] : policies) object[key] = rawValue(policy);
    return object;
}

bool hostIsAcceptable(const std::string& host) {
    // The explicit length makes embedded NUL bytes fail, so the loop below, which stops at NUL,
    // sees the whole host. It also relies on valid UTF-8 to step by characters.
    if (host.empty() || !g_utf8_validate(host.c_str(), host.size(), nullptr)) return false;
    for (const char* p = host.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (g_unichar_isspace(c) || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#') return false;
        // Unicode line and paragraph separators and the like count as whitespace too.
        auto type = g_unichar_type(c);
        if (type == G_UNICODE_LINE_SEPARATOR || type == G_UNICODE_PARAGRAPH_SEPARATOR || type == G_UNICODE_SPACE_SEPARATOR)
            return false;
    }
    return true;
}

}  // namespace

Result<BrowserPermissions::State> BrowserPermissions::loadState() const {
    auto text = storage_.string(kWebsitePermissionsKey);
    // Nothing stored yet is a normal empty state, unlike a document that does not decode.
    if (!text) return State{};
    auto state = decodeState(*text);
    if (!state) return failure("The website permissions could not be read.");
    return std::move(*state);
}

BrowserPermissions::State BrowserPermissions::stateOrEmpty() const {
    auto state = loadState();
    return state ? std::move(state).value() : State{};
}

void BrowserPermissions::saveState(const State& state) {
    json document = json::object();
    document["defaults"] = encodePolicies(state.defaults);
    json sites = json::object();
    for (const auto& [origin, site] : state.sites) {
        // An explicit array, so a site without requests is saved as [] and not as null, which
        // decodeState would refuse.
        json requested = json::array();
        for (const auto& feature : site.requestedFeatures) requested.push_back(feature);
        sites[origin] = json{{"policies", encodePolicies(site.policies)}, {"requestedFeatures", requested}};
    }
    document["sites"] = std::move(sites);
    std::string text;
    try {
        // dump() throws on strings that are not valid UTF-8. The text is complete before the
        // storage is touched.
        text = document.dump();
    } catch (const json::exception&) {
        return;  // keys that are not UTF-8: leave the stored document alone
    }
    storage_.set(kWebsitePermissionsKey, text);
    // Posted after the write, so a listener that reads the policies gets the new ones.
    NotificationCenter::defaultCenter().post(kBrowserPermissionsDidChange, &storage_);
}

BrowserPermissionPolicy BrowserPermissions::defaultPolicy(BrowserPermissionFeature feature) const {
    auto state = stateOrEmpty();
    auto it = state.defaults.find(rawValue(feature));
    return it == state.defaults.end() ? BrowserPermissionPolicy::ask : it->second;
}

void BrowserPermissions::setDefaultPolicy(BrowserPermissionPolicy policy, BrowserPermissionFeature feature) {
    auto state = stateOrEmpty();
    auto it = state.defaults.find(rawValue(feature));
    auto current = it == state.defaults.end() ? BrowserPermissionPolicy::ask : it->second;
    // A missing entry counts as ask, so setting ask on it writes nothing and posts no
    // notification.
    if (current == policy) return;
    state.defaults[rawValue(feature)] = policy;
    saveState(state);
}

// An empty result means the site has no setting of its own, which differs from a stored ask: the
// latter overrides the default.
std::optional<BrowserPermissionPolicy> BrowserPermissions::sitePolicy(BrowserPermissionFeature feature,
                                                                     const std::string& origin) const {
    auto key = originKey(origin);
    if (!key) return std::nullopt;
    auto state = stateOrEmpty();
    auto site = state.sites.find(*key);
    if (site == state.sites.end()) return std::nullopt;
    auto policy = site->second.policies.find(rawValue(feature));
    if (policy == site->second.policies.end()) return std::nullopt;
    return policy->second;
}

BrowserPermissionPolicy BrowserPermissions::policy(BrowserPermissionFeature feature, const std::string& origin) const {
    // Needed because sitePolicy also returns nothing for an unusable origin; without this check
    // such an origin would get the default policy, which may be allow.
    if (!originKey(origin)) return BrowserPermissionPolicy::deny;
    if (auto site = sitePolicy(feature, origin)) return *site;
    return defaultPolicy(feature);
}

// Passing no policy removes the site's own setting, so the default applies again.
void BrowserPermissions::setSitePolicy(std::optional<BrowserPermissionPolicy> policy, BrowserPermissionFeature feature,
                                       const std::string& origin) {
    auto key = originKey(origin);
    if (!key) return;
    auto state = stateOrEmpty();
    // This may create a record, but just in the local copy, which is dropped unless saveState
    // runs.
    auto& site = state.sites[*key];
    auto existing = site.policies.find(rawValue(feature));
    bool has = existing != site.policies.end();
    // Saves when an entry appears, disappears or differs. From allow, both deny and no policy are
    // changes, while allow is not; no policy on a missing entry is not one either.
    bool changes = (!has && policy) || (has && (!policy || existing->second != *policy));
    if (!changes) return;
    if (policy) site.policies[rawValue(feature)] = *policy;
    else site.policies.erase(rawValue(feature));
    saveState(state);
}

void BrowserPermissions::recordRequestedFeatures(const std::vector<BrowserPermissionFeature>& features,
                                                 const std::string& origin) {
    auto key = originKey(origin);
    if (!key) return;
    auto state = stateOrEmpty();
    bool existed = state.sites.count(*key) != 0;
    auto& site = state.sites[*key];
    // The set ignores duplicates, so its size grows only for new features: with camera stored, a
    // request for camera and microphone goes from 1 to 2 and is saved, while camera alone stays at
    // 1 and is not.
    auto before = site.requestedFeatures.size();
    for (auto feature : features) site.requestedFeatures.insert(rawValue(feature));
    if (site.requestedFeatures.size() == before && existed) return;
    if (site.requestedFeatures.size() == before) return;  // an empty request creates nothing
    saveState(state);
}

// Removes the site's policies together with its requested features, so the defaults apply to it
// again.
void BrowserPermissions::removeSite(const std::string& origin) {
    auto key = originKey(origin);
    if (!key) return;
    auto state = stateOrEmpty();
    if (state.sites.erase(*key) == 0) return;
    saveState(state);
}

std::optional<std::string> BrowserPermissions::originKey(const std::string& scheme, const std::string& host, int port) {
    std::string lowerScheme = scheme;
    for (auto& c : lowerScheme) c = static_cast<char>(g_ascii_tolower(c));
    if (lowerScheme != "https" && lowerScheme != "http") return std::nullopt;
    if (!hostIsAcceptable(host)) return std::nullopt;
    // Needs the valid UTF-8 checked above and returns a new string that must be released with
    // g_free.
    gchar* lowered = g_utf8_strdown(host.c_str(), -1);
    std::string lowerHost = lowered;
    g_free(lowered);
    if (port < 0 || port > 65535) return std::nullopt;
    if (lowerHost.find(':') != std::string::npos && lowerHost.front() != '[') lowerHost = "[" + lowerHost + "]";
    int defaultPort = lowerScheme == "https" ? 443 : 80;
    std::string key = lowerScheme + "://" + lowerHost;
    if (port != 0 && port != defaultPort) key += ":" + std::to_string(port);
    // Parsing is a last check that the assembled text is a URL with a host; the key returned is
    // the text built here.
    auto parsed = Url::parse(key);
    if (!parsed || parsed->host().empty()) return std::nullopt;
    return key;
}

std::optional<std::string> BrowserPermissions::originKey(const std::string& url) {
    auto parsed = Url::parse(url);
    if (!parsed || parsed->scheme().empty() || parsed->host().empty()) return std::nullopt;
    return originKey(parsed->scheme(), parsed->host(), parsed->port() < 0 ? 0 : parsed->port());
}

}  // namespace quenmar
