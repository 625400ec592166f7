// The Tarn60 keyboard and V3 keypad drivers over the real HID transport, against the emulated
// devices: the bytes of every request, the decoding of every reply, the failures.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <functional>
#include <sstream>
#include <thread>

#include "hidemu/hidemu.hpp"
#include "hidemu/keyboards.hpp"
#include "larkspire/larkspire.hpp"
#include "quillon_configurator/device.hpp"
#include "quillonv3/larkspire.hpp"

namespace {

using namespace std::chrono_literals;
using hidemu::Bytes;
using hidemu::Message;
using larkspire::larkspire::Larkspire;
using quillon::error::ConfigCborParseFailed;
using quillon::error::Disconnect;
using quillon::error::EmptyConfig;
using quillon::error::Error;
using quillon::error::InvalidPacket;
using quillon::error::Other;
using quillon::error::ReadFailed;
using quillon::error::UnexceptedResponse;
using quillon::error::Utf8Error;
using quillon::exchange::Timing;
using quillon::models::KeyState;
using quillon::packet::Packet;
using quillon_configurator::device::HidDevice;
using quillonv3::larkspire::QuillonV3;

// A pause that returns at once, so the tests do not wait out the real gaps between reports.
void no_pause(std::chrono::milliseconds) {}

// A short reply bound (150 ms) and ping bound (50 ms) keep the tests that wait for missing replies
// fast.
Timing test_timing() {
    Timing t;
    t.pause = &no_pause;
    t.reply_timeout_ms = 150;
    t.ping_timeout_ms = 50;
    return t;
}

// In these tests reply id 1 is a success; id 2 is the reply the drivers log as "Bad" and refuse.
Message ok(Bytes payload = {}) {
    return {1, std::move(payload)};
}

// Plugs one emulated keyboard of kFamily at /dev/hidraw5, opens it through HidDevice as the real
// transport and builds the driver on it. device_ carries the emulated report traffic and its
// faults, and kb_ is the keyboard model that records requests and serves canned answers.
template <class Driver, hidemu::KeyboardFamily kFamily>
class DriverFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        hidemu::reset();
        auto added = hidemu::add_keyboard(kFamily, "/dev/hidraw5");
        device_ = added.device;
        kb_ = added.keyboard;
        auto hid = HidDevice::open_path("/dev/hidraw5");
        ASSERT_TRUE(hid.has_value());
        driver_.emplace(std::move(*hid), test_timing());
    }
    void TearDown() override {
        // The driver, which holds the open HID handle, is released before the emulated devices are
        // removed.
        driver_.reset();
        hidemu::reset();
    }
    /// One operation: runs it and checks its answer; the requests it must send.
    struct OpCase {
        const char* name;
        std::function<void()> run;
        std::vector<Message> requests;
    };
    // Each case starts from empty records. Stderr is captured because refused replies print lines
    // there, and the requests the case sent must match exactly.
    void run_cases(const std::vector<OpCase>& cases) {
        for (const OpCase& c : cases) {
            SCOPED_TRACE(c.name);
            take_requests();
            testing::internal::CaptureStderr();  // the lines of refused replies
            c.run();
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(take_requests(), c.requests);
        }
    }

    // Returns what kb_ has recorded and clears both that record and the device's output reports,
    // so the next check starts from nothing.
    std::vector<Message> take_requests() {
        auto r = kb_->requests();
        kb_->clear_records();
        device_.clear_output_reports();
        return r;
    }

    // Holds no device until SetUp assigns the one returned by add_keyboard.
    hidemu::Device device_{nullptr};
    std::shared_ptr<hidemu::Keyboard> kb_;
    // Optional so that SetUp can build the driver after the device is open and TearDown can
    // destroy it first.
    std::optional<Driver> driver_;
};

using KeyboardTest = DriverFixture<Larkspire<HidDevice>, hidemu::KeyboardFamily::Tarn60>;
using V3Test = DriverFixture<QuillonV3<HidDevice>, hidemu::KeyboardFamily::V3>;

