/*
 * Tests PacketDevice, the responder that reassembles a raw device's output reports into request
 * Messages and paces its reply Messages out as input reports. Each test installs a handler or
 * scripts per-request replies. It then drives the device with the host_frames helpers and checks
 * two things: what the host reads, and what the responder recorded. The records are requests,
 * continuation sequence numbers, framing errors and whether a reply is still pending. The tests
 * cover reassembly at report boundaries, paced long replies, sequence wrap and policies, scripted,
 * delayed and unsolicited replies, broken framing, and device-level faults.
 */
#include "hidemu/packet_device.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "host_frames.hpp"

namespace {

using namespace std::chrono_literals;
using hidemu::Bytes;
using hidemu::Message;
using hidemu::Replies;
using hidemu::SequencePolicy;
using namespace hidemu_test;

// Byte i is i*7 + 1 modulo 256, so bytes misplaced at a report boundary show up as a mismatch.
Bytes counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return b;
}

// packet_ is constructed with the fixture and set as the device's responder before the handle is
// opened.
class PacketDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hidemu::DeviceSpec spec;
        spec.path = "/dev/hidraw0";
        spec.vendor_id = 0x5D3E;
        spec.product_id = 0xFE07;
        device_ = hidemu::add_device(spec);
        device_->set_responder(packet_);
        handle_.reset(hid_open_path("/dev/hidraw0"));
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override {
        handle_.reset();
        hidemu::reset();
    }

    std::shared_ptr<hidemu::PacketDevice> packet_ = std::make_shared<hidemu::PacketDevice>();
    std::optional<hidemu::Device> device_;
    Handle handle_;
};

TEST_F(PacketDeviceTest, PingDeviceAnswersPingsOnly) {
    // Request 3 with an empty payload gets a 64-byte report: id 3, length 0, zero fill. Id 8, and
    // id 3 with a payload, get nothing, but all three are recorded.
    packet_->set_handler(hidemu::answer_ping);
    send(handle_.get(), 3);
    const auto reply = receive(handle_.get());
    Bytes expected(64, 0);
    expected[0] = 3;
    EXPECT_EQ(reply, expected);

    send(handle_.get(), 8);
    send(handle_.get(), 3, {1});
    EXPECT_FALSE(receive(handle_.get(), 20));
    EXPECT_EQ(packet_->requests(), (std::vector<Message>{{3, {}}, {8, {}}, {3, {1}}}));
    EXPECT_EQ(hidemu::make_ping_device()->requests().size(), 0u);
}

TEST_F(PacketDeviceTest, RequestsAreReassembledFromOutputReports) {
    // The sizes straddle report boundaries. 61 fills the first output report and 62 spills one
    // byte into a second. 124 fills two reports (61 + 63) and 125 spills into a third.
    for (const std::size_t size : {0, 1, 61, 62, 124, 125, 126, 200, 1000}) {
        const Bytes payload = counting(size);
        send(handle_.get(), 0x66, payload);
        ASSERT_FALSE(packet_->requests().empty());
        EXPECT_EQ(packet_->requests().back(), (Message{0x66, payload})) << size;
    }
    EXPECT_EQ(packet_->requests().size(), 9u);
    EXPECT_EQ(packet_->framing_errors(), 0u);
}

TEST_F(PacketDeviceTest, LongRepliesWaitForEachContinuationRequest) {
    // The handler reads payload bytes 0 and 1 as a big-endian reply size.
    packet_->set_handler([](const Message& m) {  // the request asks for a reply size
        return Replies{
            {0x0B, counting(static_cast<std::size_t>(m.data.at(0)) << 8 | m.data.at(1))}};
    });
    for (const std::size_t size : {0, 61, 62, 125, 126, 300, 1000}) {
        packet_->clear_records();
        send(handle_.get(), 0x64,
             {static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF)});
        EXPECT_EQ(receive_reply(handle_.get()), (Message{0x0B, counting(size)})) << size;
        // Reports after the first hold 64 bytes each. So 300 needs (239 + 63) / 64 = 4
        // continuations, 62 needs 1, and any size up to 61 needs none.
        const std::size_t further = size <= 61 ? 0 : (size - 61 + 63) / 64;
        std::vector<std::uint8_t> seqs(further);
        std::iota(seqs.begin(), seqs.end(), std::uint8_t{1});
        EXPECT_EQ(packet_->continuations(), seqs) << size;
        // Once the last report has gone out, nothing is pending.
        EXPECT_FALSE(packet_->reply_pending());
    }
}

