#pragma once
// The checks and the item behind the create-app window: a name that is not the browser's own, an
// address that is a full web or file address, and the app's manifest item built from them.
#include <optional>
#include <string>

#include "data/QMItem.h"

namespace quenmar {

struct AppEntryValidation {
    bool concernsAddress = false;
    std::optional<std::string> message;  // nothing: valid
};

AppEntryValidation validateAppEntry(const std::string& name, const std::string& address);

// The same item when its address did not change (it keeps its data store), a new one otherwise;
// nothing when the address is a search or resolves to nothing.
QMItemRef buildAppItem(const QMItemRef& current, const std::string& address);

// Trims white space and line breaks at both ends.
std::string trimmedText(const std::string& text);

}  // namespace quenmar
