#pragma once
// A generated app's own icon: its windows show the stored icon, and a bundle without an icon of its own
// gets it too. Failures are ignored; the next launch tries again.

namespace quenmar {

void applyGeneratedAppIcon();

}  // namespace quenmar
