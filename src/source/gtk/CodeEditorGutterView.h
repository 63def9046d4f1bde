#pragma once
// The editor's gutter: right-aligned line numbers from our own line index and a fold chevron on each
// line that heads a fold region. Sits in the text view's left gutter, so it scrolls with the text.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "source/CodeEditorAnalysis.h"
#include "source/CodeEditorPalette.h"
#include "source/CodeEditorFolding.h"
#include "source/CodeEditorLineIndex.h"
#include "source/CodeEditorText.h"

namespace quenmar {

class CodeEditorGutterView : public Gtk::DrawingArea {
public:
    struct LineMark {
        std::int64_t number = 0;
        double y = 0;
        double height = 0;
        std::optional<CodeEditorFoldRegion> region;
        bool isFolded = false;
        bool operator==(const LineMark&) const = default;
    };

    // What the gutter reads of its editor; the editor owns all of it.
    struct Source {
        const std::shared_ptr<const CodeEditorText>* text = nullptr;
        CodeEditorLineIndex* lineIndex = nullptr;
        const CodeEditorAnalysis* analysis = nullptr;
        const std::set<std::int64_t>* foldedHeads = nullptr;
        const CodeEditorHiddenText* hiddenText = nullptr;
    };

    CodeEditorGutterView(Gtk::TextView& textView, Source source);

    void updateThickness();
    std::vector<LineMark> lineMarks() const;
    std::optional<CodeEditorFoldRegion> region(double y) const;
    void setColors(const CodeEditorPalette& colors);
    int thickness() const { return thickness_; }

    std::function<void(const CodeEditorFoldRegion&)> onToggleFold;

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
    Pango::FontDescription font() const;

    Gtk::TextView& textView_;
    Source source_;
    int thickness_ = 40;
    Gdk::RGBA textColor_, chevronColor_, foldedChevronColor_, backgroundColor_;
};

}  // namespace quenmar
