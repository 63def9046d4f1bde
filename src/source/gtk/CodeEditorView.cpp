/*
 * Fills a GTK text view with a source text and keeps colours, folds and gutter in step with an
 * analysis that arrives later. setText swaps the text and schedules the analysis, applyAnalysis
 * takes the result, and highlightVisibleRange then colours the tokens near the viewport. Scrolling
 * and layout changes ask for further passes through scheduleHighlight, while coloredTokens_
 * remembers which tokens are done. Analysis, folds and selection count UTF-16 units whereas GTK
 * counts characters, so offsets are converted whenever they cross that border.
 */
#include "source/gtk/CodeEditorView.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Scheduler.h"

namespace quenmar {
namespace {

// UTF-16 units coloured on each side of the visible range, so that a short scroll lands on text
// that already has its colours.
constexpr std::int64_t kColoringMargin = 2000;

// Channels are fractions scaled to 0..255 with the remainder dropped: 0.5 becomes 127.
std::string cssColor(const CodeEditorColor& c) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "rgba(%d,%d,%d,%.3f)", static_cast<int>(c.red * 255),
                  static_cast<int>(c.green * 255), static_cast<int>(c.blue * 255), c.alpha);
    return buffer;
}

// Either sign is enough: the explicit preference, or a theme name containing "dark" in any case,
// such as "Foo-Dark". Without settings, as when there is no display, the answer is light.
bool settingsPreferDark() {
    auto settings = Gtk::Settings::get_default();
    if (!settings) return false;
    if (settings->property_gtk_application_prefer_dark_theme().get_value()) return true;
    Glib::ustring theme = settings->property_gtk_theme_name().get_value();
    return theme.lowercase().find("dark") != Glib::ustring::npos;
}

}  // namespace

// The gutter is built from textView_ and from a call on folds_, so the class must declare those
// members ahead of gutter_.
CodeEditorView::CodeEditorView()
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      gutter_(textView_, {&text_, &lineIndex_, &analysis_, &folds_.foldedHeads(), &hiddenText_}),
      analyzer_(std::make_unique<CodeEditorAnalyzer>()) {
    buffer_ = textView_.get_buffer();
    // The order has to follow CodeEditorTokenKind, because highlightVisibleRange and applyColors
    // use the enumerator's value as the index into kindTags_. A new kind needs a name here and a
    // larger array.
    static const char* kKindNames[] = {"tag", "attributeName", "string", "comment",
                                       "declaration", "key", "number", "literal"};
    for (std::size_t k = 0; k < kindTags_.size(); ++k) kindTags_[k] = buffer_->create_tag(kKindNames[k]);
    foldedTag_ = buffer_->create_tag("folded");
    // Folding hides text instead of deleting it, so offsets into the buffer stay the same whether
    // a region is folded or not.
    foldedTag_->property_invisible() = true;

    textView_.set_editable(false);
    textView_.set_cursor_visible(true);
    textView_.set_monospace(true);
    textView_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    textView_.set_left_margin(6);
    textView_.set_right_margin(6);
    textView_.set_top_margin(4);
    textView_.set_bottom_margin(4);
    textView_.add_css_class("quenmar-code-editor");
    css_ = Gtk::CssProvider::create();
    textView_.get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    textView_.set_gutter(Gtk::TextWindowType::LEFT, gutter_);

    scrollView_.set_child(textView_);
    scrollView_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scrollView_.set_expand(true);
    append(scrollView_);

    connections_.push_back(scrollView_.get_vadjustment()->signal_value_changed().connect([this] {
        gutter_.queue_draw();
        scheduleHighlight();
    }));
    // Layout changes (first allocation, resizing, rewrapping) move the visible range too.
    connections_.push_back(scrollView_.get_vadjustment()->signal_changed().connect([this] { scheduleHighlight(); }));
    // Being mapped is one of the conditions for a colouring pass, so a pass is requested as soon
    // as it is met.
    connections_.push_back(textView_.signal_map().connect([this] { scheduleHighlight(); }));
    textView_.onPlaceholderClick = [this](std::int64_t key) { return unfold(key); };
    gutter_.onToggleFold = [this](const CodeEditorFoldRegion& region) { toggleFold(region); };

    auto keys = Gtk::EventControllerKey::create();
    // The capture phase runs from the outer widget inwards, so this box sees a key before the
    // focused text view can consume it.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            const auto modifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                                       Gdk::ModifierType::SUPER_MASK | Gdk::ModifierType::META_MASK;
            // Shift is not among the modifiers, so plain and shifted keys go straight on to the
            // text view.
            return (state & modifiers) != Gdk::ModifierType{} && onKeyEquivalent && onKeyEquivalent(keyval, state);
        },
        false);
    add_controller(keys);

    if (auto settings = Gtk::Settings::get_default()) {
        connections_.push_back(settings->property_gtk_application_prefer_dark_theme().signal_changed().connect(
            [this] { setDarkAppearance(settingsPreferDark()); }));
        connections_.push_back(
            settings->property_gtk_theme_name().signal_changed().connect([this] { setDarkAppearance(settingsPreferDark()); }));
    }
    // Set directly, since setDarkAppearance returns early when the value is unchanged and a light
    // start would then load no colours at all.
    dark_ = settingsPreferDark();
    applyColors();
}

