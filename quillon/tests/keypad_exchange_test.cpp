// The keypad exchange over the real HID transport, against emulated keypads.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <thread>

#include "hidemu/hidemu.hpp"
#include "hidemu/packet_device.hpp"
#include "quillon/keypad.hpp"
#include "quillon_configurator/device.hpp"

namespace {

using quillon::error::Disconnect;
using quillon::error::InvalidPacket;
using quillon::error::ReadFailed;
using quillon::keypad::Exchange;
using quillon::keypad::Op;
using quillon::keypad::Timing;
using quillon::packet::Packet;
using quillon_configurator::device::HidDevice;

struct TestFamily {
    static constexpr std::string_view kLogTarget = "quillon4k::quillon";
    static constexpr std::string_view kSourceDir = "quillonv2";
    static constexpr quillon::keypad::CheckLines kCheckLines = {
        49, 62, 80, 100, 148, 162, 174, 186, 198, 210, 222, 234, 246, 258, 270};
};

// Pauses are recorded, not slept: each entry is the number of output reports the device had
// received when the pause began.
std::vector<std::size_t> g_pauses;
std::optional<hidemu::Device> g_device;

void record_pause(std::chrono::milliseconds d) {
    EXPECT_EQ(d, std::chrono::milliseconds(5));
    g_pauses.push_back(g_device ? g_device->output_reports().size() : 0);
}

class ExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hidemu::reset();
        g_pauses.clear();
        device_ =
            hidemu::add_device({.path = "/dev/hidraw7", .vendor_id = 0x5D3E, .product_id = 0xFE07});
        g_device = device_;
        keypad_ = std::make_shared<hidemu::PacketDevice>();
        device_.set_responder(keypad_);
        auto hid = HidDevice::open_path("/dev/hidraw7");
        ASSERT_TRUE(hid.has_value());
        Timing timing;
        timing.pause = &record_pause;
        timing.reply_timeout_ms = 200;
        timing.ping_timeout_ms = 50;
        x_.emplace(std::move(*hid), timing);
    }
    void TearDown() override {
        x_.reset();
        g_device.reset();
        hidemu::reset();
    }

    // The device answers every request with this id by one reply, and pings.
    void answer(std::uint8_t request, std::uint8_t reply_id, std::vector<std::uint8_t> payload) {
        keypad_->set_handler([=](const hidemu::Message& m) -> hidemu::Replies {
            if (m.id == 0x03 && request != 0x03) return hidemu::answer_ping(m);
            if (m.id != request) return {};
            return {hidemu::Message{reply_id, payload}};
        });
    }

    hidemu::Device device_{nullptr};
    std::shared_ptr<hidemu::PacketDevice> keypad_;
    std::optional<Exchange<HidDevice, TestFamily>> x_;
};

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return out;
}

TEST_F(ExchangeTest, RepliesOfEveryLengthWithTheirContinuationRequests) {
    struct Case {
        std::size_t length;
        std::size_t continuations;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{61, 0}, Case{62, 1}, Case{125, 1},
                         Case{126, 2}, Case{65535, 1024}}) {
        SCOPED_TRACE(c.length);
        keypad_->clear_records();
        device_.clear_output_reports();
        g_pauses.clear();
        const auto payload = counting(c.length);
        answer(0x10, 0x01, payload);

        auto reply = x_->request(Packet{0x10, {}});
        ASSERT_TRUE(reply.has_value()) << reply.error().debug();
        EXPECT_EQ(reply->id, 0x01);
        EXPECT_EQ(reply->data, payload);

        // Sequence numbers count from 1 and wrap from 255 to 0.
        const auto seqs = keypad_->continuations();
        ASSERT_EQ(seqs.size(), c.continuations);
        for (std::size_t k = 0; k < seqs.size(); ++k) {
            ASSERT_EQ(seqs[k], static_cast<std::uint8_t>((k + 1) % 256)) << k;
        }
        // Each continuation request is one report 00 id 00 01 seq, paused like any request.
        const auto out = device_.output_reports();
        ASSERT_EQ(out.size(), 1 + c.continuations);
        if (c.continuations > 0) {
            hidemu::Bytes expected(65, 0);
            expected[1] = 0x01;
            expected[3] = 0x01;
            expected[4] = 0x01;
            EXPECT_EQ(out[1].data, expected);
        }
        std::vector<std::size_t> pauses(out.size());
        for (std::size_t i = 0; i < pauses.size(); ++i)
            pauses[i] = i + 1;
        EXPECT_EQ(g_pauses, pauses) << "one pause after every report";
    }
}

