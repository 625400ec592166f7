// The commands of the Tarn60 keyboard and the V3 keypad against their emulated devices: what
// each command sends and answers, list lengths per family, calibration payloads, the V3
// configuration cache, and the empty slot.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "hidemu/hidemu.hpp"
#include "hidemu/keyboards.hpp"
#include "hidemu/keypads.hpp"
#include "larkspire/cbor.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon_configurator/cmdkbd.hpp"
#include "quillon_configurator/cmdv3.hpp"
#include "quillonv3/cbor.hpp"

namespace {

namespace c = quillon_configurator::commands;
namespace test = quillon_configurator::test;
namespace kbd = quillon_configurator::cmdkbd;
namespace v3 = quillon_configurator::cmdv3;
using hidemu::KeyboardFamily;
using hidemu::Message;
using PID = hidemu::packet_id::PacketID;

// A command table for one family: each entry pairs a command name with a callable that runs it on
// that family's handle and returns its answer. run_named picks an entry by name, and the
// empty-slot test walks every entry in order.
template <class Handle>
using Commands = std::vector<std::pair<std::string, std::function<c::Answer(Handle&)>>>;

// Traits of the Tarn60 family for the typed tests: the emulated family, the handle type, the
// stored and JSON defaults, the expected list sizes and request counts, and the command table.
struct Kb {
    static constexpr KeyboardFamily kFamily = KeyboardFamily::Tarn60;
    using Handle = quillon_configurator::state::DeviceHandleTarn60;
    // CBOR of a value-initialised Device. SetUp stores it as the keyboard's saved configuration,
    // and the round trip expects the applied and saved blobs to equal it.
    static std::vector<std::uint8_t> default_blob() {
        return larkspire::cbor::to_cbor(larkspire::cbor::Device{});
    }
    // JSON text of the default key configuration. get_key_config must answer exactly this while
    // the device holds default_blob.
    static std::string default_config() {
        return quillon::codec::json::write(kbd::get_default_key_config_kb());
    }
    // Lengths: live values, key states, raw values, calibration states, hall records.
    static constexpr std::array<std::size_t, 5> kLengths = {64, 64, 64, 64, 64};
    // Requests of the list reads: key states, raw values, calibration states, hall records.
    static constexpr std::array<std::size_t, 4> kParts = {2, 3, 2, 8};
    static constexpr std::uint8_t kPart = 1;  // the part get_debug_value_part asks for
    // Built anew on each call. Every command that takes an argument gets a fixed one, so the
    // recorded requests are predictable.
    static Commands<Handle> commands() {
        return {
            {"get_device_info", [](Handle& h) { return c::answer(kbd::get_device_info_kb(h)); }},
            {"get_device_status",
             [](Handle& h) { return c::answer(kbd::get_device_status_kb(h)); }},
            {"get_key_config", [](Handle& h) { return c::answer(kbd::get_key_config_kb(h)); }},
            {"set_key_config",
             [](Handle& h) {
                 // Sends the default configuration, so the round trip can compare what the
                 // keyboard applied with default_blob.
                 return c::answer(kbd::set_key_config_kb(h, kbd::get_default_key_config_kb()));
             }},
            {"save_key_config", [](Handle& h) { return c::answer(kbd::save_key_config_kb(h)); }},
            {"clear_config", [](Handle& h) { return c::answer(kbd::clear_config_kb(h)); }},
            {"calibration_key",
             [](Handle& h) {
                 // Indices with a repeat. The order test checks that they reach the request data
                 // unchanged and that the duplicate 3 is kept.
                 return c::answer(kbd::calibration_key_kb(h, {3, 1, 3}));
             }},
            {"reset_device", [](Handle& h) { return c::answer(kbd::reset_device_kb(h)); }},
            {"erase_firmware", [](Handle& h) { return c::answer(kbd::erase_firmware_kb(h)); }},
            {"get_debug_value", [](Handle& h) { return c::answer(kbd::get_debug_value_kb(h)); }},
            {"get_debug_value_part",
             [](Handle& h) { return c::answer(kbd::get_debug_value_part_kb(h, kPart)); }},
            {"get_keystates", [](Handle& h) { return c::answer(kbd::get_keystates_kb(h)); }},
            {"get_keyvalues", [](Handle& h) { return c::answer(kbd::get_keyvalues_kb(h)); }},
            {"get_key_calibrate_status",
             [](Handle& h) { return c::answer(kbd::get_key_calibrate_status_kb(h)); }},
            {"get_hall_config", [](Handle& h) { return c::answer(kbd::get_hall_config_kb(h)); }},
        };
    }
};

// The same traits for the V3 keypad, which reports shorter lists.
struct V3 {
    static constexpr KeyboardFamily kFamily = KeyboardFamily::V3;
    using Handle = quillon_configurator::state::DeviceHandleV3;
    static std::vector<std::uint8_t> default_blob() {
        return quillonv3::cbor::CborConvertor::to_cbor(quillonv3::cbor::Device{});
    }
    static std::string default_config() {
        return quillon::codec::json::write(v3::get_default_key_config_v3());
    }
    // Same order as Kb's lengths: 8 live values and 8 key states, then 7 raw values, calibration
    // states and hall records.
    static constexpr std::array<std::size_t, 5> kLengths = {8, 8, 7, 7, 7};
    // Each of the V3 list reads takes a single request.
    static constexpr std::array<std::size_t, 4> kParts = {1, 1, 1, 1};
    // Part 0 is the only part the V3 tests ask for. CalibrationTakesOptionalBytes checks that it
    // equals the whole live list.
    static constexpr std::uint8_t kPart = 0;
    static Commands<Handle> commands() {
        return {
            {"get_device_info", [](Handle& h) { return c::answer(v3::get_device_info_v3(h)); }},
            {"get_device_status", [](Handle& h) { return c::answer(v3::get_device_status_v3(h)); }},
            {"get_key_config", [](Handle& h) { return c::answer(v3::get_key_config_v3(h)); }},
            {"set_key_config",
             [](Handle& h) {
                 return c::answer(v3::set_key_config_v3(h, v3::get_default_key_config_v3()));
             }},
            {"save_key_config", [](Handle& h) { return c::answer(v3::save_key_config_v3(h)); }},
            {"clear_config", [](Handle& h) { return c::answer(v3::clear_config_v3(h)); }},
            {"calibration_key",
             [](Handle& h) {
                 // The V3 calibration takes an optional byte vector, so the indices are passed as
                 // an explicit vector. std::nullopt is also accepted and sends empty data.
                 return c::answer(v3::calibration_key_v3(h, std::vector<std::uint8_t>{3, 1, 3}));
             }},
            {"reset_device", [](Handle& h) { return c::answer(v3::reset_device_v3(h)); }},
            {"erase_firmware", [](Handle& h) { return c::answer(v3::erase_firmware_v3(h)); }},
            {"get_debug_value", [](Handle& h) { return c::answer(v3::get_debug_value_v3(h)); }},
            {"get_debug_value_part",
             [](Handle& h) { return c::answer(v3::get_debug_value_part_v3(h, kPart)); }},
            {"get_keystates", [](Handle& h) { return c::answer(v3::get_keystates_v3(h)); }},
            {"get_keyvalues", [](Handle& h) { return c::answer(v3::get_keyvalues_v3(h)); }},
            {"get_key_calibrate_status",
             [](Handle& h) { return c::answer(v3::get_key_calibrate_status_v3(h)); }},
            {"get_hall_config", [](Handle& h) { return c::answer(v3::get_hall_config_v3(h)); }},
        };
    }
};

// Each test gets a fresh emulator with one keyboard of the family at /dev/hidraw1, its saved
// configuration preset to the default blob. slot_ stays empty until connect() puts a driver in it.
template <class F>
class LarkspireCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears devices and records left by earlier tests, so the keyboard added next is the only
        // one.
        hidemu::reset();
        auto added = hidemu::add_keyboard(F::kFamily, "/dev/hidraw1");
        device_ = added.device;
        keyboard_ = added.keyboard;
        // Preloading the saved configuration lets get_key_config read the default. It also gives
        // the refused-clear check something that must survive.
        keyboard_->set_saved_key_config(F::default_blob());
    }
    void TearDown() override { hidemu::reset(); }

    // Needed before any command that reaches the device. Without it, every command answers
    // device_disconnected, as the first test shows.
    void connect() { test::put_driver(slot_, "/dev/hidraw1"); }
    c::Answer run(const std::string& name) { return test::run_named(F::commands(), name, slot_); }
    std::vector<Message> requests() const { return keyboard_->requests(); }
    // The packet ids of the requests the keyboard recorded, in the order they arrived. They are
    // compared against PID lists.
    std::vector<std::uint8_t> request_ids() const { return test::request_ids(*keyboard_); }

    // Default-constructed, so it holds no driver until connect().
    typename F::Handle slot_;
    // Starts null and is replaced in SetUp by the added device, whose output reports the
    // empty-slot test inspects.
    hidemu::Device device_{nullptr};
    std::shared_ptr<hidemu::Keyboard> keyboard_;
};