CodeEditorView::~CodeEditorView() {
    // The settings and the widgets' GTK objects can outlive this view: a text laid out late still
    // changes the adjustment while the window is being taken down.
    for (auto& connection : connections_) connection.disconnect();
    // The analyzer goes while the members its callback uses still exist.
    analyzer_.reset();
}

// Passing true includes invisible characters, so folded text is part of the result.
std::string CodeEditorView::bufferText() const { return buffer_->get_text(true); }

// A character outside the basic plane takes two UTF-16 units but one GTK offset: after a single
// leading emoji, offset 2 becomes character 1.
Gtk::TextBuffer::iterator CodeEditorView::iterAt(std::int64_t utf16Offset) {
    return buffer_->get_iter_at_offset(static_cast<int>(text_->offsets().characterOffset(utf16Offset)));
}

// Folds, placeholders and tokens all hold locations in the old text, so they are dropped together
// with it. The folded tag needs no removal, because replacing the buffer's content takes its tags
// along.
void CodeEditorView::setText(CodeEditorText text, CodeEditorLanguage language) {
    language_ = language;
    folds_.clear();
    hiddenText_.setFoldedRegions({});
    textView_.setPlaceholders({});
    text_ = std::make_shared<const CodeEditorText>(std::move(text));
    lineIndex_.invalidate(0);
    // With no tokens, highlightVisibleRange does nothing until the new analysis arrives, so old
    // tokens can't colour the new text.
    analysis_ = CodeEditorAnalysis{};
    analysis_.language = language;
    coloredTokens_.clear();
    const std::string& shown = text_->utf8();
    buffer_->set_text(shown.data(), shown.data() + shown.size());
    buffer_->place_cursor(buffer_->begin());
    scrollView_.get_vadjustment()->set_value(0);
    gutter_.updateThickness();
    scheduleAnalysis(0);
}

// Each request gets the next number and only the latest counts: if request 6 is made while 5 is
// running, applyAnalysis ignores the result of 5.
void CodeEditorView::scheduleAnalysis(double delaySeconds) {
    const std::uint64_t generation = ++analysisGeneration_;
    analyzer_->schedule(text_, language_, delaySeconds, generation,
                        [this](CodeEditorAnalysis analysis, std::uint64_t g) { applyAnalysis(std::move(analysis), g); });
}

