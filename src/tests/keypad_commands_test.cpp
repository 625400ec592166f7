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
    // The JSON text of the family's default key record, which get_key_config answers once the
    // keypad holds a default-constructed CBOR record.
    static std::string default_key() {
        return quillon::codec::json::write(
            quillon_configurator::cmd4k::get_default_key_config_4k());
    }
    static std::string default_light() {
        return quillon::codec::json::write(
            quillon_configurator::cmd4k::get_default_light_config_4k());
    }
    // The emulated keypad family that SetUp adds for these commands.
    static constexpr KeypadFamily kFamily = KeypadFamily::FourKey;
    // The logger name expected between the pipes of each captured log line.
    static constexpr const char* kTarget = "quillon_configurator::cmd4k";
    using Handle = quillon_configurator::state::DeviceHandle4k;
    using Cbor = quillon4k::cbor::Keyboard;
    using CborLight = quillon4k::cbor::Light;
    // A lighting mode this family refuses on read, and the error text that refusal must carry; the
    // three families use 12, 4 and 11.
    static constexpr std::uint8_t kBadLightMode = 12;
    static constexpr const char* kBadLightText =
        "config_data_check_failed, key: lighting_mode, data: 12";
    // Wraps each command so its result becomes a c::Answer. The set commands send the family's
    // defaults. The tests walk this list in order and look commands up by name.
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
        return quillon::codec::json::write(
            quillon_configurator::cmd3k::get_default_key_config_3k());
    }
    static std::string default_light() {
        return quillon::codec::json::write(
            quillon_configurator::cmd3k::get_default_light_config_3k());
    }
    // The cmd3k commands drive the SE v2 keypad family in the emulator.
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
        return quillon::codec::json::write(
            quillon_configurator::cmd21se::get_default_key_config_21se());
    }
    static std::string default_light() {
        return quillon::codec::json::write(
            quillon_configurator::cmd21se::get_default_light_config_21se());
    }
    // The cmd21se commands drive the SE v2.1 family, which has a wider lighting-mode range than SE
    // v2.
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
    // Resets the emulator so no keypad from an earlier test remains, then adds one at
    // /dev/hidraw1. It seeds the saved key and light records with encoded default-constructed
    // CBOR; the reads answer these records and clear_config removes them.
    void SetUp() override {
        hidemu::reset();
        auto added = hidemu::add_keypad(F::kFamily, "/dev/hidraw1");
        device_ = added.device;
        keypad_ = added.keypad;
        keypad_->set_saved_key_config(quillon::codec::cbor::encode(typename F::Cbor{}));
        keypad_->set_saved_light_config(quillon::codec::cbor::encode(typename F::CborLight{}));
    }
    void TearDown() override { hidemu::reset(); }

    // Until this puts a driver for the path into slot_, the slot is empty and every command
    // answers device_disconnected.
    void connect() { test::put_driver(slot_, "/dev/hidraw1"); }
    // Rebuilds the command table on each call and runs the named entry on slot_.
    c::Answer run(const std::string& name) { return test::run_named(F::commands(), name, slot_); }
    // The packet ids the keypad received, in order, since its records were last cleared.
    std::vector<std::uint8_t> request_ids() const { return test::request_ids(*keypad_); }

    typename F::Handle slot_;
    hidemu::Device device_{nullptr};
    std::shared_ptr<hidemu::Keypad> keypad_;
};

using Families = ::testing::Types<F4k, F3k, F21se>;
// Each typed test below runs once per family, with TypeParam bound to F4k, F3k and F21se.
TYPED_TEST_SUITE(KeypadCommandsTest, Families);

// connect() is never called, so each command must fail before touching the device.
TYPED_TEST(KeypadCommandsTest, EmptySlotAnswersDisconnectedSendsAndLogsNothing) {
    test::LogCapture log;
    for (const auto& [name, fn] : TypeParam::commands()) {
        SCOPED_TRACE(name);
        const auto a = fn(this->slot_);
        ASSERT_FALSE(a.has_value());
        // The empty-slot error carries only a type, unlike the unplugged error, which also carries
        // data.
        EXPECT_EQ(a.error().dump(), R"({"type":"device_disconnected"})");
    }
    // Nothing was written, no handle was opened and no log line was written, for all fifteen
    // commands.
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

    // The device name the emulator reports for this family, expected inside the get_device_info
    // answer.
    const std::string name(hidemu::keypad_name(TypeParam::kFamily));
    struct Case {
        std::string command;
        // The packet ids the command must send, in the order sent.
        std::vector<std::uint8_t> requests;
        std::optional<std::string> answer;  // the JSON text, when the case pins it
    };
    // The configuration reads are pinned above and the live values have their own test, so those
    // cases check only the packets. Commands that answer no value give "null".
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
        // Clearing before each run keeps request_ids to the packets of this one command.
        this->keypad_->clear_records();
        const auto a = this->run(k.command);
        ASSERT_TRUE(a.has_value()) << a.error().dump();
        if (k.answer) {
            EXPECT_EQ(*a, *k.answer);
        }
        EXPECT_EQ(this->request_ids(), k.requests);
    }
}

