#pragma once
// The toolkit ends the process quietly when its X display goes away (a stopped X server, a closed
// remote session): this says so on standard error first.

namespace quenmar {

// Call once the toolkit has opened its display; does nothing on displays other than X11.
void reportDisplayLoss();

}  // namespace quenmar
