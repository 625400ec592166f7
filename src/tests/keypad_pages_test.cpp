// The keypad pages of the real program, each over one emulated keypad: a value edited on the
// page, synced and saved, ends up in what the keypad keeps.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "quillon3k/cbor.hpp"
#include "quillon4k/cbor.hpp"
#include "quillonv21se/cbor.hpp"
#include "quillonv3/cbor.hpp"
#include "support/driven_app.hpp"

namespace {

using namespace quillon_configurator::testing;
using Blob = std::vector<std::uint8_t>;

struct Model {
    const char* name;       // of the test and of the picture
    const char* responder;  // emulated kind
    unsigned product_id;
    const char* device_name;
    const char* version;    // one the program accepts
    const char* first_key;  // the first hall key's cap
    // The first hall key's dead zone as stored (the V3 keypad stores percentages doubled).
    std::function<int(const Blob&)> dead_zone;
    int stored_dead_zone_of_4;
};

const Model kModels[] = {
    {"quillon4k", "keypad_4k", 0xFE07, "Quillon", "0.1.1", "0",
     [](const Blob& b) {
         return quillon4k::cbor::keyboard_from_cbor(b).value().key_configs[0].dead_zone;
     },
     4},
    {"quillon3k", "keypad_3k", 0xFE17, "Quillon SE v2", "0.1.1", "h0",
     [](const Blob& b) {
         return quillon3k::cbor::keyboard_from_cbor(b).value().key_configs[0].dead_zone;
     },
     4},
    {"quillonv21se", "keypad_21se", 0xFB03, "Quillon SE v2.1", "0.1.2", "h0",
     [](const Blob& b) {
         return quillonv21se::cbor::keyboard_from_cbor(b).value().key_configs[0].dead_zone;
     },
     4},
    {"quillonv3", "keypad_v3", 0xFB02, "QuillonV3", "0.1.3", "h0",
     [](const Blob& b) {
         return quillonv3::cbor::CborConvertor::from_cbor(b).value().key_configs[0].dead_zone;
     },
     8},
};

void PrintTo(const Model& m, std::ostream* os) {
    *os << m.name;
}

class KeypadPageTest : public DrivenApp, public ::testing::WithParamInterface<Model> {};

TEST_P(KeypadPageTest, EditSyncAndSaveReachTheKeypad) {
    const Model& m = GetParam();
    start(json::array({emulated_device(m.responder, m.product_id, m.device_name, m.version)}));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(flash()["key_config"], nullptr);

    // A keypad without a configuration gets the defaults written at connection.
    connect(0, m.version);
    ASSERT_FALSE(HasFatalFailure());
    const std::string first = std::string(".key[data-key-num=\"") + m.first_key + "\"]";
    page().click(page().wait_for(first));
    page().wait_for(".key.selected[data-key-num=\"" + std::string(m.first_key) + "\"]");
    ASSERT_TRUE(eventually([&] { return flash()["key_config"].is_string(); }));
    const Blob defaults = bytes(flash()["key_config"]);
    ASSERT_NE(m.dead_zone(defaults), m.stored_dead_zone_of_4);
    keep_picture("page-" + std::string(m.name));

    // Below the safety threshold: applied, not kept, until the user saves.
    set_field(".trigger-dead_zone", "4");
    click_button("Sync Config");
    wait_status("Configuration applied. Please verify and save.");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(bytes(flash()["key_config"]), defaults);
    click_button("Save Configuration");
    wait_status("Configuration synchronized successfully");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(eventually([&] { return bytes(flash()["key_config"]) != defaults; }));
    EXPECT_EQ(m.dead_zone(bytes(flash()["key_config"])), m.stored_dead_zone_of_4);
    EXPECT_EQ(session_->err().find("panicked"), std::string::npos) << session_->err();
}

INSTANTIATE_TEST_SUITE_P(Models, KeypadPageTest, ::testing::ValuesIn(kModels),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
