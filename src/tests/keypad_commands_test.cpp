// The commands of the three second-generation keypad families against the emulated keypads:
// what each command sends and answers, empty and unplugged slots, log lines, failures part way.

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <functional>
#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "hidemu/hidemu.hpp"
#include "hidemu/keypads.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon_configurator/cmd21se.hpp"
#include "quillon_configurator/cmd3k.hpp"
#include "quillon_configurator/cmd4k.hpp"

namespace {

namespace c = quillon_configurator::commands;
namespace test = quillon_configurator::test;
using hidemu::KeypadFamily;
using hidemu::Message;
using PID = hidemu::packet_id::PacketID;

// One family: its commands as answers, by name, so that one table serves the three.
struct F4k {
    static std::string default_key() {
        return c::json_text(quillon_configurator::cmd4k::get_default_key_config_4k());
    }
    static std::string default_light() {
        return c::json_text(quillon_configurator::cmd4k::get_default_light_config_4k());
    }
    static constexpr KeypadFamily kFamily = KeypadFamily::FourKey;
    static constexpr const char* kTarget = "quillon_configurator::cmd4k";
    using Handle = quillon_configurator::state::DeviceHandle4k;
    using Cbor = quillon4k::cbor::Keyboard;
    using CborLight = quillon4k::cbor::Light;
    static constexpr std::uint8_t kBadLightMode = 12;
    static constexpr const char* kBadLightText =
        "config_data_check_failed, key: lighting_mode, data: 12";
    static std::vector<std::pair<std::string, std::function<c::Answer(Handle&)>>> commands() {
        using namespace quillon_configurator::cmd4k;
        return {
            {"get_device_info", [](Handle& h) { return c::answer(get_device_info_4k(h)); }},
            {"get_device_status", [](Handle& h) { return c::answer(get_device_status_4k(h)); }},
            {"get_key_config", [](Handle& h) { return c::answer(get_key_config_4k(h)); }},
            {"set_key_config",
             [](Handle& h) {
                 return c::answer(set_key_config_4k(h, get_default_key_config_4k()));
             }},
            {"save_key_config", [](Handle& h) { return c::answer(save_key_config_4k(h)); }},
            {"get_light_config", [](Handle& h) { return c::answer(get_light_config_4k(h)); }},
            {"set_light_config",
             [](Handle& h) {
                 return c::answer(set_light_config_4k(h, get_default_light_config_4k()));
             }},
            {"save_light_config", [](Handle& h) { return c::answer(save_light_config_4k(h)); }},
            {"clear_config", [](Handle& h) { return c::answer(clear_config_4k(h)); }},
            {"calibration_key", [](Handle& h) { return c::answer(calibration_key_4k(h)); }},
            {"reset_middle_point", [](Handle& h) { return c::answer(reset_middle_point_4k(h)); }},
            {"reset_device", [](Handle& h) { return c::answer(reset_device_4k(h)); }},
            {"erase_firmware", [](Handle& h) { return c::answer(erase_firmware_4k(h)); }},
            {"get_debug_value", [](Handle& h) { return c::answer(get_debug_value_4k(h)); }},
        };
    }
};

struct F3k {
    static std::string default_key() {
        return c::json_text(quillon_configurator::cmd3k::get_default_key_config_3k());
    }
    static std::string default_light() {
        return c::json_text(quillon_configurator::cmd3k::get_default_light_config_3k());
    }
    static constexpr KeypadFamily kFamily = KeypadFamily::SeV2;
    static constexpr const char* kTarget = "quillon_configurator::cmd3k";
    using Handle = quillon_configurator::state::DeviceHandle3k;
    using Cbor = quillon3k::cbor::Keyboard;
    using CborLight = quillon3k::cbor::Light;
    static constexpr std::uint8_t kBadLightMode = 4;
    static constexpr const char* kBadLightText =
        "config_data_check_failed, key: lighting_mode, data: 4";
    static std::vector<std::pair<std::string, std::function<c::Answer(Handle&)>>> commands() {
        using namespace quillon_configurator::cmd3k;
        return {
            {"get_device_info", [](Handle& h) { return c::answer(get_device_info_3k(h)); }},
            {"get_device_status", [](Handle& h) { return c::answer(get_device_status_3k(h)); }},
            {"get_key_config", [](Handle& h) { return c::answer(get_key_config_3k(h)); }},
            {"set_key_config",
             [](Handle& h) {
                 return c::answer(set_key_config_3k(h, get_default_key_config_3k()));
             }},
            {"save_key_config", [](Handle& h) { return c::answer(save_key_config_3k(h)); }},
            {"get_light_config", [](Handle& h) { return c::answer(get_light_config_3k(h)); }},
            {"set_light_config",
             [](Handle& h) {
                 return c::answer(set_light_config_3k(h, get_default_light_config_3k()));
             }},
            {"save_light_config", [](Handle& h) { return c::answer(save_light_config_3k(h)); }},
            {"clear_config", [](Handle& h) { return c::answer(clear_config_3k(h)); }},
            {"calibration_key", [](Handle& h) { return c::answer(calibration_key_3k(h)); }},
            {"reset_middle_point", [](Handle& h) { return c::answer(reset_middle_point_3k(h)); }},
            {"reset_device", [](Handle& h) { return c::answer(reset_device_3k(h)); }},
            {"erase_firmware", [](Handle& h) { return c::answer(erase_firmware_3k(h)); }},
            {"get_debug_value", [](Handle& h) { return c::answer(get_debug_value_3k(h)); }},
        };
    }
};

struct F21se {
    static std::string default_key() {
        return c::json_text(quillon_configurator::cmd21se::get_default_key_config_21se());
    }
    static std::string default_light() {
        return c::json_text(quillon_configurator::cmd21se::get_default_light_config_21se());
    }
    static constexpr KeypadFamily kFamily = KeypadFamily::SeV21;
    static constexpr const char* kTarget = "quillon_configurator::cmd21se";
    using Handle = quillon_configurator::state::DeviceHandleV21se;
    using Cbor = quillonv21se::cbor::Keyboard;
    using CborLight = quillonv21se::cbor::Light;
    static constexpr std::uint8_t kBadLightMode = 11;
    static constexpr const char* kBadLightText =
        "config_data_check_failed, key: lighting_mode, data: 11";
    static std::vector<std::pair<std::string, std::function<c::Answer(Handle&)>>> commands() {
        using namespace quillon_configurator::cmd21se;
        return {
            {"get_device_info", [](Handle& h) { return c::answer(get_device_info_21se(h)); }},
            {"get_device_status", [](Handle& h) { return c::answer(get_device_status_21se(h)); }},
            {"get_key_config", [](Handle& h) { return c::answer(get_key_config_21se(h)); }},
            {"set_key_config",
             [](Handle& h) {
                 return c::answer(set_key_config_21se(h, get_default_key_config_21se()));
             }},
            {"save_key_config", [](Handle& h) { return c::answer(save_key_config_21se(h)); }},
            {"get_light_config", [](Handle& h) { return c::answer(get_light_config_21se(h)); }},
            {"set_light_config",
             [](Handle& h) {
                 return c::answer(set_light_config_21se(h, get_default_light_config_21se()));
             }},
            {"save_light_config", [](Handle& h) { return c::answer(save_light_config_21se(h)); }},
            {"clear_config", [](Handle& h) { return c::answer(clear_config_21se(h)); }},
            {"calibration_key", [](Handle& h) { return c::answer(calibration_key_21se(h)); }},
            {"reset_middle_point", [](Handle& h) { return c::answer(reset_middle_point_21se(h)); }},
            {"reset_device", [](Handle& h) { return c::answer(reset_device_21se(h)); }},
            {"erase_firmware", [](Handle& h) { return c::answer(erase_firmware_21se(h)); }},
            {"get_debug_value", [](Handle& h) { return c::answer(get_debug_value_21se(h)); }},
        };
    }
};

template <class F>
class KeypadCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hidemu::reset();
        auto added = hidemu::add_keypad(F::kFamily, "/dev/hidraw1");
        device_ = added.device;
        keypad_ = added.keypad;
        keypad_->set_saved_key_config(quillon::codec::cbor::encode(typename F::Cbor{}));
        keypad_->set_saved_light_config(quillon::codec::cbor::encode(typename F::CborLight{}));
    }
    void TearDown() override { hidemu::reset(); }

    void connect() { test::put_driver(slot_, "/dev/hidraw1"); }
    c::Answer run(const std::string& name) {
        for (const auto& [n, fn] : F::commands()) {
            if (n == name) return fn(slot_);
        }
        ADD_FAILURE() << "no command " << name;
        return c::Answer{};
    }
    std::vector<std::uint8_t> request_ids() const {
        std::vector<std::uint8_t> ids;
        for (const auto& m : keypad_->requests())
            ids.push_back(m.id);
        return ids;
    }

    typename F::Handle slot_;
    hidemu::Device device_{nullptr};
    std::shared_ptr<hidemu::Keypad> keypad_;
};

