// The keypad drivers' operations end to end: driver over the real HID transport over the
// emulated keypads of the three families.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "hidemu/hidemu.hpp"
#include "hidemu/keypads.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon3k/config.hpp"
#include "quillon3k/quillon.hpp"
#include "quillon4k/config.hpp"
#include "quillon4k/quillon.hpp"
#include "quillon_configurator/device.hpp"
#include "quillonv21se/config.hpp"
#include "quillonv21se/quillon.hpp"

namespace {

namespace err = quillon::error;
using hidemu::KeypadFamily;
using hidemu::Message;
using quillon::keypad::Timing;
using quillon::models::KeyState;
using quillon_configurator::device::HidDevice;
using PID = hidemu::packet_id::PacketID;

// Pause hook that returns at once, so the driver's waits between attempts cost no wall time in
// these tests.
void no_pause(std::chrono::milliseconds) {}

// Describes the four-key family for the typed suite: the emulator family, driver and CBOR types,
// the typed Key view with its command-argument reader, and the values the refusal, framing and
// logging tests compare against.
struct Fam4k {
    static constexpr KeypadFamily kFamily = KeypadFamily::FourKey;
    using Driver = quillon4k::quillon::Quillon<HidDevice>;
    using Cbor = quillon4k::cbor::Keyboard;
    using CborLight = quillon4k::cbor::Light;
    using Key = quillon4k::config::Key;
    // Parses an object of the form {"config": ...} the way the family's set command reads its
    // argument, under that command's name.
    static auto read_key(const nlohmann::json& args) {
        return quillon4k::config::read_key_argument("set_key_config_4k", args);
    }
    // Source position expected in the first stderr trace line of a refused erase_firmware; the
    // second trace line uses this value plus one.
    static constexpr int kEraseLine = 258;
    // Directory prefix expected at the start of those trace lines.
    static constexpr const char* kSourceDir = "quillonv2";
    // False means blobs reach the keypad unchanged; on the SE families it is true, and a blob
    // shorter than 62 bytes arrives zero-padded to 62.
    static constexpr bool kLarge = false;
    // Level name that prefixes the light-config write line when the sink pattern is "%l %v".
    static constexpr const char* kConfigLevel = "debug";
};
struct Fam3k {
    static constexpr KeypadFamily kFamily = KeypadFamily::SeV2;
    using Driver = quillon3k::quillon::Quillon<HidDevice>;
    using Cbor = quillon3k::cbor::Keyboard;
    using CborLight = quillon3k::cbor::Light;
    using Key = quillon3k::config::Key;
    static auto read_key(const nlohmann::json& args) {
        return quillon3k::config::read_key_argument("set_key_config_3k", args);
    }
    static constexpr int kEraseLine = 259;
    static constexpr const char* kSourceDir = "quillonv2se";
    static constexpr bool kLarge = true;
    static constexpr const char* kConfigLevel = "info";
};
struct Fam21se {
    static constexpr KeypadFamily kFamily = KeypadFamily::SeV21;
    using Driver = quillonv21se::quillon::Quillon<HidDevice>;
    using Cbor = quillonv21se::cbor::Keyboard;
    using CborLight = quillonv21se::cbor::Light;
    using Key = quillonv21se::config::Key;
    static auto read_key(const nlohmann::json& args) {
        return quillonv21se::config::read_key_argument("set_key_config_21se", args);
    }
    static constexpr int kEraseLine = 262;
    static constexpr const char* kSourceDir = "quillonv21se";
    static constexpr bool kLarge = true;
    static constexpr const char* kConfigLevel = "info";
};

template <class F>
class KeypadDriverTest : public ::testing::Test {
  protected:
    // Each test starts from a fresh emulator holding one keypad, whose stored key and light
    // configurations are the encoded defaults, so a first load succeeds without any set.
    void SetUp() override {
        hidemu::reset();
        auto added = hidemu::add_keypad(F::kFamily, "/dev/hidraw3");
        device_ = added.device;
        keypad_ = added.keypad;
        keypad_->set_saved_key_config(quillon::codec::cbor::encode(typename F::Cbor{}));
        keypad_->set_saved_light_config(quillon::codec::cbor::encode(typename F::CborLight{}));
        open();
    }
    // The driver goes first, so its handle is closed while the emulated device still exists.
    void TearDown() override {
        driver_.reset();
        hidemu::reset();
    }
    void open() {
        auto hid = HidDevice::open_path("/dev/hidraw3");
        // ASSERT_TRUE in a void helper only returns from open(), so a failed open leaves driver_
        // empty and the test goes on.
        ASSERT_TRUE(hid.has_value());
        Timing timing;
        timing.pause = &no_pause;
        // Short timeouts keep the silent-keypad and unplug cases quick: replies wait at most 150
        // ms, a ping 50 ms.
        timing.reply_timeout_ms = 150;
        timing.ping_timeout_ms = 50;
        driver_.emplace(std::move(*hid), timing);
    }
    // Output reports the keypad received since the last call.
    std::size_t take_reports() {
        // Counting then clearing means each call sees only reports written since the previous
        // call.
        const auto n = device_.output_reports().size();
        device_.clear_output_reports();
        return n;
    }