TEST_F(PacketDeviceTest, ReplyBoundaries) {
    // 61 bytes fit the first report; 62 need one continuation whose report holds the last byte
    // at byte 0, the rest zero.
    packet_->answer_next(1, {{0x0B, counting(61)}});
    // The two scripts for id 1 are used in order, one per request.
    packet_->answer_next(1, {{0x0B, counting(62)}});
    send(handle_.get(), 1);
    auto first = receive(handle_.get());
    ASSERT_TRUE(first);
    // Byte 2 is the length's low byte.
    EXPECT_EQ((*first)[2], 61);
    EXPECT_FALSE(packet_->reply_pending());

    send(handle_.get(), 1);
    ASSERT_TRUE(receive(handle_.get()));
    EXPECT_TRUE(packet_->reply_pending());
    // The continuation request is report id 0, then id 0x0B, length 0 1, and sequence 1.
    const Bytes continuation = frame(0x0B, {1}).front();
    EXPECT_EQ(Bytes(continuation.begin(), continuation.begin() + 6), (Bytes{0, 0x0B, 0, 1, 1, 0}));
    send(handle_.get(), 0x0B, {1});
    Bytes last(64, 0);
    last[0] = counting(62)[61];
    EXPECT_EQ(receive(handle_.get()), last);
}

TEST_F(PacketDeviceTest, SequenceNumbersWrapFrom255To0) {
    // 61 + 64*257 + 3 bytes need 257 full continuations plus one more for the last 3 bytes. Both
    // sides count the sequence in a u8, so the 256th continuation carries 0.
    const Bytes payload = counting(61 + 64 * 257 + 3);  // 258 continuations
    packet_->answer_next(9, {{9, payload}});
    send(handle_.get(), 9);
    EXPECT_EQ(receive_reply(handle_.get()), (Message{9, payload}));
    const auto seqs = packet_->continuations();
    ASSERT_EQ(seqs.size(), 258u);
    EXPECT_EQ(seqs[254], 255);
    EXPECT_EQ(seqs[255], 0);
    EXPECT_EQ(seqs[257], 2);
}

// The continuation carries sequence 7 where 1 is due. Accept sends the next 64 bytes anyway,
// Ignore drops it and keeps waiting, and Abandon drops the reply. The wrong number is recorded
// under every policy.
TEST_F(PacketDeviceTest, WrongSequenceNumberFollowsThePolicy) {
    const Bytes payload = counting(200);
    for (const SequencePolicy policy :
         {SequencePolicy::Accept, SequencePolicy::Ignore, SequencePolicy::Abandon}) {
        packet_->clear_records();
        packet_->set_sequence_policy(policy);
        packet_->answer_next(2, {{0x65, payload}});
        send(handle_.get(), 2);
        ASSERT_TRUE(receive(handle_.get()));
        send(handle_.get(), 0x65, {7});
        const auto next = receive(handle_.get(), 20);
        EXPECT_EQ(packet_->continuations(), (std::vector<std::uint8_t>{7}));
        switch (policy) {
            case SequencePolicy::Accept:
                ASSERT_TRUE(next);
                EXPECT_EQ(Bytes(next->begin(), next->end()),
                          Bytes(payload.begin() + 61, payload.begin() + 125));
                break;
            case SequencePolicy::Ignore:
                EXPECT_FALSE(next);
                EXPECT_TRUE(packet_->reply_pending());
                send(handle_.get(), 0x65, {1});
                EXPECT_TRUE(receive(handle_.get()));
                break;
            case SequencePolicy::Abandon:
                EXPECT_FALSE(next);
                EXPECT_FALSE(packet_->reply_pending());
                break;
        }
        send(handle_.get(), 3);  // a new request ends whatever is left
        EXPECT_FALSE(packet_->reply_pending());
        EXPECT_FALSE(receive(handle_.get(), 0));
    }
}

