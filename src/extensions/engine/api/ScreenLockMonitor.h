#pragma once
// Whether the session's screen is locked, kept current from the bus without ever blocking: the
// screen saver's ActiveChanged signal (org.freedesktop.ScreenSaver, session bus) and logind's LockedHint
// of this process's session (system bus), whichever are present.
#include <gio/gio.h>

#include <memory>

#include "foundation/GObjectPtr.h"

namespace quenmar {

class ScreenLockMonitor {
public:
    // Either connection may be null; without both the screen never counts as locked.
    ScreenLockMonitor(GDBusConnection* sessionBus, GDBusConnection* systemBus);
    // The process's own buses.
    static std::unique_ptr<ScreenLockMonitor> forSystem();
    ~ScreenLockMonitor();
    ScreenLockMonitor(const ScreenLockMonitor&) = delete;
    ScreenLockMonitor& operator=(const ScreenLockMonitor&) = delete;

    bool isLocked() const { return screenSaverActive_ || sessionLocked_; }

private:
    static void onActiveChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer self);
    static void onSessionProperties(GDBusProxy* proxy, GVariant*, const gchar* const*, gpointer self);
    void readLockedHint();
    // Finds this process's logind session and follows its LockedHint.
    void watchSession();

    GObjectPtr<GDBusConnection> sessionBus_;
    GObjectPtr<GDBusConnection> systemBus_;
    GObjectPtr<GCancellable> cancellable_;
    GObjectPtr<GDBusProxy> session_;
    guint activeSubscription_ = 0;
    gulong propertiesHandler_ = 0;
    bool screenSaverActive_ = false;
    bool sessionLocked_ = false;
};

}  // namespace quenmar