    // Empty until SetUp copies in the handle returned by add_keypad.
    hidemu::Device device_{nullptr};
    std::shared_ptr<hidemu::Keypad> keypad_;
    // Held in an optional so TearDown can destroy the driver before the emulator is reset, and
    // open() can build a new one.
    std::optional<typename F::Driver> driver_;
};

using Families = ::testing::Types<Fam4k, Fam3k, Fam21se>;
// Each TYPED_TEST below runs once for each of the three family traits.
TYPED_TEST_SUITE(KeypadDriverTest, Families);

TYPED_TEST(KeypadDriverTest, NameAndVersionAreUtf8TextsKeptAsSent) {
    auto& d = *this->driver_;
    ASSERT_TRUE(d.ping().value());
    ASSERT_TRUE(d.get_device_name().has_value());
    EXPECT_EQ(d.device_name, hidemu::keypad_name(TypeParam::kFamily));

    // Built with an explicit length of 7 so the two trailing NUL bytes are part of the string.
    this->keypad_->set_firmware_version(std::string("1.2.0\0\0", 7));
    ASSERT_TRUE(d.get_firmware_version().has_value());
    EXPECT_EQ(d.firmware_version, std::string("1.2.0\0\0", 7)) << "trailing NULs stay";

    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so decoding fails at
    // index 0.
    this->keypad_->set_device_name("\xC3\x28");
    auto bad = d.get_device_name();
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().to_string(), "invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(d.device_name, hidemu::keypad_name(TypeParam::kFamily)) << "former name stays";
}

TYPED_TEST(KeypadDriverTest, StatusBytes) {
    auto& d = *this->driver_;
    // The first four payload bytes become the four status flags in order; the fifth byte does not
    // affect the result.
    this->keypad_->answer_next(PID::GetStatus, {Message{PID::Ok, {1, 0, 1, 1, 9}}});
    auto s = d.get_status();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, (quillon::keypad::DeviceStatus{true, false, true, true}));

    // Three bytes are fewer than the four flags, so the read fails.
    this->keypad_->answer_next(PID::GetStatus, {Message{PID::Ok, {1, 0, 1}}});
    s = d.get_status();
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(s.error().template is<err::ReadFailed>());
}

