/*
 * Looks texts up in the program's gettext domain; untranslated ones come back unchanged.
 */
#include "foundation/Localization.h"

#include <glib.h>

namespace quenmar {

std::string localized(const char* text, const char* comment) {
    (void)comment;
    return g_dgettext(kTextDomain, text);
}

}  // namespace quenmar
