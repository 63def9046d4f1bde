/*
 * Keeps permissions and origin patterns in two maps from text to an optional end, where no end
 * means the whole run. Queries test that end against the clock on every call, so an ended grant
 * stops counting while its entry is still stored; expire() later erases such entries and reports
 * them. Granting, removing and expiring return what changed, so a caller can announce just that.
 * The free functions at the end split loaded grants into permissions and origins and translate
 * origins for WebKit.
 */
#include "extensions/engine/ExtensionAccess.h"

#include <algorithm>

#include "extensions/ExtensionPackageReader.h"
#include "extensions/engine/MatchPatternCoverage.h"

namespace quenmar {

nlohmann::json ExtensionPermissionSet::toJson() const {
    return {{"permissions", nlohmann::json(permissions)}, {"origins", nlohmann::json(origins)}};
}

// Names must match exactly; origins go through pattern coverage, so a broader pattern held here is
// enough. An empty request is always covered.
bool ExtensionPermissionSet::covers(const ExtensionPermissionSet& wanted) const {
    for (const auto& name : wanted.permissions)
        if (!permissions.count(name)) return false;
    for (const auto& origin : wanted.origins)
        if (!anyMatchPatternCovers(origins, origin)) return false;
    return true;
}

ExtensionAccess::ExtensionAccess(const Clock& clock, const std::set<std::string>& permissions, const std::set<std::string>& origins)
    : clock_(clock) {
    for (const auto& name : permissions) permissions_[name] = std::nullopt;
    // Text that does not parse is kept without a pattern: current() still lists it, but
    // hasHostAccess() skips it.
    for (const auto& text : origins) origins_[text] = {std::nullopt, ExtensionMatchPattern::parse(text)};
}

bool ExtensionAccess::hasPermission(const std::string& name) const {
    auto found = permissions_.find(name);
    return found != permissions_.end() && active(found->second);
}

bool ExtensionAccess::hasHostAccess(const std::string& url) const {
    std::vector<ExtensionMatchPattern> patterns;
    for (const auto& [text, origin] : origins_)
        if (origin.pattern && active(origin.expiry)) patterns.push_back(*origin.pattern);
    return quenmar::hasHostAccess(patterns, url);
}

ExtensionPermissionSet ExtensionAccess::current() const {
    ExtensionPermissionSet held;
    for (const auto& [name, expiry] : permissions_)
        if (active(expiry)) held.permissions.insert(name);
    for (const auto& [text, origin] : origins_)
        if (active(origin.expiry)) held.origins.insert(text);
    return held;
}

bool ExtensionAccess::holds(const ExtensionPermissionSet& wanted) const { return current().covers(wanted); }

namespace {

// The later of two ends, none being the latest.
std::optional<Date> later(const std::optional<Date>& a, const std::optional<Date>& b) {
    // No end outlasts every date, so one missing side makes the result unlimited.
    if (!a || !b) return std::nullopt;
    return std::max(*a, *b);
}

}  // namespace

ExtensionPermissionSet ExtensionAccess::grant(const ExtensionPermissionSet& wanted, std::optional<Date> expiry) {
    // Taken before anything is added, so origins granted in this same call do not hide each other
    // from the result.
    const auto before = current();
    ExtensionPermissionSet added;
    for (const auto& name : wanted.permissions) {
        auto found = permissions_.find(name);
        if (found != permissions_.end() && active(found->second)) {
            // Still held, so it is only extended: an end of 10:00 asked to become 09:00 stays
            // 10:00, and the name is not reported.
            found->second = later(found->second, expiry);
            continue;
        }
        // Also reached for an ended entry that expire() has not erased yet; it takes the new end
        // and counts as added.
        permissions_[name] = expiry;
        added.permissions.insert(name);
    }
    for (const auto& text : wanted.origins) {
        auto found = origins_.find(text);
        const bool held = found != origins_.end() && active(found->second.expiry);
        if (held) found->second.expiry = later(found->second.expiry, expiry);
        else origins_[text] = {expiry, ExtensionMatchPattern::parse(text)};
        // Reported only when no pattern held before covered it.
        if (!held && !anyMatchPatternCovers(before.origins, text)) added.origins.insert(text);
    }
    return added;
}

ExtensionPermissionSet ExtensionAccess::remove(const ExtensionPermissionSet& removed) {
    ExtensionPermissionSet gone;
    for (const auto& name : removed.permissions) {
        auto found = permissions_.find(name);
        if (found == permissions_.end()) continue;
        // An entry that had already ended is erased too but not reported, since it was no longer
        // held.
        if (active(found->second)) gone.permissions.insert(name);
        permissions_.erase(found);
    }
    for (const auto& text : removed.origins) {
        // Looked up by exact text: removing a pattern leaves narrower or broader ones in place.
        auto found = origins_.find(text);
        if (found == origins_.end()) continue;
        if (active(found->second.expiry)) gone.origins.insert(text);
        origins_.erase(found);
    }
    return gone;
}

ExtensionPermissionSet ExtensionAccess::expire() {
    ExtensionPermissionSet gone;
    for (auto it = permissions_.begin(); it != permissions_.end();) {
        if (active(it->second)) {
            ++it;
            continue;
        }
        gone.permissions.insert(it->first);
        // erase gives the following iterator, which is why the loop header does not advance.
        it = permissions_.erase(it);
    }
    for (auto it = origins_.begin(); it != origins_.end();) {
        if (active(it->second.expiry)) {
            ++it;
            continue;
        }
        gone.origins.insert(it->first);
        it = origins_.erase(it);
    }
    return gone;
}

std::optional<Date> ExtensionAccess::nextExpiry() const {
    std::optional<Date> next;
    auto consider = [&](const std::optional<Date>& expiry) {
        // Ends already past count too until expire() erases them, so the result can lie before
        // now.
        if (expiry && (!next || *expiry < *next)) next = expiry;
    };
    for (const auto& [name, expiry] : permissions_) consider(expiry);
    for (const auto& [text, origin] : origins_) consider(origin.expiry);
    return next;
}

std::map<std::string, Date> ExtensionAccess::permissionsUntil() const {
    std::map<std::string, Date> held;
    for (const auto& [name, expiry] : permissions_)
        if (active(expiry)) held[name] = expiry.value_or(Date::max());
    return held;
}

std::map<std::string, Date> ExtensionAccess::originsUntil() const {
    std::map<std::string, Date> held;
    for (const auto& [text, origin] : origins_)
        if (active(origin.expiry)) held[text] = origin.expiry.value_or(Date::max());
    return held;
}

std::shared_ptr<ExtensionAccess> loadedAccess(const Clock& clock, const std::set<std::string>& grantedPermissions,
                                              const std::set<std::string>& grantedOrigins) {
    std::set<std::string> permissions;
    auto origins = grantedOrigins;
    for (const auto& entry : grantedPermissions) (isValidMatchPattern(entry) ? origins : permissions).insert(entry);
    return std::make_shared<ExtensionAccess>(clock, permissions, origins);
}

std::vector<std::string> crossOriginAllowlist(const std::set<std::string>& origins) {
    std::vector<std::string> allowlist;
    auto add = [&](const std::string& entry) {
        if (std::find(allowlist.begin(), allowlist.end(), entry) == allowlist.end()) allowlist.push_back(entry);
    };
    for (const auto& text : origins) {
        if (!ExtensionMatchPattern::parse(text)) continue;
        if (text == "<all_urls>") {
            add("http://*/*");
            add("https://*/*");
            continue;
        }
        const auto separator = text.find("://");
        std::string scheme = text.substr(0, separator);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto rest = text.substr(separator + 3);
        const auto slash = rest.find('/');
        auto host = rest.substr(0, slash);
        // WebKit compares hosts without their ports; a pattern's port never narrowed it here either.
        if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) host.erase(colon);
        const auto path = rest.substr(slash);
        // A "*" scheme stands for both web schemes; any other scheme, such as "ftp", matches
        // neither and adds nothing.
        for (const char* web : {"http", "https"})
            if (scheme == "*" || scheme == web) add(std::string(web) + "://" + host + path);
    }
    return allowlist;
}

}  // namespace quenmar
