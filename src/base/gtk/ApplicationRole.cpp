/*
 * Finds the role by a dynamic cast of the C++ wrapper of the process's default application.
 */
#include "base/gtk/ApplicationRole.h"

#include <gtkmm.h>

namespace quenmar {

const ApplicationRole* ApplicationRole::ofDefaultApplication() {
    auto* application = g_application_get_default();
    if (!application) return nullptr;
    return dynamic_cast<const ApplicationRole*>(Glib::wrap_auto(G_OBJECT(application), false));
}

}  // namespace quenmar
