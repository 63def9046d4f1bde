#pragma once
// The two small popover contents of one extension: its status (compatibility warnings and error) and its
// access (permissions, then website patterns). Built whole from plain values; each knows its size.
#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

namespace quenmar {

class ExtensionDetailView : public Gtk::Box {
public:
    int preferredWidth() const { return 360; }
    int preferredHeight() const { return preferredHeight_; }
    // The popover focuses the first paragraph, which selects it whole; nothing is selected until the user does.
    void clearSelection();

protected:
    ExtensionDetailView(const std::string& title, const std::string& name);
    // Adds a wrapping, selectable paragraph to the content.
    Gtk::Label& addParagraph(const std::string& text, const char* cssClass, const std::string& identifier);
    // Height: 68 + the name + the content, capped at 300 (the rest scrolls).
    void finish();

private:
    Gtk::Label title_;
    Gtk::Label name_;
    Gtk::ScrolledWindow scroll_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 12};
    std::vector<Gtk::Label*> paragraphs_;
    int preferredHeight_ = 0;
};

class ExtensionStatusView : public ExtensionDetailView {
public:
    // identifier: the extension's, or nothing ("details" then ends the labels' names).
    ExtensionStatusView(const std::optional<std::string>& extensionID, const std::string& name, const std::vector<std::string>& compatibilityWarnings,
                        const std::optional<std::string>& errorMessage);
};

class ExtensionAccessView : public ExtensionDetailView {
public:
    ExtensionAccessView(const std::string& name, const std::vector<std::string>& access);
};

}  // namespace quenmar
