#pragma once
// Tests of items that resolve their addresses: shared settings in a temporary folder, and the resolver that
// reads them installed for the test's length.
#include <gtest/gtest.h>

#include <memory>

#include "base/BrowserSettings.h"
#include "base/JSONSettingsStorage.h"
#include "data/SettingsAddressResolver.h"
#include "support/TempDir.h"

namespace quenmar::test {

class ItemAddressFixture : public ::testing::Test {
protected:
    void SetUp() override {
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(dir.file("settings.json"))));
        installItemAddressResolver();
    }
    void TearDown() override {
        setItemAddressResolver(nullptr);
        BrowserSettings::setShared(nullptr);
    }
    TempDir dir;
};

}  // namespace quenmar::test
