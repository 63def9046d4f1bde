#pragma once
// The top strip's CSS: the tab capsules in their selected, hovered and private colours.
namespace quenmar {
void ensureTopTabStyle();
}  // namespace quenmar
