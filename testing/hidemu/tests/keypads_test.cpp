/*
 * Tests the emulated keypads of each family through the same hidapi calls a host would make, with
 * requests and replies framed by the host_frames helpers. The parameterised fixture adds one
 * keypad of the family under test, opens it by the path the emulator gave it, and resets the
 * emulator after each test. Each FamilyCase row carries what differs per family: product id, name,
 * whether the host pads blobs, and the exact Debug payload expected for readings(). The tests
 * cover enumeration, names and versions, live values, the configuration life cycle, status,
 * unknown requests and scripted faults. Two tests outside the parameterised suite cover the
 * four-key keypad's restart as a bootloader and keypads built from a JSON scenario.
 */
#include "hidemu/keypads.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hidemu/scenario.hpp"
#include "host_frames.hpp"

namespace {

using namespace std::chrono_literals;
using namespace hidemu::packet_id;
using namespace hidemu_test;
using hidemu::Keypad;
using hidemu::KeypadFamily;
using hidemu::KeypadStatus;
using hidemu::Replies;

// Byte i is i*7 + seed, truncated to 8 bits, so n = 3 with seed 1 gives 1, 8, 15. Distinct seeds
// keep the key and light blobs apart.
Bytes counting(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return b;
}

// The four GetStatus reply bytes in the order the keypad sends them: key config, light config,
// calibrated, enabled, each bool as 0 or 1.
Bytes status_bytes(KeypadStatus s) {
    return {s.key_config, s.light_config, s.calibrated, s.enabled};
}

// One row of kFamilies per keypad family. PrintTo makes gtest print the label instead of the raw
// bytes.
struct FamilyCase {
    KeypadFamily family;
    const char* label;
    std::uint16_t product_id;
    const char* name;
    bool padded;  // the host zero-pads its blobs to 62 bytes
    Bytes live;   // the Debug payload of readings()
    friend void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.label; }
};

// Key k: adc 1800 + k, linear 1500 + k, the press values below, states 0, 1, 2, 0; side button 2;
// ordinary keys 0, 2, 1.
hidemu::LiveValues readings() {
    hidemu::LiveValues v;
    const double press[] = {100, 37.5, 0, 0.4};
    // Only four key slots are filled. The three-key families encode keys 0 to 2 only, as their
    // rows in kFamilies show.
    for (std::size_t k = 0; k < 4; ++k) {
        v.keys[k] = {static_cast<std::uint16_t>(1800 + k), static_cast<std::uint16_t>(1500 + k),
                     press[k], static_cast<std::uint16_t>(k % 3)};
    }
    v.side_button = 2;
    v.normal_keys = {0, 2, 1};
    return v;
}

// Each key starts with adc and linear as big-endian u16 (1800 = 0x0708, 1500 = 0x05DC). FourKey
// and SeV2 then give the press rounded to a u16 and the state as a u16. SeV21 gives the press
// doubled (37.5 becomes 75 = 0x4B) and the state in one byte. FourKey has four keys, SeV2 has
// three plus the side button, and SeV21 has three plus the ordinary keys.
const FamilyCase kFamilies[] = {
    {KeypadFamily::FourKey,
     "FourKey",
     0xFE07,
     "Quillon",
     false,
     {0x07, 0x08, 0x05, 0xDC, 0x00, 0x64, 0x00, 0x00,    //
      0x07, 0x09, 0x05, 0xDD, 0x00, 0x26, 0x00, 0x01,    // 37.5 sent as 38
      0x07, 0x0A, 0x05, 0xDE, 0x00, 0x00, 0x00, 0x02,    //
      0x07, 0x0B, 0x05, 0xDF, 0x00, 0x00, 0x00, 0x00}},  //
    {KeypadFamily::SeV2, "SeV2", 0xFE17, "Quillon SE v2", true, {0x07, 0x08, 0x05, 0xDC,
                                                                 0x00, 0x64, 0x00, 0x00,  //
                                                                 0x07, 0x09, 0x05, 0xDD,
                                                                 0x00, 0x26, 0x00, 0x01,  //
                                                                 0x07, 0x0A, 0x05, 0xDE,
                                                                 0x00, 0x00, 0x00, 0x02,  //
                                                                 0x00, 0x02}},  // side button
    {KeypadFamily::SeV21,
     "SeV21",
     0xFB03,
     "Quillon SE v2.1",
     true,
     {0x07, 0x08, 0x05, 0xDC, 0x00, 0xC8, 0x00,  // press times 2
      0x07, 0x09, 0x05, 0xDD, 0x00, 0x4B, 0x01,  //
      0x07, 0x0A, 0x05, 0xDE, 0x00, 0x00, 0x02,  //
      0x00, 0x02, 0x01}},                        // ordinary keys
};