template <class T>
std::string error_of(const quillon::error::Result<T>& r) {
    return r ? std::string("success") : r.error().debug();
}

// The requests of a read split into parts: the id with one payload byte holding the part index;
// indexed(51, 2) is {51, {0}}, {51, {1}}.
std::vector<Message> indexed(std::uint8_t id, int parts) {
    std::vector<Message> out;
    for (int i = 0; i < parts; ++i)
        out.push_back({id, {static_cast<std::uint8_t>(i)}});
    return out;
}

// ---- every operation: its requests and its decoded answer ---------------------------------

TEST_F(KeyboardTest, EveryOperationSendsItsRequestsAndDecodesItsReply) {
    auto& d = *driver_;
    const std::vector<OpCase> cases = {
        {"get_device_name",
         [&] {
             ASSERT_TRUE(d.get_device_name());
             EXPECT_EQ(d.device_name, "Tarn60");
         },
         {{8, {}}}},
        {"get_firmware_version",
         [&] {
             ASSERT_TRUE(d.get_firmware_version());
             EXPECT_EQ(d.firmware_version, "1.0.0");
             EXPECT_FALSE(d.older_form());
         },
         {{7, {}}}},
        {"get_status",
         [&] {
             auto s = d.get_status();
             ASSERT_TRUE(s) << error_of(s);
             // set_calibrated(33, false) before the run is what makes the status differ from a
             // fully calibrated keyboard.
             EXPECT_EQ(*s, (quillon::keypad::DeviceStatus{false, std::nullopt, false, true}))
                 << "key 33 is not calibrated";
         },
         {{16, {}}}},
        {"reset_device", [&] { ASSERT_TRUE(d.reset_device()); }, {{15, {}}}},
        {"erase_firmware", [&] { ASSERT_TRUE(d.erase_firmware()); }, {{10, {}}}},
        {"get_keystates",
         [&] {
             auto s = d.get_keystates();
             ASSERT_TRUE(s) << error_of(s);
             // Key 0 was given state 0 and key 40 state 2 by set_live; key 63 keeps the model's
             // default.
             EXPECT_EQ((*s)[0], KeyState::Pressed);
             EXPECT_EQ((*s)[40], KeyState::Calibrating);
             EXPECT_EQ((*s)[63], KeyState::Released);
         },
         indexed(51, 2)},
        {"get_keyvalues",
         [&] {
             auto v = d.get_keyvalues();
             ASSERT_TRUE(v) << error_of(v);
             // The keyboard's default raw value for key k is 1000 + k, and all 64 values come in
             // three parts.
             for (std::size_t k = 0; k < 64; ++k)
                 EXPECT_EQ((*v)[k], 1000 + k) << k;
         },
         indexed(50, 3)},
        {"get_key_calibrate_status",
         [&] {
             auto c = d.get_key_calibrate_status();
             ASSERT_TRUE(c) << error_of(c);
             for (std::size_t k = 0; k < 64; ++k)
                 EXPECT_EQ((*c)[k], k != 33) << k;
         },
         indexed(52, 2)},
        {"get_hall_config",
         [&] {
             auto h = d.get_hall_config();
             ASSERT_TRUE(h) << error_of(h);
             // The default hall record of key k is {300 + k, 4000 + k, 2200 + k}, which is why key
             // 63 gives 363, 4063 and 2263.
             EXPECT_EQ((*h)[0], (larkspire::frame::HallConfig{300, 4000, 2200}));
             EXPECT_EQ((*h)[63], (larkspire::frame::HallConfig{363, 4063, 2263}));
             EXPECT_EQ(quillon::codec::json::write((*h)[0]),
                       R"({"adc_min":300,"adc_max":4000,"hall_middle":2200})");
         },
         indexed(108, 8)},
        {"calibration_key",
         [&] {
             ASSERT_TRUE(d.calibration_key(Bytes{5, 1, 63}));
         },
         {{9, {5, 1, 63}}}},
        {"calibration_key of no key", [&] { ASSERT_TRUE(d.calibration_key({})); }, {{9, {}}}},
        {"get_debug_value_part",
         [&] {
             // Part 5 covers keys 40 to 47 (5 × 8 = 40), so records 0 to 2 are the keys 40 to 42
             // set below. Their third live field is halved into press_percentage: 200 gives 100.0
             // and 1 gives 0.5.
             auto p = d.get_debug_value_part(5);
             ASSERT_TRUE(p) << error_of(p);
             EXPECT_EQ((*p)[0].adc_value, 1040);
             EXPECT_EQ((*p)[0].linear_value, 40);
             EXPECT_EQ((*p)[0].key_state, KeyState::Calibrating);
             EXPECT_EQ((*p)[1].press_percentage, 100.0f);
             EXPECT_EQ((*p)[2].press_percentage, 0.5f);
         },
         {{11, {5}}}},
        {"get_debug_value",
         [&] {
             auto v = d.get_debug_value();
             ASSERT_TRUE(v) << error_of(v);
             for (std::size_t k = 0; k < 64; ++k)
                 EXPECT_EQ((*v)[k].adc_value, 1000 + k) << k;
         },
         indexed(11, 8)},
        {"save_key_config without a blob is refused",
         [&] { EXPECT_TRUE(d.save_key_config().error().is<UnexceptedResponse>()); },
         {{104, {}}}},
        {"clear_key_config", [&] { ASSERT_TRUE(d.clear_key_config()); }, {{106, {}}}},
        {"clear_hall_config",
         [&] {
             ASSERT_TRUE(d.clear_hall_config());
             // Clearing the hall configuration also marks key 0 as uncalibrated in the model.
             EXPECT_FALSE(kb_->calibrated(0));
         },
         {{109, {}}}},
    };
    // Fields are raw value, linear value, press value and state; these are the keys that
    // get_debug_value_part(5) reads back.
    kb_->set_live(40, {1040, 40, 0, 2});
    kb_->set_live(41, {1041, 41, 200, 1});
    kb_->set_live(42, {1042, 42, 1, 1});
    kb_->set_live(0, {1000, 0, 0, 0});
    kb_->set_calibrated(33, false);
    run_cases(cases);
}