using Families = ::testing::Types<Kb, V3>;
TYPED_TEST_SUITE(LarkspireCommandsTest, Families);

// No connect() here. Every command must fail with the bare device_disconnected error and write no
// output report.
TYPED_TEST(LarkspireCommandsTest, EmptySlotAnswersDisconnectedAndSendsNothing) {
    for (const auto& [name, fn] : TypeParam::commands()) {
        SCOPED_TRACE(name);
        const auto a = fn(this->slot_);
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error().dump(), R"({"type":"device_disconnected"})");
    }
    EXPECT_TRUE(this->device_.output_reports().empty());
}

TYPED_TEST(LarkspireCommandsTest, ListsHaveTheFamilysLengths) {
    this->connect();
    const std::array<std::string, 5> lists = {"get_debug_value", "get_keystates", "get_keyvalues",
                                              "get_key_calibrate_status", "get_hall_config"};
    // lists[i] pairs with kLengths[i]. kParts has no entry for get_debug_value, so each later list
    // uses kParts[i - 1]. For example, Kb's get_keyvalues (i = 2) must answer 64 entries over
    // kParts[1] = 3 requests.
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(lists[i]);
        // Clearing before each read makes the request count cover only this command.
        this->keyboard_->clear_records();
        const auto a = this->run(lists[i]);
        ASSERT_TRUE(a.has_value()) << a.error().dump();
        const auto v = nlohmann::json::parse(*a);
        ASSERT_TRUE(v.is_array());
        EXPECT_EQ(v.size(), TypeParam::kLengths[i]);
        if (i > 0) {
            EXPECT_EQ(this->requests().size(), TypeParam::kParts[i - 1]);
        }
    }
    // A hall record and a live record as the interface reads them.
    this->keyboard_->set_hall(2, {100, 3000, 1500});
    const auto hall = nlohmann::json::parse(*this->run("get_hall_config"));
    EXPECT_EQ(hall[2],
              nlohmann::json::parse(R"({"adc_min":100,"adc_max":3000,"hall_middle":1500})"));
    // Index kPart * 8 + 1 is the second entry of the part asked for. Kb writes entry 9 and V3
    // entry 1, and both read it back as part[1]. Its first value surfaces as adc_value, and
    // key_state reads 0.
    this->keyboard_->set_live(TypeParam::kPart * 8 + 1, {1000, 2000, 81, 0});
    const auto part = nlohmann::json::parse(*this->run("get_debug_value_part"));
    ASSERT_EQ(part.size(), 8u);
    EXPECT_EQ(part[1]["adc_value"], 1000);
    EXPECT_EQ(part[1]["key_state"], 0);
    // The part request carries just the part number as a single byte.
    EXPECT_EQ(this->requests().back().data, std::vector<std::uint8_t>{TypeParam::kPart});
}