// A new request drops a reply that is waiting for continuations. After that, a continuation-shaped
// request is recorded as an ordinary request, and answer_ping leaves it unanswered.
TEST_F(PacketDeviceTest, NewRequestGivesUpAPendingReply) {
    packet_->set_handler(hidemu::answer_ping);
    packet_->answer_next(0x64, {{0x0B, counting(100)}});
    send(handle_.get(), 0x64);
    ASSERT_TRUE(receive(handle_.get()));
    ASSERT_TRUE(packet_->reply_pending());
    send(handle_.get(), 3);
    EXPECT_EQ(receive_reply(handle_.get()), (Message{3, {}}));
    EXPECT_FALSE(packet_->reply_pending());
    // A continuation request now is an ordinary request.
    send(handle_.get(), 0x0B, {1});
    EXPECT_FALSE(receive(handle_.get(), 20));
    EXPECT_EQ(packet_->requests().back(), (Message{0x0B, {1}}));
    EXPECT_TRUE(packet_->continuations().empty());
}

// The scripts for id 8 are used one per request in the order set, answer_next and handle_next
// alike. Once all three are used, the handler answers again. Each Message in a script's list goes
// out as its own reply.
TEST_F(PacketDeviceTest, ScriptedRepliesOverrideTheHandlerOnce) {
    packet_->set_handler([](const Message& m) { return Replies{{1, m.data}}; });
    packet_->answer_next(8, {{2, {0x42}}});
    packet_->answer_next(8, {});  // then no answer at all
    packet_->handle_next(8, [](const Message&) { return Replies{{1, {7}}, {3, {}}}; });
    send(handle_.get(), 8, {5});
    EXPECT_EQ(receive_reply(handle_.get()), (Message{2, {0x42}}));
    send(handle_.get(), 8, {5});
    EXPECT_FALSE(receive(handle_.get(), 20));
    send(handle_.get(), 8, {5});
    EXPECT_EQ(receive_reply(handle_.get()), (Message{1, {7}}));  // and an extra reply after it
    EXPECT_EQ(receive_reply(handle_.get()), (Message{3, {}}));
    send(handle_.get(), 8, {5});
    EXPECT_EQ(receive_reply(handle_.get()), (Message{1, {5}}));
}

TEST_F(PacketDeviceTest, ExtraReplyFollowsALongReplyOnlyWhenItIsDone) {
    const Bytes payload = counting(130);
    packet_->answer_next(6, {{6, payload}, {1, {}}});
    send(handle_.get(), 6);
    // The extra reply {1} is held back until the 130-byte reply's two continuations are done.
    EXPECT_EQ(receive_reply(handle_.get()), (Message{6, payload}));  // checks nothing comes early
    EXPECT_EQ(receive_reply(handle_.get()), (Message{1, {}}));
}

TEST_F(PacketDeviceTest, DelayedRepliesComeLateOnce) {
    const Bytes payload = counting(100);
    packet_->set_handler([&](const Message&) { return Replies{{1, payload}}; });
    // Late enough that a busy machine never reaches the first read after the reply came.
    packet_->delay_next(5, 300ms);
    const auto start = hidemu::Clock::now();
    send(handle_.get(), 5);
    EXPECT_FALSE(receive(handle_.get(), 0));
    EXPECT_EQ(receive_reply(handle_.get(), 1, 5000), (Message{1, payload}));
    // The delay holds back the first report and again the continuation's report, so two 300 ms
    // waits make at least 600 ms.
    EXPECT_GE(hidemu::Clock::now() - start, 600ms);  // the continuation report came late too

    send(handle_.get(), 5);  // once only
    EXPECT_TRUE(receive(handle_.get(), 0));
}