TEST_F(V3Test, EveryOperationSendsItsRequestsAndDecodesItsReply) {
    auto& d = *driver_;
    kb_->set_live(2, {1002, 2, 0, 2});
    kb_->set_live(7, {0, 0, 0, 0});
    kb_->set_calibrated(6, false);
    kb_->set_firmware_version("0.1.2");
    const std::vector<OpCase> cases = {
        {"get_device_name",
         [&] {
             ASSERT_TRUE(d.get_device_name());
             EXPECT_EQ(d.device_name, "QuillonV3");
         },
         {{8, {}}}},
        {"get_firmware_version stores the text only",
         [&] {
             ASSERT_TRUE(d.get_firmware_version());
             EXPECT_EQ(d.firmware_version, "0.1.2");
         },
         {{7, {}}}},
        {"get_keystates",
         [&] {
             auto s = d.get_keystates();
             ASSERT_TRUE(s) << error_of(s);
             // Key 2 was set to state 2 and key 7 to state 0, while key 1 keeps the default.
             EXPECT_EQ((*s)[2], KeyState::Calibrating);
             EXPECT_EQ((*s)[7], KeyState::Pressed);
             EXPECT_EQ((*s)[1], KeyState::Released);
         },
         {{51, {0}}}},
        {"get_keyvalues",
         [&] {
             auto v = d.get_keyvalues();
             ASSERT_TRUE(v) << error_of(v);
             EXPECT_EQ(*v,
                       (std::array<std::uint16_t, 7>{1000, 1001, 1002, 1003, 1004, 1005, 1006}));
         },
         {{50, {0}}}},
        {"get_key_calibrate_status",
         [&] {
             auto c = d.get_key_calibrate_status();
             ASSERT_TRUE(c) << error_of(c);
             EXPECT_EQ(*c, (std::array<bool, 7>{true, true, true, true, true, true, false}));
         },
         {{52, {0}}}},
        {"get_hall_config",
         [&] {
             auto h = d.get_hall_config();
             ASSERT_TRUE(h) << error_of(h);
             EXPECT_EQ((*h)[6], (larkspire::frame::HallConfig{306, 4006, 2206}));
         },
         {{108, {0}}}},
        {"get_debug_value_part answers eight records",
         [&] {
             // The V3 reply to part 0 holds eight records although the keypad has seven keys;
             // record 7 carries key 7's state 0, which decodes as Pressed.
             auto p = d.get_debug_value_part(0);
             ASSERT_TRUE(p) << error_of(p);
             EXPECT_EQ((*p)[6].adc_value, 1006);
             EXPECT_EQ((*p)[7].key_state, KeyState::Pressed);
         },
         {{11, {0}}}},
        {"get_status", [&] { ASSERT_TRUE(d.get_status()); }, {{16, {}}}},
        {"save_key_config", [&] { EXPECT_FALSE(d.save_key_config()); }, {{104, {}}}},
    };
    run_cases(cases);
}

