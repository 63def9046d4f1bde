#pragma once
// A bordered, scrolling entry for a web address that wraps between characters, grows with its text
// (22 to 200 pixels) and reports its wanted height, Return and every change through closures.
#include <gtkmm.h>

#include <functional>
#include <string>

namespace quenmar {

class URLEntryView : public Gtk::ScrolledWindow {
public:
    URLEntryView();

    // Replaces the whole text, then handles the change as if it had been typed.
    void setText(const std::string& text);
    std::string text() const;
    Gtk::TextView& textView() { return textView_; }

    // The distance from the entry's top to its first line's baseline, to line labels up with it.
    double firstBaselineOffsetFromTop() const;
    double fittingHeight() const;
    // The width to lay the text out at before the entry has been given its own.
    void setLayoutWidthHint(int width) { layoutWidthHint_ = width; }

    std::function<void(double)> onFittingHeightChange;
    std::function<void()> onReturn;
    std::function<void()> onTextChange;

    static constexpr double kMinHeight = 22;
    static constexpr double kMaxHeight = 200;
    static constexpr int kInset = 2;

private:
    void textDidChange();
    bool onKeyPressed(guint keyval, guint keycode, Gdk::ModifierType state);

    Gtk::TextView textView_;
    double lastFittingHeight_ = 0;
    int layoutWidthHint_ = 0;
};

}  // namespace quenmar
