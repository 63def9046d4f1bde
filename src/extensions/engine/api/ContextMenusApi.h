#pragma once
// chrome.contextMenus (and the "menus" name some extensions use): each extension's items, kept in order
// with their parents; a removed item takes its descendants with it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extensions/engine/ExtensionApi.h"

namespace quenmar {

struct ContextMenuTarget;

// The items of every extension, by record id. Ids are strings; generated ones are numbers in the API.
class ExtensionContextMenuItems {
public:
    struct Item {
        nlohmann::json id;  // as the extension knows it: a string, or a generated number
        nlohmann::json properties;
    };

    // `proposedId`: the number the calling page already returned for an item without an id of its own.
    Result<nlohmann::json> create(const std::string& recordId, const nlohmann::json& properties,
                                  const nlohmann::json& proposedId = nlohmann::json());
    Status update(const std::string& recordId, const nlohmann::json& id, const nlohmann::json& properties);
    Status remove(const std::string& recordId, const nlohmann::json& id);
    void removeAll(const std::string& recordId);
    const std::vector<Item>& items(const std::string& recordId) const;
    // The extensions that have items.
    std::vector<std::string> recordIds() const;
    // The user chose the item: a checkbox flips, a radio item becomes the one checked in its run.
    // The onClicked info; a failure for an item that is gone.
    Result<nlohmann::json> choose(const std::string& recordId, const nlohmann::json& id, const ContextMenuTarget& target);

private:
    struct Menu {
        std::vector<Item> items;
        long long nextGeneratedId = 1;
    };
    static std::string keyOf(const nlohmann::json& id);
    static Status checkProperties(const nlohmann::json& properties);
    std::vector<Item>::iterator find(Menu& menu, const nlohmann::json& id);
    std::map<std::string, Menu> menus_;
};

class ContextMenusApi final : public ExtensionApi {
public:
    ContextMenusApi(std::string apiNamespace, std::shared_ptr<ExtensionContextMenuItems> items)
        : namespace_(std::move(apiNamespace)), items_(std::move(items)) {}

    std::string apiNamespace() const override { return namespace_; }
    std::vector<std::string> methods() const override { return {"create", "update", "remove", "removeAll", "refresh"}; }
    std::vector<std::string> events() const override { return {"onClicked", "onShown", "onHidden"}; }
    bool isAvailable(const ExtensionApiContext& context) const override;
    nlohmann::json bootstrap(const ExtensionApiContext&) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    void extensionUnloaded(const std::string& recordId) override { items_->removeAll(recordId); }
    ExtensionContextMenuItems& items() { return *items_; }

private:
    std::string namespace_;
    std::shared_ptr<ExtensionContextMenuItems> items_;
};

}  // namespace quenmar
