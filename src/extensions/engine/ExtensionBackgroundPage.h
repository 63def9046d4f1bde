#pragma once
// Which page an extension's background view loads: the manifest's own page, or one made for its
// background scripts or service worker.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quenmar {

inline constexpr const char* kGeneratedBackgroundPage = "_generated_background_page.html";

// The page made for the manifest's service worker or background scripts; none when it names neither.
std::optional<std::string> generatedBackgroundPage(const nlohmann::json& manifest);
// The package path the background view loads (the manifest's page wins); empty without a background.
std::string backgroundPagePath(const nlohmann::json& manifest, bool hasGeneratedPage);
// Whether the extension has a background document that a content script's message may wait for.
bool hasBackgroundDocument(const nlohmann::json& manifest, bool hasGeneratedPage);

}  // namespace quenmar