// SetUp keeps both the Device and the Keypad that add_keypad returns, then opens the device by its
// assigned path. TearDown closes the handle first and then resets the emulator.
class KeypadTest : public ::testing::TestWithParam<FamilyCase> {
  protected:
    void SetUp() override {
        auto added = hidemu::add_keypad(GetParam().family);
        device_ = added.device;
        keypad_ = added.keypad;
        handle_.reset(hid_open_path(device_->spec().path.c_str()));
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override {
        handle_.reset();
        hidemu::reset();
    }

    // One request and its whole reply on the fixture's handle.
    Message ask(std::uint8_t id, const Bytes& payload = {}) {
        return exchange(handle_.get(), id, payload);
    }
    // A blob as the family's host sends it.
    Bytes as_sent(Bytes blob) const {
        // Only padded families are zero-filled, and only up to 62 bytes. Longer blobs and every
        // FourKey blob pass unchanged, so as_sent({9}) is 62 bytes for SeV2 and SeV21 but one byte
        // for FourKey.
        if (GetParam().padded && blob.size() < 62) blob.resize(62, 0);
        return blob;
    }

    std::optional<hidemu::Device> device_;
    std::shared_ptr<Keypad> keypad_;
    Handle handle_;
};

TEST_P(KeypadTest, EnumeratesAndAnswersPingNameAndVersion) {
    const FamilyCase& c = GetParam();
    // Enumerating by vendor and product id finds exactly the one keypad the fixture added.
    hid_device_info* list = hid_enumerate(0x5D3E, c.product_id);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->path, "/dev/hidraw0");
    EXPECT_EQ(list->next, nullptr);
    hid_free_enumeration(list);
    // A keypad added without a path takes the next hidraw number. It stays until TearDown resets
    // the emulator.
    EXPECT_EQ(hidemu::add_keypad(c.family).device.spec().path, "/dev/hidraw1");

    // Ping is echoed under its own id. Name and version replies carry Ok with the string's raw
    // bytes and no terminator.
    EXPECT_EQ(ask(Ping), (Message{Ping, {}}));
    const std::string name = c.name;
    EXPECT_EQ(ask(GetDeviceName), (Message{Ok, Bytes(name.begin(), name.end())}));
    EXPECT_EQ(ask(GetFirmwareVersion), (Message{Ok, {'1', '.', '0', '.', '0'}}));

    // Raw bytes go out as they are: trailing zero bytes, invalid UTF-8, a name past one report.
    keypad_->set_firmware_version(std::string("1.2\0\0", 5));
    keypad_->set_device_name("\xC3\x28");
    EXPECT_EQ(ask(GetFirmwareVersion), (Message{Ok, {'1', '.', '2', 0, 0}}));
    EXPECT_EQ(ask(GetDeviceName), (Message{Ok, {0xC3, 0x28}}));
    // Seventy bytes exceed the 61 that the first input report holds, so this reply needs one
    // continuation request.
    keypad_->set_device_name(std::string(70, 'q'));
    EXPECT_EQ(ask(GetDeviceName), (Message{Ok, Bytes(70, 'q')}));
}

TEST_P(KeypadTest, LiveValuesFollowTheFamilyLayout) {
    // Even before any readings are set, the Debug reply already has the family's full length.
    EXPECT_EQ(ask(Debug).data.size(), GetParam().live.size());
    keypad_->set_live_values(readings());
    EXPECT_EQ(ask(Debug), (Message{Ok, GetParam().live}));
    EXPECT_EQ(hidemu::encode_live_values(GetParam().family, readings()), GetParam().live);

    // A set debug payload replaces the encoding outright. Setting nullopt goes back to encoding
    // the live values.
    keypad_->set_debug_payload(Bytes{0, 1, 2});
    EXPECT_EQ(ask(Debug), (Message{Ok, {0, 1, 2}}));
    keypad_->set_debug_payload(std::nullopt);
    EXPECT_EQ(ask(Debug), (Message{Ok, GetParam().live}));
}

