/*
 * Unloads tabs and opens pinned sites, at once or on a schedule, and turns window actions into
 * these calls. A tab's schedule is stored on the tab itself, a pin's in the ticker; the ticker
 * calls back through its hooks when one is due. Whoever changes a schedule calls updateSchedules
 * afterwards so that the ticker takes notice. Requests for a time of day first go through
 * askForTimeOfDay, whose answer arrives later, so the callbacks hold ids and weak references
 * instead of pointers.
 */
#include "workspace/gtk/TabScheduler.h"

#include <webkit/webkit.h>

#include "base/BrowserSettings.h"
#include "foundation/Localization.h"
#include "foundation/Logger.h"
#include "web/WebTexts.h"
#include "workspace/gtk/WorkspacePageState.h"

namespace quenmar {

TabScheduler::TabScheduler(WorkspaceWindowContext& window, PinnedTabs& pins, const TimeOfDayPrompt& prompt)
    : window_(window), pins_(pins), prompt_(prompt) {}

// Made on first use, with the scheduler set by then. The hooks capture this directly, which holds
// because the ticker is owned here and goes away with this object.
ScheduleTicker& TabScheduler::ticker() {
    if (!ticker_) {
        ScheduleTicker::Hooks hooks;
        // A fresh copy is made on each call, so the ticker works on values and holds no pointers
        // to tabs that may close.
        hooks.tabs = [this] {
            std::vector<ScheduleTicker::Tab> result;
            for (const auto& t : window_.tabList().tabs())
                result.push_back({t->id, {t->unloadSchedule, t->unloadsWhenSoundEnds, t->mediaProgress}});
            return result;
        };
        hooks.unloadDue = [this](const std::string& id) {
            // Looked up by id because the tab may have closed since it was scheduled; then nothing
            // happens.
            if (auto* t = window_.tab(id)) unloadTab(*t);
        };
        hooks.openDue = [this](const std::string& pinID) { pins_.openPinnedSite(pinID); };
        hooks.refresh = [this] { window_.refreshPresentation(false); };
        ticker_ = std::make_unique<ScheduleTicker>(*scheduler_, std::move(hooks));
    }
    return *ticker_;
}

void TabScheduler::setScheduler(Scheduler& scheduler) {
    // A ticker stays bound to the scheduler it was made with, so it is dropped here and the next
    // call to ticker() makes one for the new scheduler.
    ticker_.reset();
    scheduler_ = &scheduler;
}

void TabScheduler::unloadTab(WorkspaceTab& tab) {
    // Both are cleared before the action is chosen, so a schedule that has come due is used up
    // even when there is nothing to unload.
    tab.unloadSchedule.reset();
    tab.unloadsWhenSoundEnds = false;
    // The address is copied now, because once the page is dropped the view shows a blank one.
    const auto url = tab.url();
    const bool closes = BrowserSettings::shared().closeTabAfterUnload();
    // The code after the switch reads url without checking it, so unloadAction must answer unload
    // only when told that there is an address.
    switch (unloadAction(closes, tab.isPinned(), tab.isUnloaded, url.has_value())) {
        case UnloadAction::close:
            window_.closeTab(tab.id, true);
            // Closing may destroy the tab, so the reference must not be used after it.
            return;
        case UnloadAction::none:
            return;
        case UnloadAction::unload:
            break;
    }
    // Title and icon are kept while the old page is still there, so the tab can go on showing them
    // without it. Private tabs are not given an icon from the cache.
    tab.restoredTitle = tab.title();
    if (!tab.favicon && !tab.isPrivate())
        if (auto parsed = Url::parse(*url))
            tab.favicon = cachedWorkspaceIcon(*parsed);
    tab.pendingURL = *url;
    window_.tabList().setUnloaded(tab, true);
    // A tab never shown has no page to drop.
    if (tab.hasWebView()) {
        tab.browser().recovery().reset();
        dropPage(tab);
    }
    window_.pageWasDropped(tab);
}

// The page is replaced by a blank one and not kept for going back, so its memory and scripts go.
void TabScheduler::dropPage(WorkspaceTab& tab) {
    auto* view = tab.webView().view();
    // Stops a load still under way, so that it does not compete with the blank page.
    webkit_web_view_stop_loading(view);
    auto* settings = webkit_web_view_get_settings(view);
    // If the cache is already off, perhaps because an earlier drop is still waiting for its blank
    // page, it is left alone and no second handler is connected.
    if (webkit_settings_get_enable_page_cache(settings)) {
        // With the page cache on, WebKit could keep the old page alive for going back, and its
        // memory would not be freed.
        webkit_settings_set_enable_page_cache(settings, FALSE);
        // Back to normal once the blank page has replaced the old one.
        auto* handler = new gulong(0);
        *handler = g_signal_connect_data(
            view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                // The signal also fires when a load starts, is redirected or finishes; only the
                // commit means that the old page has been replaced.
                if (event != WEBKIT_LOAD_COMMITTED) return;
                webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), TRUE);
                // The handler removes itself after one use. Disconnecting lets the destroy notify
                // delete the stored id, so data must not be read after this.
                g_signal_handler_disconnect(view, *static_cast<gulong*>(data));
            }),
            handler, [](gpointer data, GClosure*) { delete static_cast<gulong*>(data); }, GConnectFlags(0));
    }
    webkit_web_view_load_uri(view, "about:blank");
}