void CodeEditorView::applyAnalysis(CodeEditorAnalysis analysis, std::uint64_t generation) {
    if (generation != analysisGeneration_) return;
    analysis_ = std::move(analysis);
    // The flags are cleared along with the tags below; a flag left true would keep its token
    // uncoloured.
    coloredTokens_.assign(analysis_.tokens.size(), false);
    for (auto& tag : kindTags_) buffer_->remove_tag(tag, buffer_->begin(), buffer_->end());
    // Folds are matched against the new analysis before they are applied, and colouring follows
    // because hiding lines changes what is visible. Listeners are told last, when everything
    // agrees.
    folds_.retain(analysis_);
    applyFolding();
    gutter_.updateThickness();
    highlightVisibleRange();
    if (onAnalysisChange) onAnalysisChange();
}

// Colours only the tokens around the viewport that have no colour yet, so a pass costs about the
// same in a long text as in a short one.
void CodeEditorView::highlightVisibleRange() {
    if (analysis_.tokens.empty()) return;
    // Before the view has a size there is no visible range; mapping and layout schedule a pass.
    Gdk::Rectangle visible;
    textView_.get_visible_rect(visible);
    if (!textView_.get_mapped() || visible.get_height() <= 0 || visible.get_width() <= 0) {
        // One retry is pending at a time. It repeats every 0.05 seconds for as long as the view
        // has no size or is not mapped.
        if (!retryScheduled_) {
            retryScheduled_ = true;
            MainLoopScheduler::shared().postAfter(0.05, [this, alive = std::weak_ptr<int>(lifetime_)] {
                // This test has to come before any member is touched, because the view may be gone
                // by now.
                if (alive.expired()) return;
                retryScheduled_ = false;
                scheduleHighlight();
            });
        }
        return;
    }
    // Line lookups by y work before every line is laid out (heights are estimated until then).
    Gtk::TextBuffer::iterator top;
    Gtk::TextBuffer::iterator bottom;
    int lineTop = 0;
    textView_.get_line_at_y(top, visible.get_y(), lineTop);
    textView_.get_line_at_y(bottom, visible.get_y() + visible.get_height(), lineTop);
    // The lookup gives the start of the bottom line, and a wrapped line can be long. On an empty
    // line this moves to the end of the next one, which merely widens the range.
    bottom.forward_to_line_end();
    const auto& offsets = text_->offsets();
    const std::int64_t from = offsets.utf16Offset(top.get_offset());
    const std::int64_t to = offsets.utf16Offset(bottom.get_offset());
    const std::int64_t length = text_->utf16Length();
    const std::int64_t start = std::max<std::int64_t>(from - kColoringMargin, 0);
    // Visible 5000..7000 in a text of 8000 gives start 3000 and min(6000, 5000) = 5000, so the
    // window stops at the end of the text. Near the top, visible 500..2500 gives start 0 and
    // length 6000 if the text is that long.
    const std::int64_t windowLength = std::min<std::int64_t>(to - from + 2 * kColoringMargin, length - start);
    auto tokens = analysis_.tokensIn({start, windowLength});
    // tokensIn returns a view into analysis_.tokens, so the distance between the pointers is the
    // index of its first token, and thus of its flag.
    const auto firstIndex = static_cast<std::size_t>(tokens.data() - analysis_.tokens.data());
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (coloredTokens_[firstIndex + k]) continue;
        const auto& token = tokens[k];
        std::int64_t tokenEnd = std::min(token.range.end(), length);
        if (tokenEnd > token.range.location) {
            buffer_->apply_tag(kindTags_[static_cast<std::size_t>(token.kind)], iterAt(token.range.location),
                               iterAt(tokenEnd));
        }
        // Set even when the clamped token was empty, so that it is not looked at again.
        coloredTokens_[firstIndex + k] = true;
    }
}

std::size_t CodeEditorView::coloredTokenCount() const {
    return static_cast<std::size_t>(std::count(coloredTokens_.begin(), coloredTokens_.end(), true));
}

// Merges a burst of scroll or layout signals into one pass, run from the main loop instead of
// inside the signal.
void CodeEditorView::scheduleHighlight() {
    if (highlightScheduled_) return;
    highlightScheduled_ = true;
    MainLoopScheduler::shared().post([this, alive = std::weak_ptr<int>(lifetime_)] {
        if (alive.expired()) return;
        // Cleared before the pass, so that a request made during it is queued and not lost.
        highlightScheduled_ = false;
        highlightVisibleRange();
    });
}

