/*
 * Ties a window's default size to the stored frame: the constructor applies the saved size, and
 * later resizes or a hide lead to saveNow(), which merges the new size into stored_ and writes it.
 */
#include "base/gtk/FrameAutosave.h"

#include "base/WindowFrameAutosave.h"

namespace quenmar {

FrameAutosave::FrameAutosave(Gtk::Window& window, std::string name, BrowserSettingsStorage& defaults)
    : window_(window), name_(std::move(name)), defaults_(defaults), stored_(frame_autosave::stored(defaults_, name_)) {
    if (stored_) window_.set_default_size(static_cast<int>(stored_->width), static_cast<int>(stored_->height));
    // GTK keeps the default size in step with the user's resizes.
    const auto resized = [this] {
        pendingSave_.schedule(0.5, [this] { saveNow(); });
    };
    connections_.push_back(window_.property_default_width().signal_changed().connect(resized));
    connections_.push_back(window_.property_default_height().signal_changed().connect(resized));
    connections_.push_back(window_.signal_hide().connect([this] { saveNow(); }));
}

FrameAutosave::~FrameAutosave() {
    // The window may outlive this object, whose address the handlers captured.
    for (auto& connection : connections_) connection.disconnect();
}

void FrameAutosave::saveNow() {
    // Cancelled first, so that a save on hide is not followed by the delayed one.
    pendingSave_.cancel();
    // A maximised or full-screen size is not the window's own.
    if (window_.is_maximized() || window_.is_fullscreen()) return;
    int width = 0, height = 0;
    window_.get_default_size(width, height);
    // A default size that was never set is not positive; the window's current size then stands in.
    if (width <= 0 || height <= 0) {
        width = window_.get_width();
        height = window_.get_height();
    }
    if (width <= 0 || height <= 0) return;
    stored_ = frame_autosave::updated(stored_, width, height);
    frame_autosave::store(defaults_, name_, *stored_);
}

}  // namespace quenmar
