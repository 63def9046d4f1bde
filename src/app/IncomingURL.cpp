/*
 * Filters addresses from other programs and holds them back during the launch. Text passes through
 * IncomingURL::from on arrival, so the queue keeps only accepted addresses; finishLaunching then
 * switches enqueue from keeping to answering directly.
 */
#include "app/IncomingURL.h"

namespace quenmar {

std::optional<IncomingURL> IncomingURL::from(const std::string& text) {
    auto url = Url::parse(text);
    if (!url || url->scheme().empty()) return std::nullopt;
    if (url->isWeb()) {
        if (url->host().empty()) return std::nullopt;
        return IncomingURL{*url};
    }
    if (url->isFile()) {
        // The root folder alone is refused: at least one component below "/".
        const auto path = url->filePath();
        // Also catches paths made of slashes alone, such as "///".
        if (path.empty() || path.find_first_not_of('/') == std::string::npos) return std::nullopt;
        return IncomingURL{*url};
    }
    return std::nullopt;
}

std::vector<IncomingURL> IncomingURLQueue::enqueue(const std::vector<std::string>& urls) {
    std::vector<IncomingURL> parsed;
    for (const auto& text : urls) {
        if (auto incoming = IncomingURL::from(text)) parsed.push_back(std::move(*incoming));
    }
    if (hasFinishedLaunching_) return parsed;
    pending_.insert(pending_.end(), parsed.begin(), parsed.end());
    return {};
}

std::vector<IncomingURL> IncomingURLQueue::finishLaunching() {
    if (hasFinishedLaunching_) return {};
    hasFinishedLaunching_ = true;
    auto taken = std::move(pending_);
    // A moved-from vector has unspecified content, so it is emptied explicitly.
    pending_.clear();
    return taken;
}

}  // namespace quenmar