// The entry point for actions: it leaves app windows alone and brings the ticker up to date, which
// the overload taking a tab leaves to its caller.
void TabScheduler::unloadTab(const std::string& id) {
    if (window_.isAppWindow()) return;
    auto* t = window_.tab(id);
    if (!t) return;
    unloadTab(*t);
    updateSchedules();
}

void TabScheduler::updateSchedules() {
    // A closing window must not start a ticker or set new timers.
    if (window_.isClosing()) return;
    ticker().update();
}

void TabScheduler::scheduleUnload(const std::string& tabID, const SidebarScheduleRequest& request) {
    if (window_.isAppWindow()) return;
    auto* t = window_.tab(tabID);
    if (!t) return;
    // Every kind but a time of day can be settled now. The tab's fields are copied into a state,
    // changed there by applyUnloadRequest and written back.
    if (request.kind != SidebarScheduleRequest::Kind::atTime) {
        TabScheduleState state{t->unloadSchedule, t->unloadsWhenSoundEnds, t->mediaProgress};
        applyUnloadRequest(state, request, scheduler_->clock().now());
        t->unloadSchedule = state.unloadSchedule;
        t->unloadsWhenSoundEnds = state.unloadsWhenSoundEnds;
        updateSchedules();
        return;
    }
    const auto message = fillPlaceholders(QM_TR("Unload \"%s\" at", "Workspace interface"), {t->title()});
    auto weak = anchor_.ref();
    askForTimeOfDay(message, [weak, tabID](const SidebarSchedule& schedule) {
        auto* self = weak.get();
        if (!self) return;
        // The question may stay open for a long time, so the tab is looked up again and the answer
        // dropped if it has closed.
        auto* scheduled = self->window_.tab(tabID);
        if (!scheduled) return;
        scheduled->unloadSchedule = schedule;
        // A tab waits for one thing at a time: a clock time replaces waiting for the sound to end.
        scheduled->unloadsWhenSoundEnds = false;
        self->updateSchedules();
    });
}

void TabScheduler::scheduleOpen(const std::string& pinID, const SidebarScheduleRequest& request) {
    if (window_.isAppWindow()) return;
    const auto* pin = pins_.site(pinID);
    if (!pin) return;
    using Kind = SidebarScheduleRequest::Kind;
    if (request.kind == Kind::after) {
        // A pin has no sound or progress, so an empty state serves just to work out the time. The
        // dereference below relies on applyUnloadRequest filling in the schedule for this kind.
        TabScheduleState state;
        applyUnloadRequest(state, request, scheduler_->clock().now());
        ticker().pinOpenSchedules()[pinID] = *state.unloadSchedule;
        updateSchedules();
    } else if (request.kind == Kind::atTime) {
        const auto message = fillPlaceholders(QM_TR("Open \"%s\" at", "Workspace interface"), {pin->title});
        auto weak = anchor_.ref();
        // The pin pointer is used only for the message; the callback keeps the id, as the answer
        // comes later.
        askForTimeOfDay(message, [weak, pinID](const SidebarSchedule& schedule) {
            auto* self = weak.get();
            if (!self) return;
            self->ticker().pinOpenSchedules()[pinID] = schedule;
            self->updateSchedules();
        });
    } else {
        // An open never waits for the end of sound: that request cancels it too.
        ticker().pinOpenSchedules().erase(pinID);
        updateSchedules();
    }
}

