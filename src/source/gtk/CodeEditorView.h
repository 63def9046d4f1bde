#pragma once
// The page source editor: a read-only, selectable text view with colouring, line numbers from our own
// line index, folding with placeholders, and analysis off the main thread.
#include <gtkmm.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "source/CodeEditorAnalysis.h"
#include "source/CodeEditorAnalyzer.h"
#include "source/CodeEditorPalette.h"
#include "source/CodeEditorFolding.h"
#include "source/CodeEditorLineIndex.h"
#include "source/CodeEditorText.h"
#include "source/gtk/CodeEditorGutterView.h"
#include "source/gtk/CodeEditorTextView.h"

namespace quenmar {

class CodeEditorView : public Gtk::Box {
public:
    CodeEditorView();
    ~CodeEditorView() override;

    // Takes the text as prepared off the main thread: nothing is decoded or encoded here.
    void setText(CodeEditorText text, CodeEditorLanguage language);
    void setText(std::string_view utf8, CodeEditorLanguage language) {
        setText(CodeEditorText::fromUtf8(std::string(utf8)), language);
    }

    std::function<void()> onAnalysisChange;
    // First chance at key presses with modifiers; true consumes the event.
    std::function<bool(guint keyval, Gdk::ModifierType state)> onKeyEquivalent;

    // Read access for owners and tests.
    // UTF-8, as the text buffer holds it; offsets elsewhere count UTF-16 units.
    const std::string& text() const { return text_->utf8(); }
    std::string bufferText() const;
    CodeEditorLanguage language() const { return language_; }
    const CodeEditorAnalysis& analysis() const { return analysis_; }
    const std::set<std::int64_t>& foldedHeads() const { return folds_.foldedHeads(); }
    CodeEditorTextView& textView() { return textView_; }
    CodeEditorGutterView& gutter() { return gutter_; }
    std::size_t coloredTokenCount() const;

    void toggleFold(const CodeEditorFoldRegion& region);
    bool unfold(std::int64_t placeholderKey);
    void unfoldRegions(TextRange range);
    void highlightVisibleRange();
    // Selection as UTF-16 offsets.
    TextRange selection() const;
    void select(TextRange range);
    void setDarkAppearance(bool dark);

private:
    void scheduleAnalysis(double delaySeconds);
    void applyAnalysis(CodeEditorAnalysis analysis, std::uint64_t generation);
    void applyFolding();
    void applyColors();
    void scheduleHighlight();
    Gtk::TextBuffer::iterator iterAt(std::int64_t utf16Offset);
    const CodeEditorPalette& palette() const { return CodeEditorPalette::forAppearance(dark_); }

    std::shared_ptr<const CodeEditorText> text_ = std::make_shared<const CodeEditorText>();
    CodeEditorLineIndex lineIndex_;
    CodeEditorLanguage language_ = CodeEditorLanguage::plain;
    CodeEditorAnalysis analysis_;
    CodeEditorFoldState folds_;
    CodeEditorHiddenText hiddenText_;
    std::vector<bool> coloredTokens_;
    std::uint64_t analysisGeneration_ = 0;
    bool highlightScheduled_ = false;
    bool retryScheduled_ = false;  // waiting for the view to get a size
    bool dark_ = false;

    Gtk::ScrolledWindow scrollView_;
    CodeEditorTextView textView_;
    Glib::RefPtr<Gtk::TextBuffer> buffer_;
    std::array<Glib::RefPtr<Gtk::TextTag>, 8> kindTags_;
    Glib::RefPtr<Gtk::TextTag> foldedTag_;
    Glib::RefPtr<Gtk::CssProvider> css_;
    CodeEditorGutterView gutter_;
    std::unique_ptr<CodeEditorAnalyzer> analyzer_;
    // Deferred passes hold it weakly, so none runs after the editor is gone.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    std::vector<sigc::connection> connections_;
};

}  // namespace quenmar