TYPED_TEST(LarkspireCommandsTest, CommandsSendTheirRequestsInOrder) {
    this->connect();
    struct Case {
        std::string command;
        std::vector<std::uint8_t> requests;
    };
    // The expected request ids of each command, in the order sent. clear_config sends
    // ClearHallConfig before ClearKeyConfig, and the refusal check below depends on that order.
    const std::vector<Case> cases = {
        {"get_device_info", {PID::GetDeviceName, PID::GetFirmwareVersion}},
        {"get_device_status", {PID::GetStatus}},
        {"save_key_config", {PID::SaveKeyConfig}},
        {"clear_config", {PID::ClearHallConfig, PID::ClearKeyConfig}},
        {"calibration_key", {PID::CalibrationKey}},
        {"reset_device", {PID::Reset}},
        {"erase_firmware", {PID::EraseFirmware}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.command);
        this->keyboard_->clear_records();
        const auto a = this->run(k.command);
        ASSERT_TRUE(a.has_value()) << a.error().dump();
        // Every command in the cases except the two info reads answers JSON null on success.
        if (k.command != "get_device_info" && k.command != "get_device_status") {
            EXPECT_EQ(*a, "null");
        }
        EXPECT_EQ(this->request_ids(), k.requests);
    }
    // The status has no light configuration on these families.
    EXPECT_EQ(nlohmann::json::parse(*this->run("get_device_status"))["light"], nullptr);
    // The calibration carries the indices as given, one byte each.
    this->keyboard_->clear_records();
    ASSERT_TRUE(this->run("calibration_key").has_value());
    EXPECT_EQ(this->requests().at(0).data, (std::vector<std::uint8_t>{3, 1, 3}));

    // A refused hall clear leaves the key configuration alone.
    this->keyboard_->set_saved_key_config(TypeParam::default_blob());
    this->keyboard_->clear_records();
    // Only the next ClearHallConfig gets a Bad reply. The stderr the refusal produces is captured
    // and discarded.
    this->keyboard_->answer_next(PID::ClearHallConfig, {Message{PID::Bad, {}}});
    testing::internal::CaptureStderr();
    const auto refused = this->run("clear_config");
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error()["type"], "quillon");
    // The hall refusal stops clear_config before ClearKeyConfig is sent, so the saved key
    // configuration is still present.
    EXPECT_EQ(this->request_ids(), std::vector<std::uint8_t>{PID::ClearHallConfig});
    EXPECT_TRUE(this->keyboard_->saved_key_config().has_value());
}

