/*
 * Builds the popover contents that show an extension's status or its access. The base class sets
 * up a title, a name and a scrolling area; a derived constructor then adds its paragraphs and
 * calls finish(), which measures them and fixes the size. Because finish() sums what is there at
 * that moment, it has to come after the last paragraph.
 */
#include "extensions/list/gtk/ExtensionDetailViews.h"

#include <algorithm>

#include "extensions/list/gtk/ExtensionsListStyle.h"
#include "foundation/Localization.h"

namespace quenmar {
namespace {

constexpr int kTextWidth = 328;

// Wrapped text has a height only for a given width, so the label is measured at the width that
// wrap() requests for it.
int heightAtTextWidth(Gtk::Label& label) {
    int minimum = 0, natural = 0, baseline = 0, naturalBaseline = 0;
    label.measure(Gtk::Orientation::VERTICAL, kTextWidth, minimum, natural, baseline, naturalBaseline);
    return natural;
}

void wrap(Gtk::Label& label) {
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label.set_xalign(0);
    label.set_max_width_chars(1);  // the width comes from the popover, not the text
    label.set_size_request(kTextWidth, -1);
}

// The separator goes in only once there is text: "a" and "b" with ", " give "a, b", and empty
// parts at the start leave no separator behind.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

}  // namespace

ExtensionDetailView::ExtensionDetailView(const std::string& title, const std::string& name) : Gtk::Box(Gtk::Orientation::VERTICAL) {
    installExtensionsListStyle();
    title_.set_text(title);
    title_.set_xalign(0);
    title_.add_css_class("extension-popover-title");
    title_.set_margin_start(16);
    title_.set_margin_end(16);
    title_.set_margin_top(16);
    name_.set_text(name);  // plain text
    wrap(name_);
    name_.add_css_class("extension-popover-name");
    name_.add_css_class("dim-label");
    name_.set_margin_start(16);
    name_.set_margin_end(16);
    name_.set_margin_top(6);
    // Text wraps instead of scrolling sideways; only the height may exceed the visible area.
    scroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll_.set_margin_top(12);
    scroll_.set_margin_bottom(16);
    scroll_.set_vexpand(true);
    content_.set_margin_start(16);
    content_.set_margin_end(16);
    scroll_.set_child(content_);
    append(title_);
    append(name_);
    append(scroll_);
}

Gtk::Label& ExtensionDetailView::addParagraph(const std::string& text, const char* cssClass, const std::string& identifier) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    // Set as plain text, so markup characters in a message are shown as they are.
    label->set_text(text);
    wrap(*label);
    label->set_selectable(true);
    label->add_css_class(cssClass);
    label->set_name(identifier);
    content_.append(*label);
    // A plain pointer is enough: the managed label belongs to content_, and the list is kept for
    // measuring and for clearing selections.
    paragraphs_.push_back(label);
    return *label;
}

void ExtensionDetailView::clearSelection() {
    for (auto* label : paragraphs_) label->select_region(0, 0);
}

void ExtensionDetailView::finish() {
    int content = 0;
    for (auto* label : paragraphs_) content += label->get_text().empty() ? 0 : heightAtTextWidth(*label);
    // Gaps lie between paragraphs, so there is one fewer than there are labels. Two paragraphs of
    // 80 and 40 need 80 + 12 + 40 = 132.
    if (paragraphs_.size() > 1) content += 12 * static_cast<int>(paragraphs_.size() - 1);
    // Content above 300 scrolls. With 132 of content and a name 18 high, the view asks for 68 + 18
    // + 132 = 218.
    const int visible = std::min(content, 300);
    scroll_.set_size_request(-1, visible);
    preferredHeight_ = 68 + heightAtTextWidth(name_) + visible;
    set_size_request(preferredWidth(), preferredHeight_);
}

ExtensionStatusView::ExtensionStatusView(const std::optional<std::string>& extensionID, const std::string& name,
                                         const std::vector<std::string>& compatibilityWarnings, const std::optional<std::string>& errorMessage)
    : ExtensionDetailView(QM_TR("Extension Information", "Extension status popover title"), name) {
    set_name("extension-status");
    // Makes the widget names of the paragraphs specific to the extension; without an id they end
    // in "details".
    const std::string suffix = extensionID.value_or("details");
    // All warnings share one paragraph, separated by blank lines. With neither warnings nor an
    // error there is no paragraph, and finish() sizes the view for its title and name alone.
    if (!compatibilityWarnings.empty()) {
        addParagraph(fillPattern(QM_TR("Limited support: %@", "Extension compatibility note"), joined(compatibilityWarnings, "\n\n")),
                     "extension-warning", "extension-compatibility-" + suffix);
    }
    if (errorMessage) addParagraph(*errorMessage, "extension-error", "extension-error-" + suffix);
    finish();
}

ExtensionAccessView::ExtensionAccessView(const std::string& name, const std::vector<std::string>& access)
    : ExtensionDetailView(QM_TR("Access", "Extension permissions popover title"), name) {
    set_name("extension-access");
    // One label holds all entries, one per line, so a selection can span them. An empty list still
    // adds the label, but finish() counts its height as zero.
    addParagraph(joined(access, "\n"), "extension-access-details", "extension-access-details");
    finish();
}

}  // namespace quenmar
