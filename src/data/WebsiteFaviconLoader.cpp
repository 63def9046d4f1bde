/*
 * Searches for a page's icon, one run at a time. load() starts a run and asks the page for its
 * declared icons, tryNext() takes the candidates in order, and accept() either finishes with an
 * icon or moves on to the next. Downloads and page callbacks may arrive late, so they hold weak
 * references, and isCurrent() compares the run with the loader's generation and the page's state
 * before the search goes on. cancel() ends a run without calling its completion.
 */
#include "data/WebsiteFaviconLoader.h"

#include "data/FaviconAddresses.h"

namespace quenmar {

// The state of one search. The page is held weakly, so a search does not keep a closed page alive,
// and pageUrl records the address the search began with.
struct WebsiteFaviconLoader::Run {
    std::uint64_t generation = 0;
    std::weak_ptr<FaviconPage> page;
    Url pageUrl;
    explicit Run(Url url) : pageUrl(std::move(url)) {}
    bool persistent = false;
    std::vector<Url> candidates;
    std::size_t next = 0;
    Completion completion;
    // Both handles keep their work going: releasing them ends the page observation and cancels the
    // download.
    std::shared_ptr<void> observation;
    std::shared_ptr<void> request;
};

// alive_ is the sole owner of its pointer to this. Callbacks keep a weak reference to it, which
// stops locking once the loader is destroyed.
WebsiteFaviconLoader::WebsiteFaviconLoader(FaviconCache& cache, FaviconDownloader& downloader, const FaviconImageDecoder& decoder)
    : cache_(cache), downloader_(downloader), decoder_(decoder), alive_(std::make_shared<WebsiteFaviconLoader*>(this)) {}

WebsiteFaviconLoader::~WebsiteFaviconLoader() { cancel(); }

// The handles are released explicitly because a caller further up the stack may still own the run,
// which would otherwise keep the download going.
void WebsiteFaviconLoader::cancel() {
    ++generation_;
    if (run_) {
        run_->request.reset();
        run_->observation.reset();
        run_.reset();
    }
}

// Fails when a newer load() or cancel() has raised the generation, or when the page is gone,
// loading again or at another address.
bool WebsiteFaviconLoader::isCurrent(const Run& run) const {
    if (run.generation != generation_) return false;
    auto page = run.page.lock();
    return page && page->url() == std::optional<Url>(run.pageUrl) && !page->isLoading();
}

// The page should have finished loading, since isCurrent() drops the discovered icons of a loading
// page. Without a page or address the completion gets nothing at once.
void WebsiteFaviconLoader::load(const std::shared_ptr<FaviconPage>& page, Completion completion) {
    cancel();
    const auto url = page ? page->url() : std::nullopt;
    if (!url) {
        if (completion) completion(std::nullopt);
        return;
    }
    auto run = std::make_shared<Run>(*url);
    run->generation = generation_;
    run->page = page;
    run->persistent = page->isPersistent();
    run->completion = std::move(completion);
    // The callbacks hold the run weakly, so this member is what keeps it alive after load()
    // returns.
    run_ = run;
    std::weak_ptr<WebsiteFaviconLoader*> weak = alive_;
    std::weak_ptr<Run> weakRun = run;
    run->observation = page->observeChanges([weak, weakRun] {
        auto self = weak.lock();
        auto current = weakRun.lock();
        if (!self || !current) return;
        auto page = current->page.lock();
        if (!page || page->url() != std::optional<Url>(current->pageUrl) || page->isLoading()) (*self)->cancel();
    });
    page->discoverIcons([weak, weakRun](std::vector<std::string> declared) {
        auto self = weak.lock();
        auto current = weakRun.lock();
        if (!self || !current || !(*self)->isCurrent(*current)) return;
        current->candidates = faviconCandidates(declared, current->pageUrl);
        (*self)->tryNext(current);
    });
}

void WebsiteFaviconLoader::tryNext(const std::shared_ptr<Run>& run) {
    if (!isCurrent(*run)) return;
    if (run->next >= run->candidates.size()) {
        // The completion is taken out and the run ended before it is called, so it can start a new
        // load() without that run being cancelled here.
        auto completion = std::move(run->completion);
        auto fallback = run->persistent ? cache_.cachedIcon(run->pageUrl) : std::nullopt;
        cancel();
        if (completion) completion(fallback);
        return;
    }
    // The index moves on before the attempt, so a failed candidate is not tried again. With two
    // candidates, a failed first comes back through accept() with next at 1, and the second is
    // tried.
    const Url candidate = run->candidates[run->next++];
    if (run->persistent) {
        if (auto icon = cache_.iconForAddress(candidate)) {
            accept(run, candidate, icon);
            return;
        }
    }
    // A data address carries the image itself, so there is nothing to download. Bytes that do not
    // decode count as a failed candidate.
    if (candidate.scheme() == "data") {
        auto bytes = decodeFaviconDataAddress(candidate.str());
        accept(run, candidate, bytes ? decoder_.makeIcon(*bytes) : std::nullopt);
        return;
    }
    std::weak_ptr<WebsiteFaviconLoader*> weak = alive_;
    std::weak_ptr<Run> weakRun = run;
    run->request = downloader_.download(candidate, kFaviconMaximumBytes, [weak, weakRun, candidate](std::optional<std::string> body) {
        auto self = weak.lock();
        auto current = weakRun.lock();
        if (!self || !current) return;
        std::optional<FaviconIcon> icon;
        // An absent, empty or oversized body leaves the icon unset, which makes accept() go on to
        // the next candidate.
        if (body && !body->empty() && body->size() <= kFaviconMaximumBytes) icon = (*self)->decoder_.makeIcon(*body);
        (*self)->accept(current, candidate, std::move(icon));
    });
}

void WebsiteFaviconLoader::accept(const std::shared_ptr<Run>& run, const Url& candidate, std::optional<FaviconIcon> icon) {
    if (!isCurrent(*run)) return;
    run->request.reset();
    if (!icon) {
        tryNext(run);
        return;
    }
    // Also reached for an icon that came from the cache, so that it is stored under this page's
    // address as well.
    if (run->persistent) cache_.store(run->pageUrl, candidate, *icon);
    auto completion = std::move(run->completion);
    cancel();
    if (completion) completion(std::move(icon));
}

}  // namespace quenmar
