/*
 * Produces the title and message of a failed page load and computes where they and the buttons go.
 * The texts are chosen by the first matching case, from waiting for a connection through
 * certificate errors to the individual error codes, with the system's own description as the last
 * resort. Addresses pass through displayableAddress first, so user names and passwords in a URL
 * are not shown. The layout is separate arithmetic: the caller supplies button sizes and functions
 * that measure text, and gets back rectangles.
 */
#include "web/BrowserErrorContent.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "foundation/Localization.h"

namespace quenmar {
namespace {

// Fills each "%@" in order.
std::string format(const std::string& pattern, const std::vector<std::string>& arguments) {
    // Inserted arguments are not searched again, so an address that itself contains "%@" stays
    // intact. A placeholder without an argument becomes empty, and surplus arguments are ignored.
    // Translations must keep the placeholders in the same order, as they carry no numbers.
    std::string result;
    std::size_t next = 0, start = 0;
    for (;;) {
        const auto at = pattern.find("%@", start);
        if (at == std::string::npos) break;
        result += pattern.substr(start, at - start);
        result += next < arguments.size() ? arguments[next++] : "";
        start = at + 2;
    }
    return result + pattern.substr(start);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // An empty search text matches at every position and would never end. The search resumes
    // behind the inserted text, so a replacement containing the searched text doesn't loop either.
    if (from.empty()) return text;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// A URL without user information is returned as it stands; otherwise "user:pw@host/a" is shown as
// "host/a" with its scheme. If the text can't be parsed again, the answer is nothing rather than
// the address with its credentials.
std::optional<std::string> displayableAddress(const std::optional<Url>& url) {
    if (!url) return std::nullopt;
    if (url->userInfo().empty()) return url->str();
    // Rebuild the text without the user information.
    GUri* parsed = g_uri_parse(url->str().c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD), nullptr);
    if (!parsed) return std::nullopt;
    // The null argument is the user information being left out. The encoded flag carries over, so
    // escapes in the path and query are kept as written.
    GUri* stripped = g_uri_build(g_uri_get_flags(parsed), g_uri_get_scheme(parsed), nullptr, g_uri_get_host(parsed), g_uri_get_port(parsed),
                                 g_uri_get_path(parsed), g_uri_get_query(parsed), g_uri_get_fragment(parsed));
    gchar* text = g_uri_to_string(stripped);
    std::string result = text ? text : "";
    g_free(text);
    g_uri_unref(stripped);
    g_uri_unref(parsed);
    if (result.empty()) return std::nullopt;
    return result;
}

// The order of the checks decides: waiting for a connection wins over a certificate error, and
// both win over the error code.
BrowserErrorTexts makeBrowserErrorTexts(const NavigationError& error, const std::optional<Url>& url, bool isWaitingForConnection,
                                        bool isCertificateError) {
    const std::string page = displayableAddress(url).value_or(QM_TR("this page", "Page loading error when no URL is available"));
    if (isWaitingForConnection) {
        return {QM_TR("You’re Not Connected to the Internet", "Page loading error title when offline"),
                format(QM_TR("Quenmar will try loading “%@” again automatically when the internet connection is restored.",
                             "Page loading error waiting for automatic retry after reconnecting; page URL"),
                       {page})};
    }
    // Without a URL or a host, the sentences that name a server fall back to the page text.
    const std::string host = url && !url->host().empty() ? url->host() : page;
    if (isCertificateError) {
        return {QM_TR("This Connection Is Not Private", "Page loading error title for an invalid website certificate"),
                format(QM_TR("Quenmar can’t verify that this is really “%@” because the website’s certificate isn’t valid. Someone could be "
                             "impersonating it to steal passwords or other personal information.",
                             "Page loading error for an invalid website certificate; server hostname"),
                       {host})};
    }
    const std::string cantOpen = QM_TR("Quenmar Can’t Open the Page", "Page loading error title");
    const auto systemDescription = [&] {
        // The system's text may quote the full URL, user information included, so it is replaced
        // by the displayable form.
        return url ? replaceAll(error.localizedDescription, url->str(), page) : error.localizedDescription;
    };
    // The codes below have their meaning only within URL errors; the same number from another
    // source must not be compared with them.
    if (!error.isURLError()) return {cantOpen, systemDescription()};
    const int code = error.code;
    if (code == url_error::notConnectedToInternet || code == url_error::dataNotAllowed) {
        return {QM_TR("You’re Not Connected to the Internet", "Page loading error title when offline"),
                format(QM_TR("Quenmar can’t open the page “%@”. Check your internet connection and try again.", "Page loading error when offline; page URL"),
                       {page})};
    }
    if (code == url_error::cannotFindHost || code == url_error::dnsLookupFailed) {
        return {QM_TR("Quenmar Can’t Find the Server", "Page loading error title for an unknown server"),
                format(QM_TR("Quenmar can’t open the page “%@” because it can’t find the server “%@”.", "Page loading error; page URL, then server hostname"),
                       {page, host})};
    }
    if (code == url_error::cannotConnectToHost) {
        return {cantOpen, format(QM_TR("Quenmar can’t open the page “%@” because it couldn’t connect to the server “%@”.",
                                       "Page loading error; page URL, then server hostname"),
                                 {page, host})};
    }
    if (code == url_error::badURL || code == url_error::unsupportedURL) {
        return {cantOpen, format(QM_TR("Quenmar can’t open the page “%@” because the address is invalid or isn’t supported. Check the address and try again.",
                                       "Page loading error for an invalid or unsupported URL"),
                                 {page})};
    }
    // The range runs downward: secureConnectionFailed is its highest value and
    // clientCertificateRequired its lowest, both included.
    if (code <= url_error::secureConnectionFailed && code >= url_error::clientCertificateRequired) {
        return {QM_TR("Quenmar Can’t Establish a Secure Connection", "Page loading error title for a secure connection failure"),
                format(QM_TR("Quenmar can’t open the page “%@” because it couldn’t establish a secure connection to the server.",
                             "Page loading error for a TLS or certificate failure; page URL"),
                       {page})};
    }
    if (code == url_error::networkConnectionLost) {
        return {cantOpen, format(QM_TR("Quenmar can’t open the page “%@” because the network connection was lost. Check your connection and try again.",
                                       "Page loading error when the connection is interrupted; page URL"),
                                 {page})};
    }
    if (code == url_error::timedOut) {
        return {cantOpen, format(QM_TR("Quenmar can’t open the page “%@” because the server took too long to respond. Try again later.",
                                       "Page loading error when a request times out; page URL"),
                                 {page})};
    }
    return {cantOpen, systemDescription()};
}

// Coordinates grow upward from the bottom edge: buttons lie lowest, then the message, then the
// title. The text heights must be known first, because the whole block is positioned by its total
// height.
BrowserErrorLayout layoutBrowserError(const BrowserErrorLayoutInput& input) {
    constexpr double spacing = 12, gap = 20, margin = 24;
    BrowserErrorLayout layout;
    const double W = input.width, H = input.height;
    // 24 units stay free on each side, up to a width of 760: 800 gives 752, 1000 gives 760, and
    // anything under 48 gives 0 instead of a negative width.
    const double w = std::max(0.0, std::min(W - 48, 760.0));
    layout.textWidth = w;
    layout.titlePointSize = w < 480 ? 28 : 32;
    // Heights are rounded up to whole units; a measuring function that isn't set counts as height
    // 0.
    const double tH = std::ceil(input.titleHeight ? input.titleHeight(w, layout.titlePointSize) : 0);
    const double mH = std::ceil(input.messageHeight ? input.messageHeight(w) : 0);

    std::vector<Size> buttons;
    for (const auto& size : input.buttonSizes) buttons.push_back({size.width + 12, size.height});
    const auto count = buttons.size();
    double total = 0, widest = 0, bH = 0;
    for (const auto& size : buttons) {
        total += size.width;
        widest = std::max(widest, size.width);
        bH = std::max(bH, size.height);
    }
    // The count is converted before 1 is subtracted, since an unsigned 0 would wrap around. Widths
    // of 100 and 120 give 232 with the spacing.
    total += spacing * std::max<double>(0, static_cast<double>(count) - 1);
    // Buttons that don't fit side by side within the text width go one above the other, all as
    // wide as the widest.
    layout.stacked = w < total;
    if (layout.stacked) {
        for (auto& size : buttons) size.width = widest;
    }
    const double rows = layout.stacked ? static_cast<double>(count) : std::min<double>(1, static_cast<double>(count));
    // Includes the gap up to the message. Two buttons of height 30 need 50 in a row and 92 when
    // stacked.
    const double buttonBlock = bH * rows + spacing * std::max(0.0, rows - 1) + gap;
    const double content = tH + gap + mH + (count > 0 ? buttonBlock : 0);
    // Centers the block at 65% of the height, but keeps the margin at the top. With height 600 and
    // content 170 this is min(305, 406) = 305. With height 200 it is min(45, 6) = 6, raised to 24:
    // when space is short the lower margin wins over the upper one.
    const double bottom = std::max(std::min(0.65 * H - content / 2, H - margin - content), margin);

    if (layout.stacked) {
        for (std::size_t i = 0; i < count; ++i) {
            // The first button gets the largest offset and so stands on top; the last one sits at
            // the bottom.
            layout.buttons.push_back({(W - buttons[i].width) / 2, bottom + (bH + spacing) * static_cast<double>(count - 1 - i), buttons[i].width,
                                      buttons[i].height});
        }
    } else {
        double x = (W - total) / 2;
        for (const auto& size : buttons) {
            layout.buttons.push_back({x, bottom, size.width, size.height});
            x += size.width + spacing;
        }
    }
    // Without buttons the message takes their place at the bottom, matching the height left out of
    // the content above.
    layout.message = {(W - w) / 2, bottom + (count > 0 ? buttonBlock : 0), w, mH};
    layout.title = {(W - w) / 2, layout.message.y + mH + gap, w, tH};
    return layout;
}

}  // namespace quenmar