using Families = ::testing::Types<F4k, F3k, F21se>;
TYPED_TEST_SUITE(KeypadCommandsTest, Families);

TYPED_TEST(KeypadCommandsTest, EmptySlotAnswersDisconnectedSendsAndLogsNothing) {
    test::LogCapture log;
    for (const auto& [name, fn] : TypeParam::commands()) {
        SCOPED_TRACE(name);
        const auto a = fn(this->slot_);
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error().dump(), R"({"type":"device_disconnected"})");
    }
    EXPECT_TRUE(this->device_.output_reports().empty());
    EXPECT_EQ(this->device_.open_handles(), 0u);
    EXPECT_TRUE(log.lines().empty());
}

TYPED_TEST(KeypadCommandsTest, EachCommandSendsItsRequestsAndAnswers) {
    this->connect();
    // The configuration reads answer what the device holds: its defaults here, the same
    // records the default commands answer.
    EXPECT_EQ(this->run("get_key_config"), TypeParam::default_key());
    EXPECT_EQ(this->run("get_light_config"), TypeParam::default_light());

    const std::string name(hidemu::keypad_name(TypeParam::kFamily));
    struct Case {
        std::string command;
        std::vector<std::uint8_t> requests;
        std::optional<std::string> answer;  // the JSON text, when the case pins it
    };
    const std::vector<Case> cases = {
        {"get_device_info",
         {PID::GetDeviceName, PID::GetFirmwareVersion},
         R"({"name":")" + name + R"(","version":"1.0.0"})"},
        {"get_device_status",
         {PID::GetStatus},
         R"({"key":true,"light":true,"hall":true,"enabled":true})"},
        {"get_key_config", {PID::GetKeyConfig}, {}},
        {"set_key_config", {PID::SetKeyConfig}, "null"},
        {"save_key_config", {PID::SaveKeyConfig}, "null"},
        {"get_light_config", {PID::GetLightConfig}, {}},
        {"set_light_config", {PID::SetLightConfig}, "null"},
        {"save_light_config", {PID::SaveLightConfig}, "null"},
        {"clear_config",
         {PID::ClearHallConfig, PID::ClearKeyConfig, PID::ClearLightConfig},
         "null"},
        {"calibration_key", {PID::CalibrationKey}, "null"},
        {"reset_middle_point", {PID::SetMiddlePoint}, "null"},
        {"reset_device", {PID::Reset}, "null"},
        {"erase_firmware", {PID::EraseFirmware}, "null"},
        {"get_debug_value", {PID::Debug}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.command);
        this->keypad_->clear_records();
        const auto a = this->run(k.command);
        ASSERT_TRUE(a.has_value()) << a.error().dump();
        if (k.answer) EXPECT_EQ(*a, *k.answer);
        EXPECT_EQ(this->request_ids(), k.requests);
    }
}

}  // namespace