TYPED_TEST(KeypadDriverTest, RefusalsPrintTheFamilysLinesAndFail) {
    auto& d = *this->driver_;
    struct Case {
        PID request;
        std::function<err::Result<void>()> op;
        std::optional<std::string> fixed;  // Other text, else UnexceptedResponse
    };
    const std::vector<Case> cases = {
        {PID::SaveKeyConfig, [&] { return d.save_key_config(); }, {}},
        {PID::SaveLightConfig, [&] { return d.save_light_config(); }, {}},
        {PID::ClearKeyConfig, [&] { return d.clear_key_config(); }, {}},
        {PID::ClearLightConfig, [&] { return d.clear_light_config(); }, {}},
        {PID::ClearHallConfig, [&] { return d.clear_hall_config(); }, {}},
        {PID::Reset, [&] { return d.reset_device(); }, {}},
        {PID::SetMiddlePoint, [&] { return d.reset_middle_point(); }, "在校准轴体时出错"},
        {PID::CalibrationKey, [&] { return d.calibration_key(); }, "在校准轴体时出错"},
        {PID::EraseFirmware, [&] { return d.erase_firmware(); }, "数据交互时出错"},
    };
    // Each case runs twice: first with the emulator's default Ok answer, then with one Bad answer
    // queued only for the next request of that id.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.request));
        EXPECT_TRUE(c.op().has_value()) << "answered Ok";
        this->keypad_->answer_next(c.request, {Message{PID::Bad, {}}});
        // The driver writes the refused reply's id and payload to stderr, which is captured here.
        testing::internal::CaptureStderr();
        auto r = c.op();
        const std::string stderr_text = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(r.has_value());
        if (c.fixed) {
            EXPECT_EQ(r.error(), err::Error(err::Other{*c.fixed}));
        } else {
            // Carries the reply's id 2 and its empty data.
            EXPECT_EQ(r.error(), err::Error(err::UnexceptedResponse{{2, {}}}));
        }
        EXPECT_NE(stderr_text.find("] packet.id = 2\n"), std::string::npos) << stderr_text;
    }

    // The exact lines, at the family's source positions.
    this->keypad_->answer_next(PID::EraseFirmware, {Message{PID::Bad, {}}});
    // With Fam4k, L is 258, so the expected text is "[quillonv2/src/quillon:258:13] packet.id = 2"
    // followed by a 259 line with the hex dump of the empty payload.
    testing::internal::CaptureStderr();
    (void)d.erase_firmware();
    const auto L = TypeParam::kEraseLine;
    const std::string dir = TypeParam::kSourceDir;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[" + dir + "/src/quillon:" + std::to_string(L) + ":13] packet.id = 2\n[" + dir +
                  "/src/quillon:" + std::to_string(L + 1) +
                  ":13] packet.data.hex_dump() = Length: 0 (0x0) bytes\n");
}

TYPED_TEST(KeypadDriverTest, LoadsReplaceTheCacheOnlyOnSuccess) {
    auto& d = *this->driver_;
    // Succeeds because SetUp stored the encoded default, which must decode back to a default Cbor.
    ASSERT_TRUE(d.load_key_config().has_value());
    ASSERT_TRUE(d.key_cache.has_value());
    EXPECT_EQ(*d.key_cache, typename TypeParam::Cbor{});

    // Decoded whatever the reply's id; an empty payload does not decode.
    const auto blob = quillon::codec::cbor::encode(typename TypeParam::Cbor{});
    // A valid blob under a Bad id still loads.
    this->keypad_->answer_next(PID::GetKeyConfig, {Message{PID::Bad, blob}});
    EXPECT_TRUE(d.load_key_config().has_value());
    this->keypad_->answer_next(PID::GetKeyConfig, {Message{PID::Bad, {}}});
    auto r = d.load_key_config();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().template is<err::ConfigCborParseFailed>());
    // The failed decode did not clear or overwrite the value loaded before it.
    EXPECT_TRUE(d.key_cache.has_value()) << "the cache keeps its former value";
}

TYPED_TEST(KeypadDriverTest, SetWithAnEmptyCacheSendsNothing) {
    auto& d = *this->driver_;
    // Drops reports written during SetUp, so the final count covers only the two sets.
    this->take_reports();
    // Both caches are empty after SetUp, so each set fails before anything is written.
    EXPECT_EQ(d.set_key_config().error(), err::Error(err::EmptyConfig{}));
    EXPECT_EQ(d.set_light_config().error(), err::Error(err::EmptyConfig{}));
    EXPECT_EQ(this->take_reports(), 0u);
}

