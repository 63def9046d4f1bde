#pragma once
// The top strip's CSS (the tab capsules in their selected, hovered and private colours) and the
// images its views share.
#include <gtkmm.h>

#include <string>
#include <string_view>

#include "workspace/WorkspacePresentation.h"

namespace quenmar {
// A toolbar button of the strip whose popover is showing.
inline constexpr const char* kTopTabsButtonOpenClass = "qm-top-tabs-button-open";

void ensureTopTabStyle();
// The icon name of a symbol, "image-missing" for one the table lacks.
std::string topTabIconName(std::string_view symbol);
// A frameless button showing one symbol, named for tests and styles.
void setUpSymbolButton(Gtk::Button& button, const char* name, std::string_view symbol, int pixelSize);
}  // namespace quenmar
