#pragma once
// The icns container around PNG-encoded images: "icns", the big-endian total length, then entries of a
// four-letter type, a big-endian length (header included) and the image bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace quenmar::icns {

struct Image {
    std::string type;  // four characters, "ic07"
    std::string data;  // PNG bytes
};

// The ten images of an app icon: point sizes 16, 32, 128, 256 and 512, each at scale 1 and then 2.
struct Slot {
    const char* type;
    int points;
    int scale;
    int pixels() const { return points * scale; }
};
const std::array<Slot, 10>& appIconSlots();

Result<std::string> write(const std::vector<Image>& images);
Result<std::vector<Image>> read(const std::string& bytes);

// Width and height from a PNG's header chunk, checked by its CRC; nothing for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const std::string& data);
// The PNG of the widest image, or nothing when the file holds no valid PNG.
std::optional<std::string> largestPng(const std::string& icnsBytes);

}  // namespace quenmar::icns