TYPED_TEST(KeypadDriverTest, SetFramingAndLogLevelFollowTheFamily) {
    auto& d = *this->driver_;
    d.light_cache = typename TypeParam::CborLight{};
    const auto blob = quillon::codec::cbor::encode(*d.light_cache);
    if (TypeParam::kLarge) {
        // Only then does the 62-byte padding below apply.
        ASSERT_LT(blob.size(), 62u) << "SE light blobs are short";
    }

    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    // Captured lines look like "<level> <message>".
    sink->set_pattern("%l %v");
    quillon::log::sinks()->add_sink(sink);
    // Debug level is needed so the four-key family's debug-level write line is emitted.
    quillon::log::set_level(quillon::log::Level::debug);
    this->take_reports();
    ASSERT_TRUE(d.set_light_config().has_value());
    quillon::log::sinks()->remove_sink(sink);
    // The level is set to info here, not to whatever it was before the test.
    quillon::log::set_level(quillon::log::Level::info);

    // The keypad got the blob, padded to 62 bytes under a length of 62 on the SE keypads.
    auto expected = blob;
    if (TypeParam::kLarge) expected.resize(62, 0);
    EXPECT_EQ(this->keypad_->applied_light_config(), expected);
    // Stream is the blob plus 3 bytes. The first report carries 64 of them and each later one 63,
    // rounded up: on the SE keypads 62 + 3 = 65, giving 1 + (65 - 64 + 62) / 63 = 2 reports.
    const std::size_t stream = expected.size() + 3;
    EXPECT_EQ(this->take_reports(), stream <= 64 ? 1 : 1 + (stream - 64 + 62) / 63);
    // The message text is compared as is, prefixed by the family's level name.
    const std::string line = std::string(TypeParam::kConfigLevel) + " 写入灯光配置：";
    EXPECT_NE(captured.str().find(line), std::string::npos) << captured.str();
}

TYPED_TEST(KeypadDriverTest, EditedKeyConfigurationTravelsToTheDeviceAndBack) {
    using F = TypeParam;
    auto& d = *this->driver_;
    ASSERT_TRUE(d.load_key_config().has_value());
    // The CBOR cache loaded from the seeded default is converted to the family's typed Key view.
    auto key = F::Key::try_from(*d.key_cache);
    ASSERT_TRUE(key.has_value());

    // Through the interface's JSON, edited there, and read back as a command argument.
    auto json = nlohmann::json::parse(quillon::codec::json::write(*key));
    json["keys"][0]["press_percentage"] = 42;
    json["keys"][0]["key_data"] = {225, 4, 0, 0, 0, 0};  // LShift + A
    // The edited JSON is wrapped under "config", as the set command receives it.
    auto edited = F::read_key(nlohmann::json{{"config", json}});
    ASSERT_TRUE(edited.has_value()) << edited.error();

    d.key_cache = typename F::Cbor(F::Cbor::from(*edited));
    // Set sends the cache; save then makes the keypad store it, which saved_key_config() reports.
    ASSERT_TRUE(d.set_key_config().has_value());
    ASSERT_TRUE(d.save_key_config().has_value());
    const auto blob = quillon::codec::cbor::encode(*d.key_cache);
    auto saved = this->keypad_->saved_key_config();
    ASSERT_TRUE(saved.has_value());
    // On the SE families the stored blob is the encoding zero-padded to 62 bytes when it is
    // shorter.
    if (F::kLarge && blob.size() < 62) {
        auto padded = blob;
        padded.resize(62, 0);
        EXPECT_EQ(*saved, padded);
    } else {
        EXPECT_EQ(*saved, blob) << "the keypad holds the exact blob";
    }

    // With the cache cleared, the next load can only be filled from the keypad's stored blob.
    d.key_cache.reset();
    ASSERT_TRUE(d.load_key_config().has_value());
    auto back = F::Key::try_from(*d.key_cache);
    ASSERT_TRUE(back.has_value());
    // The edited values survive encode, store, load and decode unchanged.
    EXPECT_EQ(*back, *edited);
}

