#pragma once
// The platform side of site icons: decoding with GdkPixbuf, the page as a WebKit web view, downloads
// over a private libsoup session, and the shared cache in the user's cache folder.
#include <webkit/webkit.h>

#include <memory>

#include "data/WebsiteFaviconLoader.h"

namespace quenmar {

class PixbufFaviconDecoder : public FaviconImageDecoder {
public:
    std::optional<FaviconIcon> makeIcon(const std::string& bytes) const override;
};

class WebViewFaviconPage : public FaviconPage {
public:
    explicit WebViewFaviconPage(WebKitWebView* view);
    ~WebViewFaviconPage() override;
    std::optional<Url> url() const override;
    bool isLoading() const override;
    bool isPersistent() const override;
    void discoverIcons(std::function<void(std::vector<std::string>)> done) override;
    std::shared_ptr<void> observeChanges(std::function<void()> changed) override;

private:
    WebKitWebView* view() const;
    GWeakRef view_;
};

class SoupFaviconDownloader : public FaviconDownloader {
public:
    SoupFaviconDownloader();
    ~SoupFaviconDownloader() override;
    std::shared_ptr<void> download(const Url& url, std::size_t maximumBytes, std::function<void(std::optional<std::string>)> done) override;

private:
    struct Download;
};

namespace favicons {
const PixbufFaviconDecoder& decoder();
FaviconDownloader& downloader();
// <XDG cache home>/<bundle identifier>/WebsiteFavicons
FaviconCache& sharedCache();
// The icon the shared cache holds for the page's address; null when none.
std::shared_ptr<const FaviconIcon> cachedIcon(const Url& page);
}  // namespace favicons

}  // namespace quenmar
