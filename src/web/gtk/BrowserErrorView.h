#pragma once
// The view laid over a page that failed to load: a title, a message and one large button per action.
// It decides nothing itself; it shows texts and runs its buttons' closures.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/BrowserErrorContent.h"

namespace quenmar {

class BrowserErrorView : public Gtk::Widget {
public:
    struct Action {
        std::string title;       // already localised
        std::string identifier;  // the button's widget name
        bool isProminent = false;
        std::function<void()> perform;
    };

    BrowserErrorView(const NavigationError& error, const std::optional<Url>& url, bool isWaitingForConnection, bool isCertificateError,
                     std::vector<Action> actions);
    ~BrowserErrorView() override;

    const BrowserErrorTexts& texts() const { return texts_; }
    // Runs the action at the index; nothing for an index out of range.
    void performAction(int index);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                      int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void setTitlePointSize(double points);
    void unparentChildren();

    BrowserErrorTexts texts_;
    Gtk::Label title_;
    Gtk::Label message_;
    std::vector<std::unique_ptr<Gtk::Button>> buttons_;
    std::vector<Action> actions_;
    double titlePointSize_ = 0;
};

}  // namespace quenmar
