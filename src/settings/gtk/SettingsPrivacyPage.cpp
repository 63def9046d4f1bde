// The Privacy page: camera, microphone and location policies for new websites and for each website that
// asked, and the certificate exceptions. Built from the stores every time they change.
#include <glib.h>

#include <algorithm>

#include "foundation/Localization.h"
#include "extensions/list/gtk/ExtensionsListStyle.h"
#include "settings/gtk/SettingsWindowController.h"
#include "web/BrowserCertificateExceptions.h"
#include "web/BrowserPermissions.h"

namespace quenmar {
namespace {

// Shows the stored website permissions and certificate exceptions as rows, and writes each change
// straight back to its store. buildPrivacyPage reads both stores and sorts their keys, while
// makePermissionPopup and makeSiteCard supply the controls. A pop-up's choice passes through
// applyPermissionChoice, which separates the default policy from that of one website. The button
// and pop-up handlers keep their own copy of the origin or host and open the shared storage when
// used, so they do not depend on the controller. Controls read their value only while being built,
// so showing a later change takes a new build.
const char* kPrivacyComment = "Privacy settings";
// The represented values of a permission pop-up's items, in order; "default" only for a website.
const char* kSiteChoices[] = {"default", "ask", "allow", "deny"};

// Keys in file-name order: numbers by value, so "host9" comes before "host10".
std::vector<std::string> sortedKeys(std::vector<std::string> keys) {
    std::vector<std::pair<std::string, std::string>> keyed;
    for (auto& key : keys) {
        gchar* collation = g_utf8_collate_key_for_filename(key.c_str(), -1);
        // The pair copies the collation key, so the GLib string can be freed right after. The
        // original key is moved only once its collation key has been made from it.
        keyed.emplace_back(collation, std::move(key));
        g_free(collation);
    }
    // Pairs compare by collation key first and by the original text on a tie, so the order does
    // not depend on the input order.
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> sorted;
    for (auto& entry : keyed) sorted.push_back(std::move(entry.second));
    return sorted;
}

void applyPermissionChoice(const std::string& value, const std::optional<std::string>& origin, BrowserPermissionFeature feature) {
    BrowserPermissions permissions(BrowserSettings::shared().storage());
    const auto policy = permissionPolicy(value);
    // For a website, a value that stands for no policy is passed on as an empty one. The default
    // for new websites needs a real policy, so there such a value is ignored.
    if (origin) permissions.setSitePolicy(policy, feature, *origin);
    else if (policy) permissions.setDefaultPolicy(*policy, feature);
}

SettingsActionPopup* makePermissionPopup(BrowserPermissionFeature feature, const std::optional<std::string>& origin) {
    // Offset between pop-up items and kSiteChoices. For a website, item 0 is "default". For new
    // websites that item is missing, so item 0 is "ask" and 0 + 1 = 1 finds it in the array.
    const auto first = origin ? 0u : 1u;
    auto* popup = Gtk::make_managed<SettingsActionPopup>([first, origin, feature](SettingsActionPopup& chosen) {
        const auto index = chosen.get_selected() + first;
        if (index < std::size(kSiteChoices)) applyPermissionChoice(kSiteChoices[index], origin, feature);
    });
    // The items must be added in the order of kSiteChoices, because the handler identifies a
    // choice by position alone.
    if (origin) popup->addItem(QM_TR("Use Default", "Website permission"));
    popup->addItem(QM_TR("Ask", "Website permissions"));
    popup->addItem(QM_TR("Allow", "Website permissions"));
    popup->addItem(QM_TR("Deny", "Website permissions"));
    BrowserPermissions permissions(BrowserSettings::shared().storage());
    std::string current;
    if (origin) {
        const auto policy = permissions.sitePolicy(feature, *origin);
        // A website without a policy of its own shows "Use Default" rather than the policy it
        // currently inherits.
        current = policy ? rawValue(*policy) : "default";
    } else {
        current = rawValue(permissions.defaultPolicy(feature));
    }
    for (unsigned i = first; i < std::size(kSiteChoices); ++i) {
        // Takes the offset off again: "deny" has index 3 and is item 3 for a website, but item 2
        // for new websites.
        if (current == kSiteChoices[i]) popup->selectItem(i - first);
    }
    popup->set_name(std::string("permission-") + rawValue(feature) + "-" + origin.value_or("default"));
    const auto label = origin ? displayName(feature) + " — " + *origin : QM_TR("New websites", kPrivacyComment);
    setAccessibleLabel(*popup, label);
    popup->set_size_request(110, -1);
    return popup;
}

Gtk::Widget* makeSiteCard(const std::string& origin) {
    // Acts on the whole website, not on a single feature. The origin is captured by value because
    // the button outlives this call.
    auto* reset = Gtk::make_managed<SettingsActionButton>(QM_TR("Reset", "Website permission"), [origin] {
        BrowserPermissions(BrowserSettings::shared().storage()).removeSite(origin);
    });
    setAccessibleLabel(*reset, fillObjectPlaceholders(QM_TR("Reset permissions for %@", "Accessibility"), {origin}));
    reset->set_name("permission-reset-" + origin);
    auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
    columns->set_homogeneous(true);
    columns->set_hexpand(true);
    // One column per feature, equally wide, so that the pop-ups line up from card to card.
    for (const auto feature : kAllPermissionFeatures) {
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
        column->append(*settingsDetailLabel(displayName(feature)));
        column->append(*makePermissionPopup(feature, origin));
        columns->append(*column);
    }
    return settingsCard({settingsRow(origin, std::nullopt, nullptr, *reset), columns});
}

}  // namespace

// Only appends to the stack, so a rebuild has to start from an empty one or the rows would appear
// twice.
void SettingsWindowController::buildPrivacyPage(Gtk::Box& stack) {
    stack.append(*settingsDetailLabel(QM_TR("Choose what websites can access. The system also needs to allow Quenmar to use these devices.", kPrivacyComment)));
    std::vector<Gtk::Widget*> newWebsites;
    for (const auto feature : kAllPermissionFeatures) {
        // Passing no origin makes the pop-up read and write the default policy, and leaves out its
        // "Use Default" item.
        newWebsites.push_back(settingsRow(displayName(feature), std::nullopt, nullptr, *makePermissionPopup(feature, std::nullopt)));
    }
    stack.append(*settingsSection(QM_TR("For new websites", kPrivacyComment), newWebsites));

    auto* heading = Gtk::make_managed<Gtk::Label>(QM_TR("Websites that requested access", kPrivacyComment));
    heading->add_css_class("settings-section-title");
    heading->set_xalign(0);
    stack.append(*heading);
    std::vector<std::string> origins;
    // A permissions document that cannot be read lists no websites; the first change replaces it.
    if (auto state = BrowserPermissions(settings().storage()).loadState()) {
        for (const auto& [origin, site] : state->sites) origins.push_back(origin);
    }
    // Also reached when the permissions could not be loaded, so the section shows this hint
    // instead of a bare heading.
    if (origins.empty()) {
        stack.append(*settingsCard({settingsDetailLabel(QM_TR("Websites appear here when they request your camera, microphone, or location.", kPrivacyComment))}));
    }
    for (const auto& origin : sortedKeys(origins)) stack.append(*makeSiteCard(origin));
    stack.append(*settingsDetailLabel(QM_TR("Changing a camera or microphone permission stops disallowed capture. Reload a website to apply changes to location access.", kPrivacyComment)));

    std::vector<std::string> hosts;
    // Exceptions that cannot be read are listed as none, as the certificate checks treat them.
    if (auto exceptions = BrowserCertificateExceptions(settings().storage()).loadExceptions()) {
        for (const auto& [host, digest] : *exceptions) hosts.push_back(host);
    }
    // Without exceptions the section is left out entirely. It has to stay last on the page, since
    // anything appended below this return would vanish along with it.
    if (hosts.empty()) return;
    std::vector<Gtk::Widget*> rows;
    for (const auto& host : sortedKeys(hosts)) {
        // The host is copied into the handler, as the sorted list it comes from is gone once the
        // page is built.
        auto* remove = Gtk::make_managed<SettingsActionButton>(QM_TR("Remove", "Settings and website permissions"), [host] {
            BrowserCertificateExceptions(BrowserSettings::shared().storage()).removeException(host);
        });
        remove->set_name("certificate-exception-" + host);
        setAccessibleLabel(*remove, fillObjectPlaceholders(QM_TR("Remove the certificate exception for %@", "Accessibility"), {host}));
        rows.push_back(settingsRow(host, std::nullopt, nullptr, *remove));
    }
    stack.append(*settingsSection(QM_TR("Certificate exceptions", kPrivacyComment), rows));
    stack.append(*settingsDetailLabel(QM_TR("You chose to visit these websites although their certificates aren’t valid. Quenmar warns you again if a website’s certificate changes.", kPrivacyComment)));
}

}  // namespace quenmar