TYPED_TEST(KeypadDriverTest, EveryFaultGivesItsDeviceError) {
    auto& d = *this->driver_;
    // A default cache gives set_key_config something to send.
    d.key_cache = typename TypeParam::Cbor{};
    // Unplugged at each report of a set (request reports, then the reply's continuations).
    this->take_reports();
    ASSERT_TRUE(d.set_key_config().has_value());
    // One report per write point of a successful set, so every position is covered below.
    const std::size_t reports = this->take_reports();
    for (std::size_t k = 0; k < reports; ++k) {
        SCOPED_TRACE(k);
        // The emulator and driver are rebuilt for each k, so each attempt starts from a connected
        // device.
        this->TearDown();
        this->SetUp();
        this->driver_->key_cache = typename TypeParam::Cbor{};
        // The device drops out at its k-th write, counted from 0.
        this->device_.unplug_at_write(k);
        auto r = this->driver_->set_key_config();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), err::Error(err::Disconnect{}));
        // Unplugged for good: every later operation fails the same way, without a hang.
        EXPECT_EQ(this->driver_->get_status().error(), err::Error(err::Disconnect{}));
    }

    this->TearDown();
    this->SetUp();
    auto& x = *this->driver_;
    // A reply id of 200 is rejected as an invalid packet.
    this->device_.replace_next_reply_id(200);
    EXPECT_EQ(x.get_status().error(), err::Error(err::InvalidPacket{}));

    this->device_.truncate_input(1);  // only the id arrives: an empty Ok payload
    EXPECT_TRUE(x.get_status().error().template is<err::ReadFailed>());
    // Restores full-length input for the silent checks.
    this->device_.truncate_input(std::nullopt);

    // With no replies, reads run until reply_timeout_ms and fail as ReadFailed.
    this->device_.set_silent(true);
    EXPECT_TRUE(x.get_firmware_version().error().template is<err::ReadFailed>());
    EXPECT_TRUE(x.erase_firmware().error().template is<err::ReadFailed>());
    EXPECT_FALSE(x.ping().value()) << "a silent keypad fails the ping, it is no error";
}

// ---- live values, per family --------------------------------------------------------------