// Both the key and light configurations run the same life cycle through member pointers. Each Kind
// names its request ids, its status flag, the accessors for its applied and saved blobs, and the
// setter that stands for a blob held from power-on.
TEST_P(KeypadTest, ConfigurationsAreSetSavedLoadedAndCleared) {
    struct Kind {
        const char* label;
        std::uint8_t get, set, save, clear;
        bool KeypadStatus::*flag;
        std::optional<Bytes> (Keypad::*applied)() const;
        std::optional<Bytes> (Keypad::*saved)() const;
        void (Keypad::*power_on)(std::optional<Bytes>);
        Bytes blob;  // long for the 4-key keypad (three reports), short (padded) for the others
    };
    // A FourKey blob of 153 or 170 bytes needs three output reports: 61 payload bytes in the
    // first, 63 in each further one. For the other families, 124 stays 124 because it exceeds 62,
    // while 28 is padded to 62.
    const bool four = GetParam().family == KeypadFamily::FourKey;
    const Kind kinds[] = {
        {"key", GetKeyConfig, SetKeyConfig, SaveKeyConfig, ClearKeyConfig,
         &KeypadStatus::key_config, &Keypad::applied_key_config, &Keypad::saved_key_config,
         &Keypad::set_saved_key_config, counting(four ? 153 : 124, 1)},
        {"light", GetLightConfig, SetLightConfig, SaveLightConfig, ClearLightConfig,
         &KeypadStatus::light_config, &Keypad::applied_light_config, &Keypad::saved_light_config,
         &Keypad::set_saved_light_config, counting(four ? 170 : 28, 2)},
    };
    // Counts the Reset requests across both kinds, because the keypad's reset counter carries over
    // from one kind to the next.
    std::size_t resets = 0;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.label);
        Keypad& kp = *keypad_;
        const Bytes sent = as_sent(k.blob);
        const Message bad{Bad, {}};
        const Message ok{Ok, {}};
        // With nothing applied, both Get and Save answer Bad.
        EXPECT_EQ(ask(k.get), bad);
        EXPECT_EQ(ask(k.save), bad);  // nothing to save

        // Set applies the blob as sent but does not save it or raise the status flag. Only Save
        // does both.
        EXPECT_EQ(ask(k.set, sent), ok);
        EXPECT_EQ((kp.*k.applied)(), sent);
        EXPECT_EQ((kp.*k.saved)(), std::nullopt);
        EXPECT_FALSE(kp.status().*k.flag);
        EXPECT_EQ(ask(k.get), (Message{Ok, sent}));

        EXPECT_EQ(ask(k.save), ok);
        EXPECT_EQ((kp.*k.saved)(), sent);
        // Only this kind's flag is expected. The other flag is false because the key iteration
        // ends by setting its power-on blob to nullopt.
        KeypadStatus expected;
        expected.*k.flag = true;
        EXPECT_EQ(ask(GetStatus), (Message{Ok, status_bytes(expected)}));

        // A reset drops what was applied and not saved.
        EXPECT_EQ(ask(k.set, as_sent({9})), ok);
        EXPECT_EQ(ask(k.get), (Message{Ok, as_sent({9})}));
        // After Reset, Get returns the saved blob instead of the unsaved 9.
        EXPECT_EQ(ask(Reset), ok);
        EXPECT_EQ(kp.resets(), ++resets);
        EXPECT_EQ(ask(k.get), (Message{Ok, sent}));

        // Clear drops both the applied and the saved blob and lowers the flag, so Get is Bad
        // again.
        EXPECT_EQ(ask(k.clear), ok);
        EXPECT_EQ((kp.*k.applied)(), std::nullopt);
        EXPECT_EQ((kp.*k.saved)(), std::nullopt);
        EXPECT_EQ(ask(GetStatus), (Message{Ok, status_bytes({})}));
        EXPECT_EQ(ask(k.get), bad);

        (kp.*k.power_on)(k.blob);  // as a keypad that holds the blob from the start
        // The power-on blob comes back without padding, even for padded families, because it never
        // went through as_sent.
        EXPECT_EQ(ask(k.get), (Message{Ok, k.blob}));
        EXPECT_TRUE(kp.status().*k.flag);
        (kp.*k.power_on)(std::nullopt);
        EXPECT_EQ(ask(k.get), bad);
    }
}

