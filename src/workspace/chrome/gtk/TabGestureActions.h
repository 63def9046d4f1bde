#pragma once
// Callbacks that run the window's own actions ("win.…") from the view that holds the tabs, so that the
// sidebar panel and the top strip need no knowledge of the window they sit in.
#include <gtkmm.h>

#include <functional>
#include <string>

namespace quenmar {

std::function<void()> windowAction(Gtk::Widget& from, const char* action);
std::function<void(const std::string&)> windowTabAction(Gtk::Widget& from, const char* action);
// Installs a ready update, when there is one.
void installReadyUpdate();

// The gestures every tab view offers alike: the toolbar's back, forward and downloads buttons, the
// update button and a tab's pin, volume, capture and picture-in-picture buttons.
template <class TabsView>
void connectCommonTabGestures(TabsView& view) {
    view.onGoBack = windowAction(view, "win.goBack");
    view.onGoForward = windowAction(view, "win.goForward");
    view.onShowDownloads = windowAction(view, "win.showDownloads");
    view.onInstallUpdate = installReadyUpdate;
    view.onTogglePin = windowTabAction(view, "win.togglePin");
    view.onShowVolume = windowTabAction(view, "win.toggleVolumeControl");
    view.onToggleCamera = windowTabAction(view, "win.toggleCameraTab");
    view.onToggleMicrophone = windowTabAction(view, "win.toggleMicrophoneTab");
    view.onTogglePictureInPicture = windowTabAction(view, "win.togglePictureInPictureTab");
}

}  // namespace quenmar