std::vector<std::uint8_t> record8(std::uint16_t adc, std::uint16_t lin, std::uint16_t press,
                                  std::uint16_t state) {
    // One 8-byte record of four big-endian 16-bit fields: adc, linear, press, state. For example,
    // adc 1800 = 0x0708 gives bytes 0x07, 0x08.
    return {static_cast<std::uint8_t>(adc >> 8),   static_cast<std::uint8_t>(adc),
            static_cast<std::uint8_t>(lin >> 8),   static_cast<std::uint8_t>(lin),
            static_cast<std::uint8_t>(press >> 8), static_cast<std::uint8_t>(press),
            static_cast<std::uint8_t>(state >> 8), static_cast<std::uint8_t>(state)};
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds a fresh emulator with one keypad whose debug request returns payload, reads it through
// the driver, then resets the emulator so nothing carries into the next call.
template <class Driver>
auto debug_of(KeypadFamily family, std::vector<std::uint8_t> payload) {
    hidemu::reset();
    auto added = hidemu::add_keypad(family, "/dev/hidraw4");
    added.keypad->set_debug_payload(std::move(payload));
    Timing timing;
    timing.pause = &no_pause;
    timing.reply_timeout_ms = 150;
    Driver d(std::move(*HidDevice::open_path("/dev/hidraw4")), timing);
    auto out = d.get_debug_value();
    hidemu::reset();
    return out;
}

TEST(KeypadLiveValues, FourKey) {
    using D = quillon4k::quillon::Quillon<HidDevice>;
    // Four 8-byte records, 32 bytes, with states 0, 1, 2 and 1.
    const auto good = cat({record8(1800, 1500, 100, 0), record8(1, 2, 3, 1), record8(0, 0, 0, 2),
                           record8(65535, 65535, 65535, 1)});
    // A trailing byte after the four records does not fail the read.
    auto r = debug_of<D>(KeypadFamily::FourKey, cat({good, {0xEE}}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)[0].adc_value, 1800);
    EXPECT_EQ((*r)[0].linear_value, 1500);
    EXPECT_EQ((*r)[0].press_percentage, 100.0F);
    // State 1 decodes as Released.
    EXPECT_EQ((*r)[3].key_state, KeyState::Released);
    // The first 79 characters are the first record's JSON object and its comma.
    EXPECT_EQ(quillon::codec::json::write(*r).substr(0, 79),
              R"([{"adc_value":1800,"linear_value":1500,"press_percentage":100.0,"key_state":0},)");

    auto short_payload = good;
    // 31 bytes are too few for four records.
    short_payload.pop_back();
    EXPECT_TRUE(debug_of<D>(KeypadFamily::FourKey, short_payload).error().is<err::ReadFailed>());
    auto bad_state = good;
    // Byte 7 is the low byte of the first record's state; 3 decodes to none of the states used
    // here.
    bad_state[7] = 3;
    EXPECT_TRUE(debug_of<D>(KeypadFamily::FourKey, bad_state).error().is<err::InvalidPacket>());
    // A bad state before the end of a short payload is met first.
    bad_state.resize(20);
    // After the resize to 20 bytes the payload is short too, but the bad state is reported
    // instead.
    EXPECT_TRUE(debug_of<D>(KeypadFamily::FourKey, bad_state).error().is<err::InvalidPacket>());
}

TEST(KeypadLiveValues, SeV2) {
    using D = quillon3k::quillon::Quillon<HidDevice>;
    // Three 8-byte key records, followed by a two-byte side-button state.
    const auto keys = cat({record8(10, 20, 30, 0), record8(1, 2, 3, 1), record8(4, 5, 6, 2)});
    auto r = debug_of<D>(KeypadFamily::SeV2, cat({keys, {0x00, 0x02}}));
    ASSERT_TRUE(r.has_value());
    // Bytes 0x00, 0x02 give state 2, Calibrating.
    EXPECT_EQ(r->btn, KeyState::Calibrating);
    // This family reports press unscaled: 6 becomes 6.0.
    EXPECT_EQ(r->key[2].press_percentage, 6.0F);
    EXPECT_EQ(quillon::codec::json::write(*r).substr(0, 8), R"({"key":[)");
    EXPECT_TRUE(debug_of<D>(KeypadFamily::SeV2, keys).error().is<err::ReadFailed>())
        << "no side button";
    // Bytes 0x01, 0x00 give 256, which is no valid state.
    EXPECT_TRUE(debug_of<D>(KeypadFamily::SeV2, cat({keys, {0x01, 0x00}}))
                    .error()
                    .is<err::InvalidPacket>());
}

TEST(KeypadLiveValues, SeV21) {
    using D = quillonv21se::quillon::Quillon<HidDevice>;
    // A 7-byte record: adc, linear and press as big-endian 16-bit values, then a one-byte state.
    auto rec7 = [](std::uint16_t press, std::uint8_t state) {
        auto r = record8(1000, 900, press, 0);
        r.resize(6);
        r.push_back(state);
        return r;
    };
    // Three 7-byte records (21 bytes), then three one-byte button states.
    const auto good = cat({rec7(100, 0), rec7(75, 1), rec7(1, 2), {1, 0, 2}});
    auto r = debug_of<D>(KeypadFamily::SeV21, good);
    ASSERT_TRUE(r.has_value());
    // Press is halved here: 100 becomes 50.0, 75 becomes 37.5, 1 becomes 0.5.
    EXPECT_EQ(r->keys[0].press_percentage, 50.0F);
    EXPECT_EQ(r->keys[1].press_percentage, 37.5F);
    EXPECT_EQ(r->keys[2].press_percentage, 0.5F);
    // Button bytes 1, 0, 2 map to Released, Pressed, Calibrating.
    EXPECT_EQ(r->btns, (std::array{KeyState::Released, KeyState::Pressed, KeyState::Calibrating}));
    auto short_payload = good;
    short_payload.pop_back();
    // 23 bytes leave the last button state missing.
    EXPECT_TRUE(debug_of<D>(KeypadFamily::SeV21, short_payload).error().is<err::ReadFailed>());
    auto bad = good;
    // Index 22 is the second button byte, after 21 record bytes and the first button at 21.
    bad[22] = 3;
    EXPECT_TRUE(debug_of<D>(KeypadFamily::SeV21, bad).error().is<err::InvalidPacket>());
}

}  // namespace