TEST_F(ExchangeTest, FailedWriteStopsAtOnceWithoutAPause) {
    // Three reports (a 200-byte payload); the second one fails.
    device_.fail_write_at(1);
    auto r = x_->write(Packet{0x66, counting(200)});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<Disconnect>());
    EXPECT_EQ(device_.output_reports().size(), 1u);
    EXPECT_EQ(g_pauses, (std::vector<std::size_t>{1}));
}

TEST_F(ExchangeTest, LargeWritePadsShortPayloadsTo62Bytes) {
    answer(0x67, 0x01, {});
    ASSERT_TRUE(x_->request(Packet{0x67, {9, 8, 7}}, quillon::keypad::Framing::Large).has_value());
    const auto req = keypad_->requests();
    ASSERT_EQ(req.size(), 1u);
    std::vector<std::uint8_t> padded(62, 0);
    padded[0] = 9, padded[1] = 8, padded[2] = 7;
    EXPECT_EQ(req[0].data, padded);
    EXPECT_EQ(device_.output_reports().size(), 2u);
}

TEST_F(ExchangeTest, EveryTransportFailureIsDisconnect) {
    // Unplugged at the request, at the first and at the second continuation request.
    for (std::size_t k : {0u, 1u, 2u}) {
        SCOPED_TRACE(k);
        TearDown();
        SetUp();
        answer(0x64, 0x01, counting(200));
        device_.unplug_at_write(k);
        auto r = x_->request(Packet{0x64, {}});
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().is<Disconnect>()) << r.error().debug();
    }
    // A failing read of the first report, and of the report after a continuation request.
    for (bool in_continuation : {false, true}) {
        SCOPED_TRACE(in_continuation);
        TearDown();
        SetUp();
        answer(0x64, 0x01, counting(100));
        auto keypad = keypad_;
        device_.set_responder(
            [keypad, in_continuation](hidemu::Device& d, std::span<const std::uint8_t> report) {
                const bool continuation = report[1] == 0x01 && report[3] == 1 && report[4] == 1;
                if (continuation == in_continuation) d.fail_next_read();
                keypad->on_output(d, report);
            });
        auto r = x_->request(Packet{0x64, {}});
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().is<Disconnect>()) << r.error().debug();
        EXPECT_EQ(keypad_->continuations().size(), in_continuation ? 1u : 0u);
    }
}

TEST_F(ExchangeTest, UnknownReplyIdIsInvalidPacket) {
    for (int bad : {4, 17, 99, 110, 200}) {
        SCOPED_TRACE(bad);
        answer(0x10, 0x01, {1, 2, 3});
        // The reply before was abandoned: a ping brings the device back in step first.
        ASSERT_TRUE(*x_->ping());
        device_.replace_next_reply_id(static_cast<std::uint8_t>(bad));
        auto r = x_->request(Packet{0x10, {}});
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().is<InvalidPacket>());
    }
}

TEST_F(ExchangeTest, ShortReportReadsAsZeros) {
    // Only the id arrives: the length bytes read as zero, so the reply is empty.
    answer(0x10, 0x01, {1, 2, 3});
    device_.truncate_input(1);
    auto r = x_->request(Packet{0x10, {}});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (Packet{0x01, {}}));
}

TEST_F(ExchangeTest, SilentDeviceFailsWithReadFailedWithinTheBound) {
    device_.set_silent(true);
    const auto start = std::chrono::steady_clock::now();
    auto r = x_->request(Packet{0x10, {}});
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<ReadFailed>());
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the wait is bounded";
}

// Answers a ping with Ping, request 0x64 with 200 bytes and every other request with 3 bytes,
// each payload starting with the request's id, so that a reply shows whose it is.
hidemu::Replies echo(const hidemu::Message& m) {
    if (m.id == 0x03) return {hidemu::Message{0x03, {}}};
    std::vector<std::uint8_t> payload(m.id == 0x64 ? 200 : 3, 0xEE);
    payload[0] = m.id;
    return {hidemu::Message{0x01, payload}};
}

