#pragma once
// Finds the icon of the page a tab shows once it has loaded: the icons the page declares, then its
// "/favicon.ico", downloaded without cookies and shrunk to 64 pixels. Persistent tabs read and fill the
// shared caches; private tabs touch neither.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/FaviconCache.h"

namespace quenmar {

// The web view as the loader sees it.
class FaviconPage {
public:
    virtual ~FaviconPage() = default;
    virtual std::optional<Url> url() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool isPersistent() const = 0;
    // Runs the discovery script; the callback receives the declared icon addresses (empty on failure).
    virtual void discoverIcons(std::function<void(std::vector<std::string>)> done) = 0;
    // Calls back whenever the address or loading state changes, until the returned handle is released.
    virtual std::shared_ptr<void> observeChanges(std::function<void()> changed) = 0;
};

// One cookie-less download; releasing the handle cancels it.
class FaviconDownloader {
public:
    virtual ~FaviconDownloader() = default;
    virtual std::shared_ptr<void> download(const Url& url, std::size_t maximumBytes, std::function<void(std::optional<std::string>)> done) = 0;
};

class WebsiteFaviconLoader {
public:
    using Completion = std::function<void(std::optional<FaviconIcon>)>;

    WebsiteFaviconLoader(FaviconCache& cache, FaviconDownloader& downloader, const FaviconImageDecoder& decoder);
    ~WebsiteFaviconLoader();
    WebsiteFaviconLoader(const WebsiteFaviconLoader&) = delete;
    WebsiteFaviconLoader& operator=(const WebsiteFaviconLoader&) = delete;

    // Starts a run for the page's current address; the completion runs at most once, and not at all when
    // the run is cancelled or the page moves on.
    void load(const std::shared_ptr<FaviconPage>& page, Completion completion);
    void cancel();

private:
    struct Run;
    bool isCurrent(const Run& run) const;
    void tryNext(const std::shared_ptr<Run>& run);
    void accept(const std::shared_ptr<Run>& run, const Url& candidate, std::optional<FaviconIcon> icon);

    FaviconCache& cache_;
    FaviconDownloader& downloader_;
    const FaviconImageDecoder& decoder_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<Run> run_;
    std::shared_ptr<WebsiteFaviconLoader*> alive_;
};

}  // namespace quenmar
