/*
 * Derives light or dark from the GTK theme name and the prefer-dark setting, and loads the
 * matching colours into one CSS provider attached to the display. Either setting's change signal
 * runs update(), which swaps the colours and then tells the listeners. Without settings the
 * appearance stays light.
 */
#include "base/gtk/AppearanceMonitor.h"

namespace quenmar {

AppearanceMonitor& AppearanceMonitor::shared() {
    static AppearanceMonitor monitor(Gtk::Settings::get_default(), Gdk::Display::get_default());
    return monitor;
}

AppearanceMonitor::AppearanceMonitor(Glib::RefPtr<Gtk::Settings> settings, Glib::RefPtr<Gdk::Display> display)
    : settings_(std::move(settings)), display_(std::move(display)), provider_(Gtk::CssProvider::create()) {
    if (display_) Gtk::StyleContext::add_provider_for_display(display_, provider_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (settings_) {
        connections_.push_back(settings_->property_gtk_application_prefer_dark_theme().signal_changed().connect([this] { update(); }));
        connections_.push_back(settings_->property_gtk_theme_name().signal_changed().connect([this] { update(); }));
    }
    appearance_ = settings_ ? appearanceFor(settings_->property_gtk_theme_name().get_value(),
                                            settings_->property_gtk_application_prefer_dark_theme().get_value())
                            : Appearance::light;
    provider_->load_from_data(dynamicThemeColorsCss(appearance_));
}

AppearanceMonitor::~AppearanceMonitor() {
    // The settings object can outlive the monitor, and its handlers hold a bare this.
    for (auto& connection : connections_) connection.disconnect();
    if (display_) Gtk::StyleContext::remove_provider_for_display(display_, provider_);
}

void AppearanceMonitor::update() {
    const auto next = appearanceFor(settings_->property_gtk_theme_name().get_value(),
                                    settings_->property_gtk_application_prefer_dark_theme().get_value());
    // A theme change that leaves the appearance as it was neither reloads the CSS nor emits.
    if (next == appearance_) return;
    appearance_ = next;
    provider_->load_from_data(dynamicThemeColorsCss(appearance_));
    changed_.emit(appearance_);
}

bool isDarkAppearance(std::optional<Appearance> appearance) {
    // The argument of value_or() is evaluated first, so the shared monitor is created even when an
    // appearance is given.
    return appearance.value_or(AppearanceMonitor::shared().appearance()) == Appearance::dark;
}

}  // namespace quenmar