TEST_F(PacketDeviceTest, SlowRequestStaysSlowUntilSetBack) {
    packet_->set_handler([&](const Message& m) { return Replies{{1, {m.id}}}; });
    // Late enough that a busy machine never reaches the first read after the reply came.
    packet_->delay_replies(5, 300ms);
    packet_->delay_next(5, 200ms);
    // 0 when the reply was readable at once, else how long it took.
    const auto late = [&](std::uint8_t id) {
        const auto start = hidemu::Clock::now();
        send(handle_.get(), id);
        if (const auto now = receive(handle_.get(), 0)) {
            // The immediate report is id 1, length 0 1, then the request's id.
            EXPECT_EQ(Bytes(now->begin(), now->begin() + 4), (Bytes{1, 0, 1, id}));
            return 0ms;
        }
        EXPECT_EQ(receive_reply(handle_.get(), 1, 5000), (Message{1, {id}}));
        return std::chrono::duration_cast<std::chrono::milliseconds>(hidemu::Clock::now() - start);
    };
    EXPECT_GE(late(5), 500ms) << "the one-shot delay adds to it";
    EXPECT_GE(late(5), 300ms) << "every time";
    EXPECT_EQ(late(6), 0ms) << "other requests are on time";
    // A delay of 0 ms removes the standing delay.
    packet_->delay_replies(5, 0ms);
    EXPECT_EQ(late(5), 0ms);
}

TEST_F(PacketDeviceTest, UnsolicitedReplyNeedsNoRequest) {
    // send pushes a reply with no request before it, so nothing is recorded as a request.
    packet_->send(*device_, {16, {1, 2}});
    EXPECT_EQ(receive_reply(handle_.get()), (Message{16, {1, 2}}));
    EXPECT_TRUE(packet_->requests().empty());
}

TEST_F(PacketDeviceTest, BrokenFramingIsCountedAndResynchronised) {
    const Bytes payload = counting(100);
    auto reports = frame(0x66, payload);
    Bytes numbered = reports[0];
    numbered[0] = 1;  // a report id other than 0 is no part of the protocol
    ASSERT_EQ(hid_write(handle_.get(), numbered.data(), numbered.size()), 65);
    // A first report, then a new request instead of its continuation.
    ASSERT_EQ(hid_write(handle_.get(), reports[0].data(), reports[0].size()), 65);
    send(handle_.get(), 3);
    // The report with id 1 and the first report cut off by a new request are each counted. Only
    // request 3 is recorded.
    EXPECT_EQ(packet_->framing_errors(), 2u);
    EXPECT_EQ(packet_->requests(), (std::vector<Message>{{3, {}}}));

    // A short report reads as zero-filled.
    const Bytes short_report{0, 5, 0, 3, 9};
    ASSERT_EQ(hid_write(handle_.get(), short_report.data(), short_report.size()), 5);
    // The length says 3, but only one payload byte is written. The missing bytes read as zero,
    // which gives {9, 0, 0}.
    EXPECT_EQ(packet_->requests().back(), (Message{5, {9, 0, 0}}));
}

// These faults act on the input reports after the responder. replace_next_reply_id changes one
// report's first byte, once. truncate_input(1) cuts reports to one byte until it is set back to
// nullopt. set_reply_delay holds each reply back until it is set to 0 ms. set_silent drops
// replies.
TEST_F(PacketDeviceTest, DeviceFaultsApplyToReplies) {
    packet_->set_handler(hidemu::answer_ping);
    device_->replace_next_reply_id(0x02);
    send(handle_.get(), 3);
    EXPECT_EQ(receive(handle_.get()).value_or(Bytes{}).at(0), 0x02);
    send(handle_.get(), 3);
    EXPECT_EQ(receive(handle_.get()).value_or(Bytes{}).at(0), 0x03);

    device_->truncate_input(1);
    send(handle_.get(), 3);
    EXPECT_EQ(receive(handle_.get()), (Bytes{3}));
    device_->truncate_input(std::nullopt);

    device_->set_reply_delay(300ms);  // the read at once comes before it, however busy the machine
    send(handle_.get(), 3);
    EXPECT_FALSE(receive(handle_.get(), 0));
    EXPECT_TRUE(receive(handle_.get(), 5000));
    device_->set_reply_delay(0ms);

    device_->set_silent(true);
    send(handle_.get(), 3);
    EXPECT_FALSE(receive(handle_.get(), 20));
}

}  // namespace
