// The About page: the program's icon, name, version and its maker.
#include "base/LaunchMode.h"
#include "foundation/BuildInfo.h"
#include "foundation/Localization.h"
#include "settings/gtk/SettingsWindowController.h"

namespace quenmar {
namespace {

constexpr const char* kDeveloperHost = "quenmar.org";

Gtk::Label* centredLabel(const std::string& text, const char* name) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_name(name);
    label->set_justify(Gtk::Justification::CENTER);
    label->set_halign(Gtk::Align::FILL);
    label->set_hexpand(true);
    return label;
}

}  // namespace

void SettingsWindowController::buildAboutPage(Gtk::Box& stack) {
    auto* icon = Gtk::make_managed<Gtk::Image>();
    // The icon the desktop shows for the program.
    const auto iconName = Gtk::Window::get_default_icon_name();
    // Without a default icon name, the page asks the icon theme for its generic web-browser icon.
    icon->set_from_icon_name(iconName.empty() ? Glib::ustring("web-browser") : iconName);
    icon->set_pixel_size(100);
    icon->set_size_request(-1, 100);
    stack.append(*icon);

    auto* name = centredLabel("Quenmar", "about-name");
    // The markup replaces the plain text set by centredLabel; the widget name and the centring
    // stay.
    name->set_markup("<span size=\"28pt\" weight=\"bold\">Quenmar</span>");
    stack.append(*name);

    const auto& bundle = mainBundle();
    // A bundle that lacks a value keeps it missing, and aboutVersionText shows an em dash for it.
    // The built-in constants are used only when there is no bundle at all, not to fill a single
    // gap.
    std::optional<std::string> shortVersion = bundle ? bundle->shortVersion : std::nullopt;
    std::optional<std::string> version = bundle ? bundle->version : std::nullopt;
    if (!bundle) {
        // Run outside its bundle (tests): the version it was built with.
        shortVersion = build::kShortVersion;
        version = build::kBundleVersion;
    }
    auto* versionLine = settingsDetailLabel(aboutVersionText(shortVersion, version));
    versionLine->set_name("about-version");
    // settingsDetailLabel aligns its text to the left, so both the justification of wrapped lines
    // and the position of the text block are set again to centre it.
    versionLine->set_justify(Gtk::Justification::CENTER);
    versionLine->set_xalign(0.5);
    stack.append(*versionLine);
    auto* developer = centredLabel(QM_TR("Developed by Corvessa", "About developer credit"), "about-developer");
    developer->add_css_class("settings-row-title");
    stack.append(*developer);

    // The lambda needs no capture: kDeveloperHost is a namespace constant, which serves as both
    // the button's label and the host of the address that is opened.
    auto* website = Gtk::make_managed<SettingsActionButton>(kDeveloperHost, [] {
        try {
            Gio::AppInfo::launch_default_for_uri(std::string("https://") + kDeveloperHost + "/");
        } catch (const Glib::Error&) {
            // No handler for web links on this desktop: nothing to open.
        }
    });
    website->set_name("about-developer-website");
    stack.append(*settingsCard({settingsRow(QM_TR("Corvessa", "Developer"), std::nullopt, nullptr, *website)}));
}

}  // namespace quenmar