TEST_P(KeypadTest, CalibrationEraseResetAndUnknownRequests) {
    const Message ok{Ok, {}};
    // The keypad starts with no configurations, calibrated and enabled. ClearHallConfig lowers the
    // calibrated byte, CalibrationKey raises it again, and set_status overrides all four.
    EXPECT_EQ(ask(GetStatus), (Message{Ok, {0, 0, 1, 1}}));
    EXPECT_EQ(ask(ClearHallConfig), ok);
    EXPECT_EQ(ask(GetStatus), (Message{Ok, {0, 0, 0, 1}}));
    EXPECT_EQ(ask(CalibrationKey), ok);
    EXPECT_EQ(ask(GetStatus), (Message{Ok, {0, 0, 1, 1}}));
    keypad_->set_status({true, true, false, false});
    EXPECT_EQ(ask(GetStatus), (Message{Ok, {1, 1, 0, 0}}));

    // SetMiddlePoint and Reset are only counted here and leave the status as it was.
    EXPECT_EQ(ask(SetMiddlePoint), ok);
    EXPECT_EQ(keypad_->middle_point_resets(), 1u);
    EXPECT_EQ(ask(Reset), ok);
    EXPECT_EQ(keypad_->resets(), 1u);
    EXPECT_FALSE(keypad_->erased());
    EXPECT_EQ(ask(EraseFirmware), ok);
    EXPECT_TRUE(keypad_->erased());
    EXPECT_TRUE(device_->plugged());  // no restart unless asked for
    EXPECT_EQ(keypad_->bootloader(), std::nullopt);

    // Ids the keypad refuses with Bad. These include Ok and Bad themselves and ids that have names
    // but are not served.
    const std::uint8_t unknown[] = {
        Null,          Ok, Bad, 4,   SetConfig, GetConfig, AutoConfig, ToggleKeyboard,
        GetHallConfig, 17, 99,  110, 255};
    for (const std::uint8_t id : unknown)
        EXPECT_EQ(ask(id, {1}), (Message{Bad, {}})) << int(id);
    // Nine requests were sent before the loop: four GetStatus, then ClearHallConfig,
    // CalibrationKey, SetMiddlePoint, Reset and EraseFirmware. Every request is recorded with its
    // payload, refused ones too.
    EXPECT_EQ(keypad_->requests().size(), 9u + std::size(unknown));
    EXPECT_EQ(keypad_->requests().back(), (Message{255, {1}}));
}

TEST_P(KeypadTest, FaultsAreScriptedPerRequest) {
    keypad_->set_saved_key_config(Bytes{1, 2, 3});
    // A refusal or a silence leaves the state alone; a script may carry out the request and
    // still answer wrongly.
    keypad_->answer_next(ClearKeyConfig, {{Bad, {}}});
    EXPECT_EQ(ask(ClearKeyConfig), (Message{Bad, {}}));
    // An empty reply list makes the keypad stay silent for one request. The 20 ms read gets
    // nothing, and the saved config is untouched.
    keypad_->answer_next(ClearKeyConfig, {});
    send(handle_.get(), ClearKeyConfig);
    EXPECT_FALSE(receive(handle_.get(), 20));
    EXPECT_EQ(keypad_->saved_key_config(), (Bytes{1, 2, 3}));
    // The script calls the keypad's own handler, so the clear takes effect, and then it rewrites
    // the first reply's id.
    keypad_->handle_next(ClearKeyConfig, [k = keypad_.get()](const Message& m) {
        Replies r = k->handle(m);
        r.front().id = GetStatus;
        return r;
    });
    EXPECT_EQ(ask(ClearKeyConfig), (Message{GetStatus, {}}));
    EXPECT_EQ(keypad_->saved_key_config(), std::nullopt);

    // A late answer.
    keypad_->delay_next(GetDeviceName, 50ms);
    send(handle_.get(), GetDeviceName);
    // Nothing is readable at once. The reply still arrives within the 5 s time-out.
    EXPECT_FALSE(receive(handle_.get(), 0));
    EXPECT_EQ(receive_reply(handle_.get(), 1, 5000).id, Ok);

    // Unplugged at the second report of a set: nothing is applied.
    device_->unplug_at_write(1);
    // One hundred payload bytes plus the 3-byte header take two output reports: 64 stream bytes,
    // then 39.
    const auto reports = frame(SetKeyConfig, counting(100, 3));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(hid_write(handle_.get(), reports[0].data(), reports[0].size()), 65);
    // The write at index 1, the second one, fails with -1 and unplugs the device. The partial
    // request is never applied.
    EXPECT_EQ(hid_write(handle_.get(), reports[1].data(), reports[1].size()), -1);
    EXPECT_EQ(keypad_->applied_key_config(), std::nullopt);
    EXPECT_FALSE(device_->plugged());
}

// Test names end in the family label, for example
// Families/KeypadTest.LiveValuesFollowTheFamilyLayout/SeV2.
INSTANTIATE_TEST_SUITE_P(Families, KeypadTest, ::testing::ValuesIn(kFamilies),
                         [](const auto& i) { return std::string(i.param.label); });

// Fixture for tests that add their own keypads; it only resets the emulator afterwards.
class KeypadDeviceTest : public ::testing::Test {
  protected:
    void TearDown() override { hidemu::reset(); }
};