// ---- the frame -----------------------------------------------------------------------------

TEST_F(KeyboardTest, ReplyLengthsAndContinuationSequenceNumbers) {
    struct Case {
        std::size_t length;
        std::size_t continuations;
    };
    // The first reply report carries 61 payload bytes and each continuation 64. So 61 needs none,
    // 62 and 125 need one, 126 needs two, and 16382 needs 256 (61 + 255 × 64 = 16381).
    for (const Case c :
         {Case{0, 0}, Case{61, 0}, Case{62, 1}, Case{125, 1}, Case{126, 2}, Case{16382, 256}}) {
        SCOPED_TRACE(c.length);
        take_requests();
        Bytes payload(c.length);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i * 13 + 1);
        kb_->answer_next(100, {ok(payload)});
        auto reply = driver_->exchange().request(Packet{100, {}});
        ASSERT_TRUE(reply) << error_of(reply);
        EXPECT_EQ(reply->data, payload);
        const auto seqs = kb_->continuations();
        ASSERT_EQ(seqs.size(), c.continuations);
        for (std::size_t k = 0; k < seqs.size(); ++k)
            ASSERT_EQ(seqs[k], static_cast<std::uint8_t>(k + 1)) << k;  // 256th wraps to 0
        const auto out = device_.output_reports();
        if (c.continuations > 0) {
            Bytes expected(65, 0);
            expected[1] = 1;
            expected[3] = 1;
            expected[4] = 1;
            // out[0] is the request itself, so out[1] is the first continuation request the driver
            // sent.
            EXPECT_EQ(out[1].data, expected) << "00, reply id, 00 01, sequence 1, zeros";
        }
    }
}

TEST_F(KeyboardTest, LongRequestGoesOutInReportsWithAPauseAfterEach) {
    // Statics, because Timing::pause is set from a lambda without captures; each pause records how
    // many output reports had gone out when it ran.
    static std::vector<std::size_t> pauses;
    pauses.clear();
    static hidemu::Device* dev = nullptr;
    dev = &device_;
    Timing t = test_timing();
    t.pause = [](std::chrono::milliseconds ms) {
        EXPECT_EQ(ms, 5ms);
        pauses.push_back(dev->output_reports().size());
    };
    driver_->exchange().set_timing(t);
    take_requests();
    // 62 bytes of payload take two output reports, and a pause follows each of them, after report
    // 1 and after report 2.
    ASSERT_TRUE(driver_->calibration_key(Bytes(62, 7)));
    const auto out = device_.output_reports();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].data[1], 0xFE);
    EXPECT_EQ(out[1].data[2], 7);
    EXPECT_EQ(pauses, (std::vector<std::size_t>{1, 2}));

    // The live-value request goes without pauses.
    pauses.clear();
    ASSERT_TRUE(driver_->get_debug_value_part(0));
    EXPECT_TRUE(pauses.empty());
}