// The default goes read, set, save. Each write is checked against what the keyboard applied or
// kept.
TYPED_TEST(LarkspireCommandsTest, KeyConfigurationRoundTrip) {
    this->connect();
    // The device holds the default: the read answers the default command's record.
    EXPECT_EQ(this->run("get_key_config"), TypeParam::default_config());
    ASSERT_EQ(this->run("set_key_config"), "null");
    EXPECT_EQ(this->keyboard_->applied_key_config(), TypeParam::default_blob());
    ASSERT_EQ(this->run("save_key_config"), "null");
    EXPECT_EQ(this->keyboard_->saved_key_config(), TypeParam::default_blob());
    // Unplugged: the transport's error, and the driver stays.
    this->device_.unplug();
    EXPECT_EQ(this->run("get_key_config").error().dump(),
              R"({"data":"device_disconnected","type":"quillon"})");
    EXPECT_TRUE(this->slot_.lock()->has_value());
}

// The V3 calibration takes optional indices. nullopt sends a request with no data, and a vector is
// sent byte for byte.
TEST(V3CommandsTest, CalibrationTakesOptionalBytes) {
    hidemu::reset();
    auto added = hidemu::add_keyboard(KeyboardFamily::V3, "/dev/hidraw1");
    quillon_configurator::state::DeviceHandleV3 slot;
    test::put_driver(slot, "/dev/hidraw1");
    ASSERT_TRUE(v3::calibration_key_v3(slot, std::nullopt).has_value());
    ASSERT_TRUE(v3::calibration_key_v3(slot, std::vector<std::uint8_t>{1, 2}).has_value());
    const auto requests = added.keyboard->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].data.empty());
    EXPECT_EQ(requests[1].data, (std::vector<std::uint8_t>{1, 2}));
    // Part 0 is the whole of the V3 keypad's live values.
    EXPECT_EQ(c::answer(v3::get_debug_value_v3(slot)),
              c::answer(v3::get_debug_value_part_v3(slot, 0)));
    hidemu::reset();
}

// set_key_config stores the configuration in the driver's cache before the device answers.
// get_key_config caches the record it read even when the range check then fails.
TEST(V3CommandsTest, TheCacheKeepsWhatWasSetAndTheReadIsRangeTested) {
    hidemu::reset();
    auto added = hidemu::add_keyboard(KeyboardFamily::V3, "/dev/hidraw1");
    quillon_configurator::state::DeviceHandleV3 slot;
    test::put_driver(slot, "/dev/hidraw1");

    auto config = v3::get_default_key_config_v3();
    config.jitters_elimination_time = 20;
    // Only the next SetKeyConfig is refused, so set_key_config fails.
    added.keyboard->answer_next(PID::SetKeyConfig, {Message{PID::Bad, {}}});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(v3::set_key_config_v3(slot, config).has_value());
    testing::internal::GetCapturedStderr();
    {
        // The block limits the slot's guard to these checks, before the next command uses the
        // slot.
        auto driver = slot.lock();
        ASSERT_TRUE((*driver)->key_cache.has_value());
        // The 20 given is held in the cache as 160, and it is kept though the device refused the
        // set.
        EXPECT_EQ((*driver)->key_cache->jitters_elimination_time, 160) << "kept though refused";
    }

    quillonv3::cbor::Device stored{};
    // led_mode 11 fails the read's range check, which answers config_data_check_failed, yet the
    // cache takes the 11.
    stored.led_mode = 11;
    added.keyboard->set_saved_key_config(quillonv3::cbor::CborConvertor::to_cbor(stored));
    const auto a = c::answer(v3::get_key_config_v3(slot));
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error()["type"], "quillon");
    EXPECT_NE(a.error()["data"].get<std::string>().find("config_data_check_failed"),
              std::string::npos);
    EXPECT_EQ(slot.lock()->value().key_cache->led_mode, 11) << "the cache keeps what was read";
    hidemu::reset();
}

}  // namespace