// Returns before there is an answer. The completion runs only for a confirmed time that gives a
// date; after a cancel it is never called.
void TabScheduler::askForTimeOfDay(const std::string& message, std::function<void(const SidebarSchedule&)> completion) {
    auto weak = anchor_.ref();
    // Shared by the supplied prompt and the dialog, so both get the same check. The clock is read
    // when the answer arrives, not when the question was asked.
    auto answer = [weak, completion](int hour, int minute) {
        auto* self = weak.get();
        if (!self) return;
        if (auto schedule = timeOfDaySchedule(hour, minute, self->scheduler_->clock().now())) {
            completion(*schedule);
        } else {
            // No date for that time: nothing is scheduled, rather than firing at once.
            Logger::print("Unable to schedule at " + std::to_string(hour) + ":" + std::to_string(minute));
            self->window_.beep();
        }
    };
    // A prompt given to the constructor takes the place of the dialog altogether.
    if (prompt_) {
        prompt_(message, answer);
        return;
    }
    auto* parent = window_.hostWindow();
    // The dialog needs a parent; without a host window the request ends here and nothing is
    // scheduled.
    if (!parent) return;
    auto dialog = std::make_unique<Gtk::MessageDialog>(*parent, message, false, Gtk::MessageType::QUESTION,
                                                       Gtk::ButtonsType::NONE, true);
    dialog->set_secondary_text(QM_TR("Choose a time of day. If it has already passed today, tomorrow at that time is used.",
                                     "Workspace interface"));
    dialog->add_button(QM_TR("Schedule", "Workspace interface"), Gtk::ResponseType::OK);
    dialog->add_button(QM_TR("Cancel", "Workspace interface"), Gtk::ResponseType::CANCEL);
    dialog->set_default_response(Gtk::ResponseType::OK);
    // Suggests one hour from now: at 14:20 the fields start at 15 and 20, and at 23:40 they start
    // at 0 and 40.
    const auto [hour, minute] = hourAndMinute(scheduler_->clock().now() + std::chrono::hours(1));
    auto* picker = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    picker->set_halign(Gtk::Align::CENTER);
    // The ranges 0 to 23 and 0 to 59 keep every answer a valid clock time.
    auto* hours = Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(hour, 0, 23, 1, 1), 1, 0);
    auto* minutes = Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(minute, 0, 59, 1, 5), 1, 0);
    hours->set_name("time-of-day-hour");
    minutes->set_name("time-of-day-minute");
    // Each field wraps on its own: stepping up from 23 gives 0, and minutes passing 59 do not
    // carry into the hour.
    hours->set_wrap(true);
    minutes->set_wrap(true);
    picker->append(*hours);
    picker->append(*Gtk::make_managed<Gtk::Label>(":"));
    picker->append(*minutes);
    dialog->get_message_area()->append(*picker);
    // The plain pointers to the two fields are valid here because the dialog owns them and is the
    // one sending the signal.
    dialog->signal_response().connect([weak, answer, hours, minutes](int response) {
        const int hour = hours->get_value_as_int();
        const int minute = minutes->get_value_as_int();
        auto* self = weak.get();
        if (!self) return;
        // Hidden, not destroyed inside its own signal; the next question or the window replaces it.
        if (auto& open = self->timeOfDayDialog_) open->set_visible(false);
        // Cancel and closing the dialog both end here without an answer.
        if (response == static_cast<int>(Gtk::ResponseType::OK)) answer(hour, minute);
    });
    dialog->present();
    hours->grab_focus();
    // Storing the dialog keeps it alive after this method returns, and replaces one left from an
    // earlier question.
    timeOfDayDialog_ = std::move(dialog);
}

void TabScheduler::showUnloadedTab(const std::string& id) {
    auto* t = window_.tab(id);
    if (!t || !t->isUnloaded) return;
    // The selected tab may itself be unloaded. There is no selection to change then, so it is
    // shown directly.
    if (t != window_.selectedTab()) window_.selectTab(*t);
    else window_.showSelectedTab(*t);
}

void TabScheduler::audioStateDidChange(WorkspaceTab& tab, bool isPlaying) {
    // The reaction depends on the change from the old flag to the new one, so it is worked out
    // before the flag is overwritten.
    const auto reaction = audioReaction(tab.isPlayingAudio, isPlaying, tab.unloadsWhenSoundEnds);
    tab.isPlayingAudio = isPlaying;
    switch (reaction) {
        case AudioReaction::none:
            return;
        case AudioReaction::refresh:
            window_.refreshPresentation(true);
            return;
        case AudioReaction::unload:
            unloadTab(tab);
            updateSchedules();
            return;
    }
}