TEST_F(KeyboardTest, TransportFailuresAreDisconnect) {
    kb_->answer_next(100, {ok(Bytes(200, 9))});
    // Write 0 is the request and write 1 is the first continuation request; the reply is 200
    // bytes, so it needs three continuations.
    device_.fail_write_at(1);  // the first continuation request
    auto r = driver_->exchange().request(Packet{100, {}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<Disconnect>()) << r.error().debug();

    // The ping puts driver and device back in step after the abandoned reply.
    ASSERT_TRUE(*driver_->ping());
    kb_->answer_next(100, {ok(Bytes(200, 9))});
    auto kb = kb_;
    device_.set_responder([kb](hidemu::Device& d, std::span<const std::uint8_t> report) {
        // Matches the continuation request for reply id 1 with sequence 2, so the read after it
        // fails partway through the reply.
        if (report[1] == 1 && report[3] == 1 && report[4] == 2) d.fail_next_read();
        kb->on_output(d, report);
    });
    r = driver_->exchange().request(Packet{100, {}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<Disconnect>()) << r.error().debug();
}

TEST_F(KeyboardTest, UnknownReplyIdsAreInvalidPacket) {
    for (int id : {4, 17, 101, 255}) {
        SCOPED_TRACE(id);
        // Each loop leaves an abandoned reply behind, and the ping resynchronizes before the next
        // id is tried.
        ASSERT_TRUE(*driver_->ping());  // in step after the abandoned reply before
        kb_->answer_next(16, {Message{static_cast<std::uint8_t>(id), {1, 0, 1}}});
        auto r = driver_->get_status();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<InvalidPacket>()) << r.error().debug();
    }
}

TEST_F(KeyboardTest, PingOutcomes) {
    kb_->answer_next(3, {Message{2, {}}});
    // A ping answered with id 2 returns false and not an error.
    EXPECT_FALSE(*driver_->ping()) << "Bad";
    kb_->answer_next(3, {Message{3, Bytes(100, 1)}});
    EXPECT_TRUE(*driver_->ping()) << "Ping with a long payload";
    // The long payload of a ping reply is not read through continuations.
    EXPECT_TRUE(kb_->continuations().empty());
}

TEST_F(KeyboardTest, PingAgainstASilentDeviceAnswersFalseAfterASecond) {
    Timing t = test_timing();
    // Uses the default ping bound; the test expects about one second of waiting, not the 50 ms
    // bound of test_timing.
    t.ping_timeout_ms = Timing{}.ping_timeout_ms;
    driver_->exchange().set_timing(t);
    device_.set_silent(true);
    const auto start = std::chrono::steady_clock::now();
    auto r = driver_->ping();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_FALSE(*r);
    EXPECT_GE(took, 990ms);
    EXPECT_LT(took, 3s);
}

TEST_F(KeyboardTest, ReplyCheckLinesAndLogs) {
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    sink->set_pattern("%n %l %v");
    // The sink and the debug level are removed again before any assertion that could abort the
    // test, so later tests keep the info level.
    quillon::log::sinks()->add_sink(sink);
    quillon::log::set_level(quillon::log::Level::debug);

    kb_->answer_next(16, {Message{2, {5}}});
    testing::internal::CaptureStderr();
    auto r = driver_->get_status();
    const std::string err = testing::internal::GetCapturedStderr();
    // 70 bytes arrive as 61 in the first report and 9 in one continuation, which are two of the
    // three received-packet lines counted below.
    kb_->answer_next(100, {ok(Bytes(70, 0x41))});
    ASSERT_TRUE(driver_->exchange().request(Packet{100, {}}));

    quillon::log::sinks()->remove_sink(sink);
    quillon::log::set_level(quillon::log::Level::info);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is<UnexceptedResponse>());
    EXPECT_EQ(r.error().to_string(), "unexcepted_response, packet_id: 2");
    EXPECT_EQ(err,
              "[tarn60/src/larkspire.cpp:114:9] packet.id = 2\n"
              "[tarn60/src/larkspire.cpp:115:9] packet.data.hex_dump() = Length: 1 (0x1) bytes\n"
              "0000:   05" +
                  std::string(48 + 3, ' ') + ".\n");

    const std::string log = captured.str();
    EXPECT_EQ(log.find("raw："), std::string::npos) << "outgoing reports are not dumped";
    std::size_t received = 0;
    for (auto at = log.find("收到数据包: "); at != std::string::npos;
         at = log.find("收到数据包: ", at + 1))
        ++received;
    EXPECT_EQ(received, 3u) << "the status reply and both reports of the long one\n" << log;
    for (const char* line : {"larkspire::larkspire debug 发送：Packet { id: 16, data: [] }",
                             "larkspire::larkspire debug 总数据大小：1\n",
                             "larkspire::larkspire debug 返回包: Bad\n内容: Length: 1 (0x1)"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n---\n" << log;
    }
}

// ---- short payloads and other failures, per operation --------------------------------------

TEST_F(KeyboardTest, ShortPayloadsGiveTheOperationsError) {
    auto& d = *driver_;
    struct Case {
        const char* name;
        std::uint8_t request;
        Bytes payload;
        std::function<std::optional<Error>()> run;
        bool read_failed;  // else InvalidPacket
    };
    const auto err = [](const auto& r) -> std::optional<Error> {
        if (r) return std::nullopt;
        return r.error();
    };
    // read_failed selects a ReadFailed with unexpected_eof for payloads that end too early; the
    // other cases are well-sized payloads with a bad value, which give InvalidPacket.
    const std::vector<Case> cases = {
        {"status of 2 bytes", 16, {1, 0}, [&] { return err(d.get_status()); }, true},
        {"key states of 31 bytes", 51, Bytes(31, 1), [&] { return err(d.get_keystates()); }, false},
        {"a key state of 3", 51,
         [] {
             Bytes b(32, 1);
             // A key state of 3 is outside the decoded states.
             b[7] = 3;
             return b;
         }(),
         [&] { return err(d.get_keystates()); }, false},
        {"key values of 59 bytes", 50, Bytes(59, 1), [&] { return err(d.get_keyvalues()); }, true},
        {"calibration of 31 bytes", 52, Bytes(31, 1),
         [&] { return err(d.get_key_calibrate_status()); }, false},
        {"hall records of 47 bytes", 108, Bytes(47, 1), [&] { return err(d.get_hall_config()); },
         true},
        {"live records of 47 bytes", 11, Bytes(47, 1),
         [&] { return err(d.get_debug_value_part(0)); }, true},
        {"a live state of 3", 11,
         [] {
             Bytes b(48, 1);
             // Byte 5 is the state of the first six-byte live record (48 bytes hold 8 records).
             b[5] = 3;
             return b;
         }(),
         [&] { return err(d.get_debug_value_part(0)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kb_->answer_next(c.request, {ok(c.payload)});
        const auto e = c.run();
        ASSERT_TRUE(e.has_value());
        if (c.read_failed) {
            ASSERT_TRUE(e->is<ReadFailed>()) << e->debug();
            EXPECT_EQ(e->get_if<ReadFailed>()->io, quillon::error::IoError::unexpected_eof());
        } else {
            EXPECT_TRUE(e->is<InvalidPacket>()) << e->debug();
        }
    }
    // The third key-value reply needs 8 bytes only; a Bad key-state reply with 32 bytes counts.
    take_requests();
    // The key values come as 30, 30 and 4 values of two bytes each, so the last part needs only 8
    // bytes.
    kb_->answer_next(50, {ok(Bytes(60, 0))});
    kb_->answer_next(50, {ok(Bytes(60, 0))});
    kb_->answer_next(50, {ok(Bytes(8, 1))});
    EXPECT_TRUE(d.get_keyvalues());
    // The key-state read decodes a reply with id 2 too, as long as it has at least 32 bytes.
    kb_->answer_next(51, {Message{2, Bytes(40, 0)}});
    EXPECT_TRUE(d.get_keystates());
}

TEST_F(KeyboardTest, FirstFailingPartStopsTheLiveValueRead) {
    // Part 0 gets 48 zero bytes, and parts 1 and 2 are passed on to the model's normal handler.
    kb_->answer_next(11, {ok(Bytes(48, 0))});  // part 0 answers its own
    kb_->handle_next(11, [kb = kb_.get()](const Message& m) { return kb->handle(m); });
    kb_->handle_next(11, [kb = kb_.get()](const Message& m) { return kb->handle(m); });
    // Part 3 is refused with id 2, so the read stops there and four requests were sent.
    kb_->answer_next(11, {Message{2, {}}});
    take_requests();
    testing::internal::CaptureStderr();
    auto r = driver_->get_debug_value();
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<UnexceptedResponse>());
    EXPECT_EQ(take_requests(), indexed(11, 4)) << "parts 4 to 7 are not asked for";
}

TEST_F(KeyboardTest, TextsAndTheirFailures) {
    ASSERT_TRUE(driver_->get_device_name());
    // Bytes 0xFF and 0xFE are not valid UTF-8.
    kb_->set_device_name("\xFF\xFEname");
    auto r = driver_->get_device_name();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<Utf8Error>());
    EXPECT_EQ(driver_->device_name, "Tarn60") << "the old text stays";

    // "0.1.2" selects the older form; anything else clears it, failures keep it.
    for (const auto& [version, older] : std::vector<std::pair<std::string, bool>>{
             {"0.1.2", true}, {"0.1.3", false}, {"0.1.2", true}, {"0.1.2 ", false}}) {
        kb_->set_firmware_version(version);
        ASSERT_TRUE(driver_->get_firmware_version());
        EXPECT_EQ(driver_->older_form(), older) << '"' << version << '"';
    }
    kb_->set_firmware_version("0.1.2");
    ASSERT_TRUE(driver_->get_firmware_version());
    // A refused version reply leaves both the older-form flag and the stored text as they were.
    kb_->answer_next(7, {Message{2, {}}});
    testing::internal::CaptureStderr();
    EXPECT_TRUE(driver_->get_firmware_version().error().is<UnexceptedResponse>());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(driver_->older_form());
    EXPECT_EQ(driver_->firmware_version, "0.1.2");

    testing::internal::CaptureStderr();
    kb_->answer_next(10, {Message{2, {}}});
    EXPECT_EQ(driver_->erase_firmware().error().to_string(), "数据交互时出错");
    kb_->answer_next(9, {Message{2, {}}});
    EXPECT_EQ(driver_->calibration_key({}).error().to_string(), "校准轴体出错");
    testing::internal::GetCapturedStderr();
}

// ---- configuration -------------------------------------------------------------------------

TEST_F(KeyboardTest, OlderFormFlagPicksTheBlob) {
    auto device = larkspire::config::Device::try_from(larkspire::cbor::Device{});
    ASSERT_TRUE(device);
    device->socd_key_pairs = {{1, 2}};
    for (const auto& [version, map_head] :
         std::vector<std::pair<std::string, std::uint8_t>>{{"0.1.2", 0xA9}, {"1.0.0", 0xAB}}) {
        SCOPED_TRACE(version);
        // A new connection starts with the firmware version unknown, so each pass rebuilds the
        // fixture.
        TearDown();
        SetUp();
        kb_->set_firmware_version(version);
        // Right after connecting the version is unknown: it is read before the set.
        ASSERT_TRUE(driver_->set_key_config(*device));
        const auto requests = take_requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0], (Message{7, {}}));
        EXPECT_EQ(requests[1].id, 102);
        ASSERT_FALSE(requests[1].data.empty());
        EXPECT_EQ(requests[1].data[0], map_head) << "a map of 9 or 11 keys";
        // The keyboard model applied exactly the blob the driver sent.
        EXPECT_EQ(kb_->applied_key_config(), requests[1].data);

        // It loads back in the same form; the older one without pairs.
        auto loaded = driver_->load_key_config();
        ASSERT_TRUE(loaded) << error_of(loaded);
        // The older form carries no SOCD pairs, so none load back.
        EXPECT_EQ(loaded->socd_key_pairs.size(), map_head == 0xAB ? 1u : 0u);
        EXPECT_EQ(take_requests(), (std::vector<Message>{{100, {}}})) << "the version is known";
    }
    // A reply of any id is decoded; an empty payload does not decode.
    kb_->answer_next(100, {Message{2, {}}});
    auto r = driver_->load_key_config();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<ConfigCborParseFailed>()) << r.error().debug();
}