std::vector<std::uint8_t> request_ids(const hidemu::PacketDevice& keypad) {
    std::vector<std::uint8_t> ids;
    for (const auto& m : keypad.requests())
        ids.push_back(m.id);
    return ids;
}

TEST_F(ExchangeTest, LateRepliesNeverAnswerAnotherRequest) {
    using namespace std::chrono_literals;
    Timing timing = x_->timing();
    timing.reply_timeout_ms = 100;
    timing.ping_timeout_ms = 100;
    x_->set_timing(timing);
    keypad_->set_handler(echo);

    // The first step's reply (or, in_continuation, the report after its first continuation
    // request) comes `late` after the device produced it; the steps after it run at once. Late
    // is far past the 100 ms bounds, so that a busy machine can neither wake the first read after
    // the late reply came nor stretch the later steps until it comes.
    constexpr std::uint8_t kPing = 0x03;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> steps;  // request ids; kPing: ping()
        std::chrono::milliseconds late;
        bool in_continuation;
    };
    const std::vector<Case> cases = {
        {"late", {0x07, 0x08, 0x10}, 600ms, false},
        {"later still", {0x07, 0x08, 0x10}, 900ms, false},
        {"late during a continuation", {0x64, 0x08, 0x64}, 600ms, true},
        {"late before a ping", {0x07, kPing, 0x08}, 600ms, false},
        {"late before a set", {0x07, 0x66, 0x08}, 600ms, false},
        {"late ping reply before a request", {kPing, 0x08, 0x10}, 600ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool armed = c.in_continuation;
        auto keypad = keypad_;
        device_.set_responder(
            [&armed, keypad, late = c.late](hidemu::Device& d, std::span<const std::uint8_t> r) {
                const bool continuation = r[1] == 0x01 && r[3] == 1 && r[4] == 1;
                d.set_reply_delay(armed && continuation ? late : 0ms);
                if (continuation) armed = false;
                keypad->on_output(d, r);
            });
        if (!c.in_continuation) keypad_->delay_next(c.steps[0], c.late);

        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const std::uint8_t id = c.steps[i];
            SCOPED_TRACE(i);
            if (id == kPing) {
                auto r = x_->ping();
                ASSERT_TRUE(r.has_value()) << r.error().debug();
                EXPECT_EQ(*r, i != 0) << "the late ping times out, a later one is answered";
                continue;
            }
            // A set carries a payload of two reports; everything else none.
            const std::size_t payload = id == 0x66 ? 100 : 0;
            auto r = x_->request(Packet{id, std::vector<std::uint8_t>(payload, 0x5A)});
            if (i == 0) {
                ASSERT_FALSE(r.has_value());
                EXPECT_TRUE(r.error().is<ReadFailed>()) << r.error().debug();
                continue;
            }
            ASSERT_TRUE(r.has_value()) << r.error().debug();
            ASSERT_FALSE(r->data.empty());
            EXPECT_EQ(r->data[0], id) << "got the reply of request " << int{r->data[0]};
            EXPECT_EQ(r->data.size(), id == 0x64 ? 200u : 3u);
        }
        // Whatever was late has landed by now: the device is in step, and stays so without
        // further pings.
        std::this_thread::sleep_for(c.late + 50ms);
        keypad_->clear_records();
        for (const std::uint8_t id : {std::uint8_t{0x07}, std::uint8_t{0x10}}) {
            auto r = x_->request(Packet{id, {}});
            ASSERT_TRUE(r.has_value()) << r.error().debug();
            EXPECT_EQ(r->data[0], id);
        }
        EXPECT_EQ(request_ids(*keypad_), (std::vector<std::uint8_t>{0x07, 0x10}));
    }
}

TEST_F(ExchangeTest, DeviceInStepSeesNoExtraTraffic) {
    keypad_->set_handler(echo);
    for (const std::uint8_t id : std::vector<std::uint8_t>{0x07, 0x64, 0x08, 0x66, 0x10}) {
        auto r = x_->request(Packet{id, {}});
        ASSERT_TRUE(r.has_value()) << r.error().debug();
        EXPECT_EQ(r->data[0], id);
    }
    ASSERT_TRUE(*x_->ping());
    EXPECT_EQ(request_ids(*keypad_),
              (std::vector<std::uint8_t>{0x07, 0x64, 0x08, 0x66, 0x10, 0x03}));
    EXPECT_TRUE(x_->in_step());
}