void CodeEditorView::applyFolding() {
    auto regions = folds_.foldedRegions(analysis_);
    // A copy, because setFoldedRegions replaces the ranges that are still needed to lift the old
    // tags.
    const auto previous = hiddenText_.hiddenRanges();
    hiddenText_.setFoldedRegions(regions);
    // Old tags come off before new ones go on. If 10..50 was hidden and only 20..30 still is, the
    // reverse order would reveal 20..30 as well.
    for (const auto& range : previous) buffer_->remove_tag(foldedTag_, iterAt(range.location), iterAt(range.end()));
    for (const auto& range : hiddenText_.hiddenRanges()) {
        buffer_->apply_tag(foldedTag_, iterAt(range.location), iterAt(range.end()));
    }
    std::vector<CodeEditorTextView::Placeholder> placeholders;
    const std::int64_t length = text_->utf16Length();
    for (const auto& [key, count] : hiddenText_.hiddenLineCounts()) {
        if (!hiddenText_.showsPlaceholder(key, length)) continue;
        // The body starts right after the head line's break, so the break is at key - 1: for a
        // head line "{" at the start of the text, key is 2 and the break is at 1.
        placeholders.push_back({key, static_cast<int>(text_->offsets().characterOffset(key - 1)), count});
    }
    textView_.setPlaceholders(std::move(placeholders));
    gutter_.queue_draw();
    textView_.queue_draw();
}

void CodeEditorView::toggleFold(const CodeEditorFoldRegion& region) {
    // The current selection goes in, and if the fold state answers with another one, that is
    // selected before the text is hidden.
    if (auto collapsed = folds_.toggle(region, selection())) select(*collapsed);
    applyFolding();
}

bool CodeEditorView::unfold(std::int64_t placeholderKey) {
    if (!folds_.unfold(placeholderKey, analysis_)) return false;
    applyFolding();
    return true;
}

// The buffer is retagged only if some fold really opened.
void CodeEditorView::unfoldRegions(TextRange range) {
    if (!folds_.foldedHeads().empty() && folds_.unfoldTouching(range, analysis_)) applyFolding();
}

// GTK returns the bounds in ascending order, so the length is not negative; with no selection both
// are the cursor and the length is 0.
TextRange CodeEditorView::selection() const {
    Gtk::TextBuffer::const_iterator start;
    Gtk::TextBuffer::const_iterator end;
    buffer_->get_selection_bounds(start, end);
    std::int64_t a = text_->offsets().utf16Offset(start.get_offset());
    std::int64_t b = text_->offsets().utf16Offset(end.get_offset());
    return {a, b - a};
}

// The cursor goes to the start of the range and the other end of the selection to its end.
void CodeEditorView::select(TextRange range) {
    buffer_->select_range(iterAt(range.location), iterAt(range.end()));
}

void CodeEditorView::setDarkAppearance(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    applyColors();
}

// Token colours belong to the shared tags, so changing a tag recolours all text that carries it.
// No colouring pass is needed and coloredTokens_ stays valid.
void CodeEditorView::applyColors() {
    const auto& colors = palette();
    css_->load_from_data("textview.quenmar-code-editor, textview.quenmar-code-editor text { background-color: " +
                         cssColor(colors.background) + "; color: " + cssColor(colors.text) +
                         "; caret-color: " + cssColor(colors.text) + "; font-size: 12pt; }");
    for (std::size_t k = 0; k < kindTags_.size(); ++k) {
        kindTags_[k]->property_foreground_rgba() = toRGBA(colors.color(static_cast<CodeEditorTokenKind>(k)));
    }
    gutter_.setColors(colors);
    textView_.setPlaceholderColors(colors.placeholder, colors.placeholderBackground);
    gutter_.queue_draw();
    textView_.queue_draw();
}

}  // namespace quenmar