TYPED_TEST(KeypadCommandsTest, UnpluggedDeviceAnswersTheTransportErrorAndStaysInTheSlot) {
    this->connect();
    // The driver was opened before the unplug, so the failure comes from the transport, not from
    // an empty slot.
    this->device_.unplug();
    for (const auto& [name, fn] : TypeParam::commands()) {
        SCOPED_TRACE(name);
        const auto a = fn(this->slot_);
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error().dump(), R"({"data":"device_disconnected","type":"quillon"})");
    }
    // The failed commands leave the driver in the slot instead of clearing it.
    EXPECT_TRUE(this->slot_.lock()->has_value());
}

TYPED_TEST(KeypadCommandsTest, InfoAndStatusLogTheirLinesAtInfo) {
    this->connect();
    test::LogCapture log;
    // The four flags map in order to key, light, hall and enabled, as the expected JSON shows.
    this->keypad_->set_status({true, false, true, false});
    ASSERT_TRUE(this->run("get_device_info").has_value());
    const auto status = this->run("get_device_status");
    EXPECT_EQ(status, R"({"key":true,"light":false,"hall":true,"enabled":false})");
    // Captured lines read level|target|message, with target being the family's command namespace.
    const std::string t = std::string("|") + TypeParam::kTarget + "|";
    const std::vector<std::string> want = {
        "info" + t + "设备名称：" + std::string(hidemu::keypad_name(TypeParam::kFamily)),
        "info" + t + "固件版本：1.0.0",
        "info" + t +
            "按键配置状态: true，灯光配置状态: false，按键校准状态: true，按键是否启用: false",
    };
    EXPECT_EQ(log.lines(), want);

    // A failed read logs nothing of its own and keeps the name read before.
    this->keypad_->answer_next(PID::GetFirmwareVersion, {Message{PID::Bad, {}}});
    // Swallows whatever the failing run writes to stderr, keeping it out of the test output.
    testing::internal::CaptureStderr();
    const auto a = this->run("get_device_info");
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().dump(), R"({"data":"unexcepted_response, packet_id: 2","type":"quillon"})");
    // The count stays at three, so the failing run added no log line of any kind.
    EXPECT_EQ(log.lines().size(), want.size());
}

TYPED_TEST(KeypadCommandsTest, ClearConfigStopsAtTheFirstFailure) {
    this->connect();
    struct Case {
        std::uint8_t refused;
        std::vector<std::uint8_t> sent;
    };
    // Each case refuses one of the three clear packets in turn; the expected list is every packet
    // up to and including the refused one.
    const std::vector<Case> cases = {
        {PID::ClearHallConfig, {PID::ClearHallConfig}},
        {PID::ClearKeyConfig, {PID::ClearHallConfig, PID::ClearKeyConfig}},
        {PID::ClearLightConfig, {PID::ClearHallConfig, PID::ClearKeyConfig, PID::ClearLightConfig}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.refused));
        // The records are seeded again each round, because the previous round may have cleared the
        // key record.
        this->keypad_->set_saved_key_config(
            quillon::codec::cbor::encode(typename TypeParam::Cbor{}));
        this->keypad_->set_saved_light_config(
            quillon::codec::cbor::encode(typename TypeParam::CborLight{}));
        this->keypad_->clear_records();
        this->keypad_->answer_next(k.refused, {Message{PID::Bad, {}}});
        testing::internal::CaptureStderr();
        const auto a = this->run("clear_config");
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error().dump(),
                  R"({"data":"unexcepted_response, packet_id: 2","type":"quillon"})");
        EXPECT_EQ(this->request_ids(), k.sent);
        // What came before the refusal took effect; what came after was not attempted.
        EXPECT_EQ(this->keypad_->saved_key_config().has_value(),
                  k.refused != PID::ClearLightConfig);
        // The light record always survives: its clear packet is either refused or never sent.
        EXPECT_TRUE(this->keypad_->saved_light_config().has_value());
    }
}

TYPED_TEST(KeypadCommandsTest, LightModeOutOfTheFamilysRangeFailsTheRead) {
    this->connect();
    typename TypeParam::CborLight light{};
    light.led_mode = TypeParam::kBadLightMode;
    this->keypad_->set_saved_light_config(quillon::codec::cbor::encode(light));
    const auto a = this->run("get_light_config");
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error()["type"], "quillon");
    // The read decodes the record and checks the mode against the family's range, failing with the
    // error that kBadLightText holds.
    EXPECT_EQ(a.error()["data"], TypeParam::kBadLightText);
    // The same number the next family up accepts: 4 on the SE v2.1 keypad.
    light.led_mode = 4;
    this->keypad_->set_saved_light_config(quillon::codec::cbor::encode(light));
    // Mode 4 is kBadLightMode only for SE v2, so the other two families read it back without
    // error.
    EXPECT_EQ(this->run("get_light_config").has_value(), TypeParam::kFamily != KeypadFamily::SeV2);
}