void TabScheduler::installActions(Gtk::ApplicationWindow& w) {
    auto weak = anchor_.ref();
    // Stands in for an empty id: the selected tab's id, or its pinned site's id for pin actions.
    // The result is itself empty when nothing is selected or the tab has no pin, and the action
    // then runs with an empty id.
    auto selectedID = [](TabScheduler& s, bool pin) -> std::string {
        auto* selected = s.window_.selectedTab();
        if (!selected) return {};
        return pin ? selected->pinnedSiteID.value_or("") : selected->id;
    };
    auto withID = [weak, selectedID](bool pin, std::function<void(TabScheduler&, const std::string&)> body) {
        return [weak, pin, selectedID, body](const Glib::VariantBase& value) {
            auto* self = weak.get();
            if (!self) return;
            // The cast throws on another type, so these handlers must be registered with the
            // matching parameter type, as done below.
            auto id = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get().raw();
            if (id.empty()) id = selectedID(*self, pin);
            body(*self, id);
        };
    };
    auto withIDAndNumber = [weak, selectedID](bool pin, std::function<void(TabScheduler&, const std::string&, int)> body) {
        return [weak, pin, selectedID, body](const Glib::VariantBase& value) {
            auto* self = weak.get();
            if (!self) return;
            auto pair = Glib::VariantBase::cast_dynamic<Glib::Variant<std::tuple<Glib::ustring, int>>>(value).get();
            auto id = std::get<0>(pair).raw();
            if (id.empty()) id = selectedID(*self, pin);
            body(*self, id, std::get<1>(pair));
        };
    };
    const auto text = Glib::VARIANT_TYPE_STRING;
    // A string and a 32-bit integer, matching the tuple that withIDAndNumber unpacks. The number
    // is a position for movePin and a menu tag for the two schedule actions.
    const auto textAndNumber = Glib::VariantType("(si)");
    // Named values for the pin argument, which decides whose id an empty one is replaced with.
    const bool tab = false, pin = true;
    w.add_action_with_parameter("togglePin", text, withID(tab, [](TabScheduler& s, const std::string& id) { s.pins_.togglePin(id); }));
    w.add_action_with_parameter("unpin", text, withID(pin, [](TabScheduler& s, const std::string& id) { s.pins_.unpin(id); }));
    w.add_action_with_parameter("deletePin", text, withID(pin, [](TabScheduler& s, const std::string& id) { s.pins_.deletePin(id); }));
    w.add_action_with_parameter("closeTabOrDeletePin", text,
                                withID(tab, [](TabScheduler& s, const std::string& id) { s.pins_.closeTabOrDeletePin(id); }));
    w.add_action_with_parameter("openPinnedSite", text,
                                withID(pin, [](TabScheduler& s, const std::string& id) { s.pins_.openPinnedSite(id); }));
    w.add_action_with_parameter("movePin", textAndNumber,
                                withIDAndNumber(pin, [](TabScheduler& s, const std::string& id, int index) { s.pins_.movePin(id, index); }));
    w.add_action_with_parameter("unloadTab", text, withID(tab, [](TabScheduler& s, const std::string& id) { s.unloadTab(id); }));
    w.add_action_with_parameter("showUnloadedTab", text,
                                withID(tab, [](TabScheduler& s, const std::string& id) { s.showUnloadedTab(id); }));
    // The tag of a schedule menu item: 0...6 the presets, -2 end of sound, -3 a time of day, -4 cancel.
    w.add_action_with_parameter("scheduleUnload", textAndNumber,
                                withIDAndNumber(tab, [](TabScheduler& s, const std::string& id, int tag) {
                                    // A tag that stands for no request is ignored.
                                    if (auto request = scheduleRequestForTag(tag)) s.scheduleUnload(id, *request);
                                }));
    w.add_action_with_parameter("scheduleOpen", textAndNumber,
                                withIDAndNumber(pin, [](TabScheduler& s, const std::string& id, int tag) {
                                    if (auto request = scheduleRequestForTag(tag)) s.scheduleOpen(id, *request);
                                }));
}

}  // namespace quenmar
