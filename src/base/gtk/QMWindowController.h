#pragma once
// The base of the program's window controllers: the window is made once, on first demand, by the
// subclass; a set-up hook follows; an appearance hook runs at load and whenever light/dark changes.
// The process-wide list of open controllers keeps them alive while their windows are open.
#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quenmar {

class QMWindowController : public std::enable_shared_from_this<QMWindowController> {
public:
    virtual ~QMWindowController();
    QMWindowController(const QMWindowController&) = delete;
    QMWindowController& operator=(const QMWindowController&) = delete;

    // Makes the window on first use; nothing while the window is being made.
    Gtk::Window* window();
    bool isWindowLoaded() const { return commonInited_; }
    void loadWindow();

    // Shows the window in front.
    virtual void showWindow();
    // When the window last became the active one (monotonic microseconds); 0 while it never has been.
    std::int64_t lastActivatedAt() const { return lastActivatedAt_; }
    // Leaves the open list and closes the window.
    virtual void close();

    // Registration keeps a controller in the list once, at the end.
    static std::vector<std::shared_ptr<QMWindowController>>& openWindowControllers();
    void registerAsOpen();
    void removeFromOpenWindowControllers();
    // The first open controller of the given type, if any.
    template <typename Controller>
    static std::shared_ptr<Controller> firstOpen();

protected:
    QMWindowController() = default;

    virtual std::unique_ptr<Gtk::Window> makeWindow() = 0;
    // Subclasses build their content here and call the base.
    virtual void setupWindow();
    virtual void appearanceDidChange() {}
    // Every window may close; the controller leaves the open list first.
    virtual bool windowShouldClose();

private:
    std::unique_ptr<Gtk::Window> window_;
    bool commonInited_ = false;
    bool isCreatingWindow_ = false;
    std::int64_t lastActivatedAt_ = 0;
    std::vector<sigc::connection> connections_;
};

template <typename Controller>
std::shared_ptr<Controller> QMWindowController::firstOpen() {
    for (const auto& controller : openWindowControllers()) {
        if (auto typed = std::dynamic_pointer_cast<Controller>(controller)) return typed;
    }
    return nullptr;
}

}  // namespace quenmar
