#include "web/gtk/BrowserErrorView.h"

namespace quenmar {
namespace {
int heightForWidth(const Gtk::Widget& widget, int width) {
    int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
    widget.measure(Gtk::Orientation::VERTICAL, std::max(width, 1), minimum, natural, minimumBaseline, naturalBaseline);
    return natural;
}

void setupLabel(Gtk::Label& label, const std::string& text) {
    label.set_text(text);  // plain text: the message carries page addresses
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label.set_justify(Gtk::Justification::CENTER);
    label.set_xalign(0.5);
    label.add_css_class("dim-label");
}
}  // namespace

BrowserErrorView::BrowserErrorView(const NavigationError& error, const std::optional<Url>& url, bool isWaitingForConnection, bool isCertificateError,
                                   std::vector<Action> actions)
    // A type of its own, so that GTK calls the layout overrides.
    : Glib::ObjectBase("QuenmarBrowserErrorView"),
      texts_(makeBrowserErrorTexts(error, url, isWaitingForConnection, isCertificateError)), actions_(std::move(actions)) {
    add_css_class("background");  // the window background colour, following light and dark
    set_name("browser-error-view");
    setupLabel(title_, texts_.title);
    title_.set_name("browser-error-title");
    setupLabel(message_, texts_.message);
    message_.set_name("browser-error-message");
    message_.set_selectable(true);
    auto messageAttributes = Pango::AttrList();
    auto messageSize = Pango::Attribute::create_attr_size(17 * PANGO_SCALE * 3 / 4);
    messageAttributes.insert(messageSize);
    message_.set_attributes(messageAttributes);
    setTitlePointSize(32);
    // GTK finalises a widget only once it has no children left: let go of them when it is destroyed.
    signal_destroy().connect([this] { unparentChildren(); });
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        auto button = std::make_unique<Gtk::Button>(actions_[i].title);
        button->set_name(actions_[i].identifier);
        if (actions_[i].isProminent) button->add_css_class("suggested-action");
        button->signal_clicked().connect([this, i] { performAction(static_cast<int>(i)); });
        button->set_parent(*this);
        buttons_.push_back(std::move(button));
    }
    // After the buttons, so that focus starts on the first action rather than selecting the message.
    title_.set_parent(*this);
    message_.set_parent(*this);
}

BrowserErrorView::~BrowserErrorView() { unparentChildren(); }

void BrowserErrorView::unparentChildren() {
    if (title_.get_parent()) title_.unparent();
    if (message_.get_parent()) message_.unparent();
    for (auto& button : buttons_) {
        if (button->get_parent()) button->unparent();
    }
}

void BrowserErrorView::performAction(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= actions_.size()) return;
    if (actions_[index].perform) actions_[index].perform();
}

void BrowserErrorView::setTitlePointSize(double points) {
    if (points == titlePointSize_) return;
    titlePointSize_ = points;
    auto attributes = Pango::AttrList();
    auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::BOLD);
    // The layout's sizes are points of a 72-dpi space; GTK's fonts use 96 dpi.
    auto size = Pango::Attribute::create_attr_size(static_cast<int>(points * PANGO_SCALE * 3 / 4));
    attributes.insert(weight);
    attributes.insert(size);
    title_.set_attributes(attributes);
}

Gtk::SizeRequestMode BrowserErrorView::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void BrowserErrorView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline, int& naturalBaseline) const {
    // It fills whatever page area it is given.
    minimum = 0;
    natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void BrowserErrorView::size_allocate_vfunc(int width, int height, int) {
    BrowserErrorLayoutInput input;
    input.width = width;
    input.height = height;
    input.titleHeight = [this](double textWidth, double points) {
        setTitlePointSize(points);
        return static_cast<double>(heightForWidth(title_, static_cast<int>(textWidth)));
    };
    input.messageHeight = [this](double textWidth) { return static_cast<double>(heightForWidth(message_, static_cast<int>(textWidth))); };
    for (const auto& button : buttons_) {
        int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
        button->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
        const int buttonWidth = natural;
        button->measure(Gtk::Orientation::VERTICAL, buttonWidth, minimum, natural, minimumBaseline, naturalBaseline);
        input.buttonSizes.push_back({static_cast<double>(buttonWidth), static_cast<double>(natural)});
    }
    const auto layout = layoutBrowserError(input);
    // The layout is y-up from the bottom edge; GTK allocates y-down from the top.
    auto place = [height](Gtk::Widget& widget, const Rect& frame) {
        Gtk::Allocation allocation(static_cast<int>(frame.x), static_cast<int>(height - frame.y - frame.height),
                                   std::max(0, static_cast<int>(frame.width)), std::max(0, static_cast<int>(frame.height)));
        widget.size_allocate(allocation, -1);
    };
    place(title_, layout.title);
    place(message_, layout.message);
    for (std::size_t i = 0; i < buttons_.size() && i < layout.buttons.size(); ++i) place(*buttons_[i], layout.buttons[i]);
}

}  // namespace quenmar
