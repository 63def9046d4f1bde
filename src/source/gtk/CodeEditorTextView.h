#pragma once
// The editor's text view: draws a pill naming the hidden line count after each folded head line and
// reports clicks on those pills.
#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "source/CodeEditorPalette.h"

namespace quenmar {

class CodeEditorTextView : public Gtk::TextView {
public:
    struct Placeholder {
        std::int64_t key = 0;              // the fold's body location (UTF-16)
        int headBreakCharacter = 0;        // character offset of the line break that ends the head line
        std::int64_t hiddenLines = 0;
    };

    CodeEditorTextView();

    void setPlaceholders(std::vector<Placeholder> placeholders);
    void setPlaceholderColors(const CodeEditorColor& text, const CodeEditorColor& background);
    // Body location of the pill drawn at a point in widget coordinates.
    std::optional<std::int64_t> placeholderKey(double x, double y) const;
    const std::map<std::int64_t, Gdk::Rectangle>& placeholderRects() const { return placeholderRects_; }

    std::function<bool(std::int64_t key)> onPlaceholderClick;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::vector<Placeholder> placeholders_;
    std::map<std::int64_t, Gdk::Rectangle> placeholderRects_;
    Gdk::RGBA placeholderColor_;
    Gdk::RGBA placeholderBackground_;
};

Gdk::RGBA toRGBA(const CodeEditorColor& color);

}  // namespace quenmar
