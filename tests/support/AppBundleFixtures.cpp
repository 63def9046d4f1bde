/*
 * Builds test images and app bundles from nothing but strings, zlib and file writes. A PNG is put
 * together chunk by chunk in memory, and the icns builder wraps such PNGs in the slots that match
 * the wanted pixel sizes. The bundle writer stands apart from both: it puts a small folder tree on
 * disk and adds no icon.
 */
#include "support/AppBundleFixtures.h"

#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>

#include "data/IcnsFile.h"
#include "support/TempDir.h"

namespace quenmar::test {
namespace {

void appendBigEndian(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers type and data but not the length. An
// empty IEND thus has length 0 and a checksum over its four letters.
void appendChunk(std::string& png, const std::string& type, const std::string& data) {
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    appendBigEndian(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string makePng(int width, int height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
    appendChunk(png, "IHDR", header);
    std::string raw;
    for (int y = 0; y < height; ++y) {
        // Every row starts with filter type 0, meaning unfiltered pixels. A 2 by 2 image gives 2 *
        // (1 + 2 * 4) = 18 raw bytes.
        raw.push_back('\0');
        for (int x = 0; x < width; ++x) raw += std::string("\x20\x80\xC0\xFF", 4);
    }
    // This is the worst-case size; compress then stores the real length in the same variable, and
    // the string is cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    compressed.resize(size);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", "");
    return png;
}

std::string makeIcns(const std::initializer_list<int>& sizes) {
    std::vector<icns::Image> images;
    for (const int size : sizes) {
        for (const auto& slot : icns::appIconSlots()) {
            if (slot.pixels() == size) {
                images.push_back({slot.type, makePng(size, size)});
                // Only the first slot of this pixel size is filled; a size that no slot has adds
                // nothing.
                break;
            }
        }
    }
    return *icns::write(images);
}

void makeBundle(const std::string& path, const std::string& version, const std::string& identifier, const std::string& executable,
                const std::string& marker) {
    std::filesystem::create_directories(path + "/Contents/MacOS");
    std::filesystem::create_directories(path + "/Contents/Resources");
    writeText(path + "/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>CFBundleIdentifier</key>\n\t<string>" + identifier + "</string>\n"
              "\t<key>CFBundleExecutable</key>\n\t<string>" + executable + "</string>\n"
              "\t<key>CFBundleVersion</key>\n\t<string>" + version + "</string>\n</dict>\n</plist>\n");
    // A name with a slash goes into the plist as it is, but no program is written for it.
    if (executable.find('/') == std::string::npos) {
        const auto program = path + "/Contents/MacOS/" + executable;
        writeText(program, "#!/bin/sh\nexit 0\n");
        ::chmod(program.c_str(), 0755);
    }
    writeText(path + "/Contents/Resources/marker", marker.empty() ? version : marker);
}

}  // namespace quenmar::test