TEST_F(KeypadDeviceTest, ErasedFourKeyKeypadRestartsAsTheOldBootloader) {
    auto [device, keypad] = hidemu::add_keypad(KeypadFamily::FourKey, "/dev/hidraw5");
    // Long enough that the erase's reply is read before the keypad goes, on a loaded machine.
    keypad->set_bootloader_after_erase(500ms);
    Handle h(hid_open_path("/dev/hidraw5"));
    ASSERT_NE(h, nullptr);
    // The erase is still answered with Ok before the keypad goes away.
    EXPECT_EQ(exchange(h.get(), EraseFirmware), (Message{Ok, {}}));
    ASSERT_NE(keypad->bootloader(), std::nullopt);
    // The keypad leaves at the very instant the bootloader arrives: at no time is neither there.
    ASSERT_NE(device.leaves_at(), std::nullopt);
    EXPECT_EQ(device.leaves_at(), keypad->bootloader()->appears_at());

    Bytes buffer(64);
    // The blocking read returns -1 once the device unplugs, so it also serves as the wait for the
    // switch.
    EXPECT_EQ(hid_read(h.get(), buffer.data(), buffer.size()), -1);  // wakes at the unplug
    EXPECT_FALSE(device.plugged());
    EXPECT_TRUE(keypad->bootloader()->plugged());
    // Product id 0 matches any product. The only device left is the bootloader, product 0xFE08, on
    // the keypad's own path.
    hid_device_info* list = hid_enumerate(0x5D3E, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->product_id, 0xFE08);
    EXPECT_STREQ(list->path, "/dev/hidraw5");
    EXPECT_EQ(list->next, nullptr);
    hid_free_enumeration(list);
}

// One keypad is built per entry from its responder kind. Config hex accepts spaced bytes and runs
// of bytes, so "A5 62 6b73" gives A5 62 6B 73. An empty string is a present but empty config,
// which gets Ok with no data and still sets its status flag. An entry with no config answers Get
// with Bad.
TEST_F(KeypadDeviceTest, ScenarioKindsMakeKeypads) {
    const auto added = hidemu::load_scenario(nlohmann::json::parse(R"({"devices": [
        {"path": "/dev/hidraw0", "vendor_id": "0x5D3E", "product_id": "0xFE07",
         "responder": "keypad_4k", "firmware_version": "2.0.1",
         "key_config": "A5 62 6b73", "light_config": ""},
        {"path": "/dev/hidraw1", "responder": "keypad_3k", "device_name": "Left pad"},
        {"path": "/dev/hidraw2", "responder": "keypad_21se", "bootloader_after_erase_ms": 10}
    ]})"));
    ASSERT_EQ(added.size(), 3u);
    struct Case {
        const char* path;
        std::uint8_t request;
        Message reply;
    };
    const Case cases[] = {
        {"/dev/hidraw0", GetFirmwareVersion, {Ok, {'2', '.', '0', '.', '1'}}},
        {"/dev/hidraw0", GetKeyConfig, {Ok, {0xA5, 0x62, 0x6B, 0x73}}},
        {"/dev/hidraw0", GetLightConfig, {Ok, {}}},
        {"/dev/hidraw0", GetStatus, {Ok, {1, 1, 1, 1}}},
        {"/dev/hidraw1", GetDeviceName, {Ok, {'L', 'e', 'f', 't', ' ', 'p', 'a', 'd'}}},
        {"/dev/hidraw1", GetKeyConfig, {Bad, {}}},
        {"/dev/hidraw2", Debug, {Ok, Bytes{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                           0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}}},
    };
    for (const Case& c : cases) {
        Handle h(hid_open_path(c.path));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(exchange(h.get(), c.request), c.reply) << c.path << " " << int(c.request);
    }

    // Each entry must throw invalid_argument whose message holds "device 0: " and then the fault.
    // A valid path is added to each entry, so only the tested member is wrong.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"responder": "keypad_4k", "key_config": "A5 6"})", "key_config has an odd"},
        {R"({"responder": "keypad_4k", "key_config": "A 5"})", "key_config has a blank"},
        {R"({"responder": "keypad_3k", "light_config": "zz"})", "light_config is no hex"},
        {R"({"responder": "keypad_21se", "device_name": 5})", "device_name must be a string"},
        {R"({"responder": "keypad_4k", "bootloader_after_erase_ms": -1})",
         "bootloader_after_erase_ms must be"},
    };
    for (const auto& [member, message] : refused) {
        auto entry = nlohmann::json::parse(member);
        entry["path"] = "/dev/hidraw9";
        try {
            hidemu::load_scenario({{"devices", {entry}}});
            // Reached only if load_scenario accepted the entry.
            ADD_FAILURE() << member << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("device 0: ") + message),
                      std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