TEST_F(ExchangeTest, DeviceThatCannotBeResynchronisedFailsWithReadFailed) {
    // Answers its first request late (long after its 200 ms bound, however busy the machine)
    // and never answers a ping.
    keypad_->set_handler([](const hidemu::Message& m) -> hidemu::Replies {
        if (m.id == 0x03) return {};
        return echo(m);
    });
    keypad_->delay_next(0x07, std::chrono::seconds(5));
    EXPECT_TRUE(x_->request(Packet{0x07, {}}).error().is<ReadFailed>());
    auto r = x_->request(Packet{0x08, {}});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<ReadFailed>()) << r.error().debug();
    EXPECT_EQ(request_ids(*keypad_), (std::vector<std::uint8_t>{0x07, 0x03}))
        << "the request is not sent while the device is out of step";
}

// A device that streams input reports unasked, one every `every`, for far longer than any
// bound: the first report starts a reply of 65,535 bytes with this id.
void stream_on_request(hidemu::Device& device, std::uint8_t id, std::chrono::milliseconds every) {
    device.set_responder(
        [id, every, started = false](hidemu::Device& d, std::span<const std::uint8_t>) mutable {
            if (started) return;
            started = true;
            std::vector<std::uint8_t> first(64, 0xAB);
            first[0] = id;
            first[1] = 0xFF;
            first[2] = 0xFF;
            d.send_input(first);
            for (int i = 1; i < 2000; ++i)
                d.send_input(std::vector<std::uint8_t>(64, 0xCD), every * i);
        });
}

TEST_F(ExchangeTest, WholeExchangeHasADeadline) {
    Timing timing = x_->timing();
    timing.reply_timeout_ms = 100;  // every single report comes well within this
    timing.exchange_timeout_ms = 300;
    x_->set_timing(timing);
    stream_on_request(device_, 0x01, std::chrono::milliseconds(10));
    const auto start = std::chrono::steady_clock::now();
    auto r = x_->request(Packet{0x64, {}});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<ReadFailed>()) << r.error().debug();
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    EXPECT_FALSE(x_->in_step());
}

TEST_F(ExchangeTest, PingWaitsItsTimeOutInAll) {
    stream_on_request(device_, 0x03, std::chrono::milliseconds(5));
    const auto start = std::chrono::steady_clock::now();
    auto r = x_->ping();  // 50 ms in all
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.has_value()) << r.error().debug();
    EXPECT_TRUE(*r);
    EXPECT_GE(took, std::chrono::milliseconds(45));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_FALSE(x_->in_step()) << "the rest of that reply may still come";
}

TEST_F(ExchangeTest, PingOutcomes) {
    struct Case {
        const char* name;
        std::optional<std::uint8_t> reply_id;  // none: silent
        std::size_t payload;
        bool expected;
    };
    for (const Case c : {Case{"silent", std::nullopt, 0, false}, Case{"ping", 3, 0, true},
                         Case{"ping with payload", 3, 5, true}, Case{"ok", 1, 0, false},
                         Case{"bad", 2, 0, false}}) {
        SCOPED_TRACE(c.name);
        if (c.reply_id) {
            answer(0x03, *c.reply_id, counting(c.payload));
        } else {
            keypad_->set_handler({});
        }
        auto r = x_->ping();
        ASSERT_TRUE(r.has_value()) << r.error().debug();
        EXPECT_EQ(*r, c.expected);
    }
    answer(0x03, 0x03, {});
    device_.replace_next_reply_id(4);
    auto r = x_->ping();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<InvalidPacket>());
}

