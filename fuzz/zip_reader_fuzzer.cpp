// Parses arbitrary bytes as an extension archive, reads every entry and rewrites it; a rewritten archive
// must parse again and hold its replacement.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "extensions/ExtensionZIPOverlay.h"

using quenmar::ExtensionZIPOverlay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto directory = ExtensionZIPOverlay::directory(std::string(reinterpret_cast<const char*>(data), size));
    if (!directory) return 0;
    for (const auto& entry : directory->entries) {
        // Offsets come from the input, so each entry's local part must end within the source and
        // its central record before the end record.
        if (entry.local.end > directory->source->size() || entry.central.end > directory->endRecordOffset) std::abort();
        auto read = ExtensionZIPOverlay::resource(entry.name, *directory, 1 << 20);
        // An empty outer result is accepted, but one that is present must hold bytes, at most 1 <<
        // 20 = 1048576 of them, because the name was taken from the directory itself.
        if (read && (!read->has_value() || (*read)->size() > (1u << 20))) std::abort();
    }
    const std::string replacement = "quenmar fuzz replacement";
    auto rewritten = ExtensionZIPOverlay::rewrite(*directory, {{"manifest.json", replacement}, {"added/", ""}});
    // Rewriting may be refused; once it succeeds, the checks below are strict.
    if (!rewritten) return 0;
    auto again = ExtensionZIPOverlay::directory(*rewritten);
    if (!again) std::abort();
    auto manifest = ExtensionZIPOverlay::resource("manifest.json", *again, 1 << 20);
    if (!manifest || !manifest->has_value() || **manifest != replacement) std::abort();
    return 0;
}
