#pragma once
// What one running extension holds now: the permissions and host patterns it was loaded with, and what the
// user granted or took back since, each grant until its own expiry. The engine and every namespace ask
// this one object, so a grant counts everywhere the moment it is made and nowhere once it has ended,
// even before the timer that announces its end has run.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/engine/ExtensionMatchPattern.h"
#include "foundation/Scheduler.h"

namespace quenmar {

struct ExtensionPermissionSet {
    std::set<std::string> permissions;
    std::set<std::string> origins;
    bool empty() const { return permissions.empty() && origins.empty(); }
    // Every permission of `wanted` is here, and each of its origins lies within one here.
    bool covers(const ExtensionPermissionSet& wanted) const;
    nlohmann::json toJson() const;
};

class ExtensionAccess {
public:
    // `permissions` and `origins` last as long as the extension runs.
    ExtensionAccess(const Clock& clock, const std::set<std::string>& permissions, const std::set<std::string>& origins);

    bool hasPermission(const std::string& name) const;
    // Whether the extension may touch the web page at the address.
    bool hasHostAccess(const std::string& url) const;
    // Everything held now, and whether that covers a request.
    ExtensionPermissionSet current() const;
    bool holds(const ExtensionPermissionSet& wanted) const;

    // Holds `wanted` until the expiry (for the run without one); a grant never shortens a longer one.
    // Gives what was not held before.
    ExtensionPermissionSet grant(const ExtensionPermissionSet& wanted, std::optional<Date> expiry);
    // Gives back what was held of `removed` and is now gone.
    ExtensionPermissionSet remove(const ExtensionPermissionSet& removed);
    // Drops what has ended by now; gives what went.
    ExtensionPermissionSet expire();
    // When the next grant ends; nothing when none will.
    std::optional<Date> nextExpiry() const;
    // What is held now, each until its end (Date::max() for the run).
    std::map<std::string, Date> permissionsUntil() const;
    std::map<std::string, Date> originsUntil() const;

private:
    struct Origin {
        std::optional<Date> expiry;
        std::optional<ExtensionMatchPattern> pattern;
    };
    bool active(const std::optional<Date>& expiry) const { return !expiry || clock_.now() < *expiry; }

    const Clock& clock_;
    std::map<std::string, std::optional<Date>> permissions_;  // name -> end, none: for the run
    std::map<std::string, Origin> origins_;
};

// What an extension is loaded with: host patterns listed among its permissions count as origins.
std::shared_ptr<ExtensionAccess> loadedAccess(const Clock& clock, const std::set<std::string>& grantedPermissions,
                                              const std::set<std::string>& grantedOrigins);

// The extension's host patterns as WebKit's allowlist of addresses its own pages may read across origins
// ("scheme://host/path" with '*'): web addresses only, any port of a host.
std::vector<std::string> crossOriginAllowlist(const std::set<std::string>& origins);

}  // namespace quenmar