TEST_F(ExchangeTest, ReplyAlreadyThereWhenTheTimeIsUpIsStillTaken) {
    // A thread held up past its bound on a busy machine finds the answer waiting: it is read,
    // not taken for silence. (The emulated device answers as the request is written.)
    Timing timing = x_->timing();
    timing.ping_timeout_ms = 0;
    timing.exchange_timeout_ms = 0;
    x_->set_timing(timing);
    answer(0x03, 0x03, {});
    auto ping = x_->ping();
    ASSERT_TRUE(ping.has_value()) << ping.error().debug();
    EXPECT_TRUE(*ping);
    EXPECT_TRUE(x_->in_step());
    for (const std::size_t length : {5, 200}) {  // one report, and one with continuations
        SCOPED_TRACE(length);
        answer(0x10, 0x01, counting(length));
        auto reply = x_->request(Packet{0x10, {}});
        ASSERT_TRUE(reply.has_value()) << reply.error().debug();
        EXPECT_EQ(reply->data, counting(length));
    }
    // With nothing there it still fails at once, as a silent device does.
    keypad_->set_handler({});
    auto silent = x_->request(Packet{0x10, {}});
    ASSERT_FALSE(silent.has_value());
    EXPECT_TRUE(silent.error().is<ReadFailed>()) << silent.error().debug();
}

TEST_F(ExchangeTest, LongPingReplyIsReadWithoutContinuationRequests) {
    // The device waits for continuation requests, which ping never sends: the first report
    // that does not come ends the wait, and the answer rests on the id alone.
    answer(0x03, 0x03, counting(300));
    device_.clear_calls();
    auto r = x_->ping();
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(*r);
    EXPECT_TRUE(keypad_->continuations().empty());
    EXPECT_EQ(device_.output_reports().size(), 1u);
    std::size_t timed_out = 0;
    for (const auto& c : device_.calls())
        timed_out += c.op == hidemu::Op::ReadTimeout && c.result == 0 ? 1 : 0;
    EXPECT_LE(timed_out, 1u) << "one time-out, not one per missing report";

    // A device that streams every report unasked is read whole.
    device_.set_responder([](hidemu::Device& d, std::span<const std::uint8_t>) {
        std::vector<std::uint8_t> first(64, 0);
        first[0] = 0x03;
        first[2] = 70;
        d.send_input(first);
        d.send_input(std::vector<std::uint8_t>(64, 0xAA));
    });
    EXPECT_TRUE(*x_->ping());
    EXPECT_EQ(hidemu::queued_reports(x_->device().handle()), 0u) << "both reports were read";
}

TEST_F(ExchangeTest, ReplyCheckPrintsTwoLinesEvenWithLoggingOff) {
    quillon::log::set_level(quillon::log::Level::off);
    const Packet bad{2, {}};
    const Packet ok{1, {5}};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(x_->check(Op::GetStatus, ok));
    EXPECT_FALSE(x_->check(Op::GetStatus, bad));
    EXPECT_FALSE(x_->check(Op::EraseFirmware, Packet{0x02, {0x41, 0x00}}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[quillonv2/src/quillon:80:13] packet.id = 2\n"
              "[quillonv2/src/quillon:81:13] packet.data.hex_dump() = Length: 0 (0x0) bytes\n"
              "[quillonv2/src/quillon:258:13] packet.id = 2\n"
              "[quillonv2/src/quillon:259:13] packet.data.hex_dump() = Length: 2 (0x2) bytes\n"
              "0000:   41 00" +
                  std::string(45 + 3, ' ') + "A.\n");
    quillon::log::set_level(quillon::log::Level::info);
}

TEST_F(ExchangeTest, DebugLogsOfRequestAndReply) {
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    sink->set_pattern("%n %l %v");
    quillon::log::sinks()->add_sink(sink);
    quillon::log::set_level(quillon::log::Level::debug);

    answer(0x10, 0x01, {0xAB});
    ASSERT_TRUE(x_->request(Packet{0x10, {}}).has_value());

    quillon::log::sinks()->remove_sink(sink);
    quillon::log::set_level(quillon::log::Level::info);
    const std::string log = captured.str();
    for (const char* line : {
             "quillon4k::quillon debug 发送：Packet { id: 16, data: [] }\n",
             "quillon4k::quillon debug 总数据大小：0\n",
             "quillon4k::quillon debug raw：Length: 65 (0x41) bytes\n0000:   00 10 00 00",
             "quillon4k::quillon debug 收到数据包: Length: 64 (0x40) bytes\n0000:   01 00 01 ab",
             "quillon4k::quillon debug 返回包: Ok\n内容: Length: 1 (0x1) bytes\n0000:   ab",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n---\n" << log;
    }
}

}  // namespace