TYPED_TEST(KeypadCommandsTest, SetsCacheTheRecordBeforeSendingAndReadsAskTheDevice) {
    this->connect();
    // A refused send leaves the new record in the driver.
    this->keypad_->answer_next(PID::SetKeyConfig, {Message{PID::Bad, {}}});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(this->run("set_key_config").has_value());
    testing::internal::GetCapturedStderr();
    typename TypeParam::Cbor changed{};
    changed.jitters_elimination_time = 77;
    // The device's record changes behind the driver; the cache below still holds the default, so
    // it is not refreshed from the device on its own.
    this->keypad_->set_saved_key_config(quillon::codec::cbor::encode(changed));
    {
        // The slot lock is held only within these braces, ending before the next command runs on
        // the slot.
        auto driver = this->slot_.lock();
        ASSERT_TRUE((*driver)->key_cache.has_value());
        // The default key record equals a default-constructed CBOR record, so this checks that the
        // refused send was cached.
        EXPECT_EQ(*(*driver)->key_cache, typename TypeParam::Cbor{});
    }
    // A read after a set answers what the device reports, not what was sent.
    ASSERT_TRUE(this->run("set_key_config").has_value());
    // The successful set has overwritten the device's record, so it is changed again before the
    // read.
    this->keypad_->set_saved_key_config(quillon::codec::cbor::encode(changed));
    const auto a = this->run("get_key_config");
    ASSERT_TRUE(a.has_value());
    EXPECT_NE(a->find(R"("jitters_elimination_time":77)"), std::string::npos) << *a;
}

TYPED_TEST(KeypadCommandsTest, LiveValuesKeepTheirShapeAndRefuseUnknownStates) {
    this->connect();
    hidemu::LiveValues live;
    // The four values are adc, linear, press percentage and state, matching the JSON object
    // `first`.
    live.keys[0] = {1000, 2000, 40, 0};
    live.side_button = 2;
    live.normal_keys = {0, 1, 2};
    this->keypad_->set_live_values(live);
    const auto a = this->run("get_debug_value");
    ASSERT_TRUE(a.has_value());
    const auto v = nlohmann::json::parse(*a);
    const nlohmann::json first = {
        {"adc_value", 1000}, {"linear_value", 2000}, {"press_percentage", 40.0}, {"key_state", 0}};
    // The answer's shape depends on the family: 4k gives a bare array of four keys. SE v2 gives
    // "key" with three entries plus "btn" from side_button. SE v2.1 gives "keys" with three
    // entries plus "btns" from normal_keys.
    switch (TypeParam::kFamily) {
        case KeypadFamily::FourKey:
            ASSERT_TRUE(v.is_array());
            ASSERT_EQ(v.size(), 4u);
            EXPECT_EQ(v[0], first);
            break;
        case KeypadFamily::SeV2:
            EXPECT_EQ(v["key"].size(), 3u);
            EXPECT_EQ(v["key"][0], first);
            EXPECT_EQ(v["btn"], 2);
            break;
        case KeypadFamily::SeV21:
            EXPECT_EQ(v["keys"].size(), 3u);
            EXPECT_EQ(v["keys"][0], first);
            EXPECT_EQ(v["btns"], nlohmann::json::array({0, 1, 2}));
            break;
    }
    // A state out of range, on a hall key or on a button.
    live.keys[0].key_state = 3;
    this->keypad_->set_live_values(live);
    const auto bad = this->run("get_debug_value");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().dump(), R"({"data":"invalid_packet","type":"quillon"})");
    live.keys[0].key_state = 1;
    // Button states of 3 fail only SE v2 and SE v2.1: the 4k answer is a bare array of keys and
    // holds no button value.
    live.side_button = 3;
    live.normal_keys = {1, 3, 1};
    this->keypad_->set_live_values(live);
    EXPECT_EQ(this->run("get_debug_value").has_value(),
              TypeParam::kFamily == KeypadFamily::FourKey);
}

TEST(KeypadDefaultsTest, AnswerWithoutAnyDeviceAndDifferPerFamily) {
    // With the emulator reset there is no keypad at all, yet the defaults are still answered.
    hidemu::reset();
    namespace q = quillon_configurator;
    // The SE v2 default debounce time is 15, while the other two families default to 120.
    EXPECT_EQ(q::cmd3k::get_default_key_config_3k().jitters_elimination_time, 15);
    EXPECT_EQ(q::cmd4k::get_default_key_config_4k().jitters_elimination_time, 120);
    EXPECT_EQ(q::cmd21se::get_default_key_config_21se().jitters_elimination_time, 120);
}

}  // namespace
