/*
 * Packs typed images into one icns byte string and takes such a string apart again. write and read
 * share one layout, so entries come back in the order given. largestPng runs read, then asks
 * pngSize about each entry, which checks the PNG header alone and decodes no pixels.
 */
#include "data/IcnsFile.h"

#include <zlib.h>

namespace quenmar::icns {
namespace {

// Keeps the lengths that write casts to 32 bits, header bytes included, far from overflowing; read
// does not apply it.
constexpr std::uint32_t kMaximumSize = 64 * 1024 * 1024;

// Callers check first that four bytes are there. The uint8_t cast keeps a byte such as 0x89 from
// being sign-extended over the higher ones.
std::uint32_t readBigEndian(const std::string& bytes, std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

void appendBigEndian(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

// Pixel size alone does not pick a type: 32 pixels is ic11 (16 points at scale 2) as well as icp5
// (32 points at scale 1).
const std::array<Slot, 10>& appIconSlots() {
    static const std::array<Slot, 10> slots{{{"icp4", 16, 1},
                                             {"ic11", 16, 2},
                                             {"icp5", 32, 1},
                                             {"ic12", 32, 2},
                                             {"ic07", 128, 1},
                                             {"ic13", 128, 2},
                                             {"ic08", 256, 1},
                                             {"ic14", 256, 2},
                                             {"ic09", 512, 1},
                                             {"ic10", 512, 2}}};
    return slots;
}

Result<std::string> write(const std::vector<Image>& images) {
    std::string body;
    for (const auto& image : images) {
        if (image.type.size() != 4) return failure("An icon image type must have four characters.");
        if (image.data.size() > kMaximumSize) return failure("An icon image is too large.");
        body += image.type;
        // The length counts its own header: 100 bytes of data are written as 108, and a file of
        // that one image as 116.
        appendBigEndian(body, static_cast<std::uint32_t>(image.data.size() + 8));
        body += image.data;
    }
    if (body.size() + 8 > kMaximumSize) return failure("The icon file is too large.");
    std::string bytes = "icns";
    appendBigEndian(bytes, static_cast<std::uint32_t>(body.size() + 8));
    return bytes + body;
}

Result<std::vector<Image>> read(const std::string& bytes) {
    if (bytes.size() < 8 || bytes.compare(0, 4, "icns") != 0) return failure("Not an icns file.");
    const std::uint32_t total = readBigEndian(bytes, 4);
    if (total < 8 || total > bytes.size()) return failure("The icns file is truncated.");
    std::vector<Image> images;
    std::size_t at = 8;
    while (at < total) {
        if (total - at < 8) return failure("The icns file is truncated.");
        const std::uint32_t length = readBigEndian(bytes, at + 4);
        // At least 8 keeps the loop moving, and no more than the rest keeps at from passing total,
        // so total - at cannot wrap.
        if (length < 8 || length > total - at) return failure("The icns file has an entry of a wrong length.");
        images.push_back({bytes.substr(at, 4), bytes.substr(at + 8, length - 8)});
        at += length;
    }
    return images;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const std::string& data) {
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    if (data.size() < 33 || data.compare(0, 8, signature) != 0) return std::nullopt;
    if (readBigEndian(data, 8) != 13 || data.compare(12, 4, "IHDR") != 0) return std::nullopt;
    // The CRC covers chunk type and data, 4 + 13 = 17 bytes from offset 12, and is stored right
    // behind them at 29.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(data.data() + 12), 17);
    if (crc != readBigEndian(data, 29)) return std::nullopt;
    const auto width = readBigEndian(data, 16), height = readBigEndian(data, 20);
    if (width == 0 || height == 0) return std::nullopt;
    return std::make_pair(width, height);
}

std::optional<std::string> largestPng(const std::string& icnsBytes) {
    auto images = read(icnsBytes);
    if (!images) return std::nullopt;
    std::optional<std::string> best;
    std::uint32_t bestWidth = 0;
    for (auto& image : *images) {
        const auto size = pngSize(image.data);
        // Strictly wider, so the first of equally wide images wins.
        if (size && size->first > bestWidth) {
            bestWidth = size->first;
            best = std::move(image.data);
        }
    }
    return best;
}

}  // namespace quenmar::icns