TEST_F(V3Test, CacheKeepsItsContentAfterAFailedLoad) {
    take_requests();
    // On an empty key cache the set fails before any request is sent.
    auto r = driver_->set_key_config();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<EmptyConfig>());
    EXPECT_TRUE(take_requests().empty()) << "a set on an empty cache sends nothing";

    const auto blob = quillonv3::cbor::CborConvertor::to_cbor(quillonv3::cbor::Device{});
    kb_->set_saved_key_config(blob);
    ASSERT_TRUE(driver_->load_key_config());
    ASSERT_TRUE(driver_->key_cache.has_value());
    const auto cached = *driver_->key_cache;

    // 0xFF is a CBOR break byte with no open item, so this blob does not parse.
    kb_->answer_next(100, {ok({0xFF, 0x00})});
    r = driver_->load_key_config();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<ConfigCborParseFailed>());
    // The failed load leaves the cache exactly as it was after the successful one.
    EXPECT_EQ(driver_->key_cache, cached);

    take_requests();
    ASSERT_TRUE(driver_->set_key_config());
    const auto requests = take_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (Message{102, blob})) << "sends back exactly what it read";
}

// ---- faults at every report ------------------------------------------------------------------

TEST_F(KeyboardTest, FaultAtEveryReportGivesItsErrorWithinTheBound) {
    // get_hall_config: eight requests of one report, eight replies of one report each; the
    // configuration load: one request, a reply of three reports.
    kb_->set_saved_key_config(Bytes(150, 0xA0));
    struct Op {
        const char* name;
        std::function<std::optional<Error>()> run;
        std::size_t reports;  // output reports when nothing fails
    };
    auto& d = *driver_;
    const auto err = [](const auto& r) -> std::optional<Error> {
        if (r) return std::nullopt;
        return r.error();
    };
    // The hall read sends 8 single-report requests. The load gets a 150-byte reply: 61 bytes, then
    // 64, then 25, which takes one request and two continuation requests, or 3 output reports.
    const std::vector<Op> ops = {
        {"get_hall_config", [&] { return err(d.get_hall_config()); }, 8},
        {"load",
         [&] {
             return err(d.exchange().request(Packet{100, {}}));
         },
         3},
    };
    for (const Op& op : ops) {
        for (std::size_t k = 0; k < op.reports; ++k) {
            SCOPED_TRACE(std::string(op.name) + " report " + std::to_string(k));
            ASSERT_TRUE(*d.ping());
            take_requests();
            // Fails the k-th write of the operation, which must surface as Disconnect whichever
            // report it hits.
            device_.fail_write_at(k);
            auto e = op.run();
            ASSERT_TRUE(e.has_value());
            EXPECT_TRUE(e->is<Disconnect>()) << e->debug();

            // The device drops this report: its reply never comes.
            ASSERT_TRUE(*d.ping());
            auto kb = kb_;
            // Shared so that the copies of the responder the device keeps all count the same
            // reports; report k is swallowed and everything else goes to the model.
            auto seen = std::make_shared<std::size_t>(0);
            device_.set_responder(
                [kb, seen, k](hidemu::Device& dev, std::span<const std::uint8_t> report) {
                    if ((*seen)++ == k) return;
                    kb->on_output(dev, report);
                });
            const auto start = std::chrono::steady_clock::now();
            e = op.run();
            // Within a few of its 150 ms reply bounds, far from the default bound of 10 s.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
            ASSERT_TRUE(e.has_value());
            EXPECT_TRUE(e->is<ReadFailed>()) << e->debug();
            // Puts the keyboard model back as the responder for the next round.
            device_.set_responder(kb_);
        }
    }
}

}  // namespace
