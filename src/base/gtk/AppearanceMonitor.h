#pragma once
// The one watcher of light and dark: GTK's "prefer dark" setting and the theme name. It keeps the
// dynamic theme colours (CSS "@qm_<field>") of the default display in step with the appearance.
#include <gtkmm.h>

#include <optional>

#include "base/ThemeColors.h"

namespace quenmar {

class AppearanceMonitor {
public:
    // Created on first use, over the default settings and display (GTK must be initialised).
    static AppearanceMonitor& shared();
    explicit AppearanceMonitor(Glib::RefPtr<Gtk::Settings> settings, Glib::RefPtr<Gdk::Display> display);
    ~AppearanceMonitor();
    AppearanceMonitor(const AppearanceMonitor&) = delete;
    AppearanceMonitor& operator=(const AppearanceMonitor&) = delete;

    Appearance appearance() const { return appearance_; }
    // Emitted after the colours have been swapped.
    sigc::signal<void(Appearance)>& signalChanged() { return changed_; }

private:
    void update();

    Glib::RefPtr<Gtk::Settings> settings_;
    Glib::RefPtr<Gdk::Display> display_;
    Glib::RefPtr<Gtk::CssProvider> provider_;
    Appearance appearance_ = Appearance::light;
    std::vector<sigc::connection> connections_;
    sigc::signal<void(Appearance)> changed_;
};

// The given appearance, or the application's current one, is dark.
bool isDarkAppearance(std::optional<Appearance> appearance = std::nullopt);

}  // namespace quenmar
