/*
 * Finds the place for the password popup and checks what the page reports before it is used. The
 * script runs in the page and returns a rectangle in CSS pixels or null; passwordFieldAnchor
 * validates that answer, scales it to the view and clips it. The pairing source and the panel size
 * are checked separately, and no function here keeps state between calls.
 */
#include "extensions/engine/PasswordFieldAnchor.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace quenmar {

// The script walks the document and its open shadow roots breadth first, looking for the
// completion list's iframe. A visible list wins, measured by its shadow host when it has one and
// given a height of 1. Next comes the focused field, followed down through nested shadow roots.
// Last is a rectangle saved on the list host, accepted only if it is at most 5000 ms old and the
// viewport and scroll position have moved by less than one pixel. Widths are capped at 320.
const char* passwordFieldAnchorScript() {
    return R"JS(
const listAddress = new URL("completion_list.html", extensionBaseURL).href;
const isList = (element) => {
  if (element.localName !== "iframe") return false;
  const src = element.getAttribute("src") || "";
  return src === listAddress || src.startsWith(listAddress + "?");
};
const geometry = (element, isHost) => {
  const style = getComputedStyle(element);
  if (style.visibility === "hidden" || style.opacity === "0" || style.display === "none") return null;
  const r = element.getBoundingClientRect();
  if (!(r.width > 0) || !(r.height > 0)) return null;
  if (r.right <= 0 || r.left >= innerWidth || r.bottom <= 0 || r.top >= innerHeight) return null;
  return { x: r.x, y: r.y, width: Math.min(r.width, 320), height: isHost ? 1 : r.height,
           viewportWidth: innerWidth, viewportHeight: innerHeight };
};
const saved = (host) => {
  try {
    const v = JSON.parse(host.getAttribute("data-quenmar-password-anchor"));
    const keys = ["x", "y", "width", "height", "viewportWidth", "viewportHeight", "scrollX", "scrollY", "timestamp"];
    if (!v || !keys.every((k) => typeof v[k] === "number" && Number.isFinite(v[k]))) return null;
    const age = Date.now() - v.timestamp;
    if (age < 0 || age > 5000) return null;
    if (Math.abs(v.viewportWidth - innerWidth) >= 1 || Math.abs(v.viewportHeight - innerHeight) >= 1) return null;
    if (Math.abs(v.scrollX - scrollX) >= 1 || Math.abs(v.scrollY - scrollY) >= 1) return null;
    if (!(v.width > 0) || !(v.height > 0)) return null;
    if (!(v.x + v.width > 0 && v.x < innerWidth && v.y + v.height > 0 && v.y < innerHeight)) return null;
    return { x: v.x, y: v.y, width: Math.min(v.width, 320), height: 1, viewportWidth: innerWidth, viewportHeight: innerHeight };
  } catch (e) {
    return null;
  }
};
let remembered = null;
const queue = [{ root: document, host: null }];
while (queue.length) {
  const { root, host } = queue.shift();
  for (const element of root.querySelectorAll("*")) {
    if (element.shadowRoot) queue.push({ root: element.shadowRoot, host: element });
    if (!isList(element)) continue;
    const listHost = host || element;
    const shown = geometry(listHost, true);
    if (shown) return shown;
    if (!remembered) remembered = saved(listHost);
  }
}
let active = document.activeElement;
while (active && active.shadowRoot && active.shadowRoot.activeElement) active = active.shadowRoot.activeElement;
if (active && active.matches && active.matches('input, textarea, [contenteditable="true"]')) {
  const field = geometry(active, false);
  if (field) return field;
}
return remembered;
)JS";
}

std::optional<PasswordAnchorRect> passwordFieldAnchor(const nlohmann::json& answer, double viewWidth, double viewHeight) {
    // The script's null answer, meaning that nothing was found, ends here too.
    if (!answer.is_object()) return std::nullopt;
    double values[6];
    const char* keys[6] = {"x", "y", "width", "height", "viewportWidth", "viewportHeight"};
    for (int i = 0; i < 6; ++i) {
        auto it = answer.find(keys[i]);
        if (it == answer.end() || !it->is_number()) return std::nullopt;
        values[i] = it->get<double>();
        if (!std::isfinite(values[i])) return std::nullopt;
        // Index 2 onward holds the sizes, which must be positive; the viewport sizes are divisors
        // below. The position may be negative, for a field partly scrolled out.
        if (i >= 2 && values[i] <= 0) return std::nullopt;
    }
    // Written as a negated comparison so that NaN is refused as well.
    if (!(viewWidth > 0) || !(viewHeight > 0)) return std::nullopt;
    const double sx = viewWidth / values[4];
    const double sy = viewHeight / values[5];
    // Each edge is clipped on its own, so cutting one side does not shift the other. With a 1000
    // wide viewport in a 1500 wide view the scale is 1.5; x -10 and width 110 give left 0 and
    // right 150, so the width is 150 and not 165.
    const double left = std::max(values[0] * sx, 0.0);
    const double top = std::max(values[1] * sy, 0.0);
    const double right = std::min((values[0] + values[2]) * sx, viewWidth);
    const double bottom = std::min((values[1] + values[3]) * sy, viewHeight);
    // A rectangle wholly outside the view ends up with its edges crossed or equal after clipping.
    if (!(right > left) || !(bottom > top)) return std::nullopt;
    return PasswordAnchorRect{left, top, right - left, bottom - top};
}

std::optional<PasswordPairingSource> passwordPairingSource(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto frame = value.find("frameId");
    auto token = value.find("token");
    if (frame == value.end() || !frame->is_number_integer() || token == value.end() || !token->is_string()) return std::nullopt;
    const auto frameID = frame->get<std::int64_t>();
    const auto text = token->get<std::string>();
    // Frame 0 is valid; only negative numbers are refused.
    if (frameID < 0 || !g_uuid_string_is_valid(text.c_str())) return std::nullopt;
    return PasswordPairingSource{frameID, text};
}

// The area is applied last and wins over the minimum of 50: an area 40 wide gives a panel 40 wide.
// For a wanted 1000 by NaN, a fallback of 380 by 30 and an area of 700 by 900, the width is cut to
// 700 and the height becomes 50.
std::pair<int, int> passwordPanelSize(double wantedWidth, double wantedHeight, double fallbackWidth, double fallbackHeight,
                                      double areaWidth, double areaHeight) {
    const auto pick = [](double wanted, double fallback) { return std::isfinite(wanted) && wanted > 0 ? wanted : std::max(fallback, 50.0); };
    const double width = std::min({std::max(pick(wantedWidth, fallbackWidth), 50.0), 800.0, areaWidth});
    const double height = std::min({std::max(pick(wantedHeight, fallbackHeight), 50.0), 600.0, areaHeight});
    return {static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
}

}  // namespace quenmar
