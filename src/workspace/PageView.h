#pragma once
// What the window controller asks of a tab's page web view, so that its rules run without a toolkit.
#include <optional>
#include <string>

#include "workspace/WorkspacePresentation.h"

namespace quenmar {

class PageView {
public:
    virtual ~PageView() = default;
    virtual std::optional<std::string> url() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    // Persistent pages share the standard data store; each private store is its own object.
    virtual bool isPersistent() const = 0;
    virtual const void* dataStore() const = 0;
    virtual WorkspaceCaptureState cameraCapture() const = 0;
    virtual WorkspaceCaptureState microphoneCapture() const = 0;
};

}  // namespace quenmar
