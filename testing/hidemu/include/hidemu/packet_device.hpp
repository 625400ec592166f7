#pragma once
// The device side of the keypads' packet protocol, as a responder.
//
// Requests arrive as 65-byte output reports: byte 0 the report id 0; the first report holds the
// request id at byte 1, the payload length (u16 big-endian) at bytes 2-3 and up to 61 payload
// bytes at 4-64; each further report holds the marker 0xFE at byte 1 and 63 more payload bytes.
// Replies leave as zero-filled 64-byte input reports: the first holds the reply id, the length
// (u16 big-endian) and up to 61 payload bytes; each further report, 64 raw payload bytes, is only
// sent once the host asked for it with a continuation request: a packet with the reply's id and
// a one-byte payload, the sequence number 1, 2, ... (255 is followed by 0).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "hidemu/hidemu.hpp"

namespace hidemu {

/// One request or reply: id and payload.
struct Message {
    std::uint8_t id = 0;
    Bytes data{};
    bool operator==(const Message&) const = default;
};

/// The replies to one request, sent one after the other (each long one waits for its
/// continuation requests before the next begins); empty: no answer.
using Replies = std::vector<Message>;
using Handler = std::function<Replies(const Message& request)>;

/// What the device does with a continuation request whose sequence number is not the expected one.
enum class SequencePolicy {
    Accept,   // sends the next report anyway (the number is still recorded)
    Ignore,   // sends nothing; the reply stays pending and still expects the same number
    Abandon,  // drops the pending reply and sends nothing
};

class PacketDevice : public Responder {
  public:
    explicit PacketDevice(Handler handler = {});

    /// The handler for every request without a one-shot script.
    void set_handler(Handler handler);
    /// The next request with this id gets these replies instead of the handler's (one-shot,
    /// queued per id).
    void answer_next(std::uint8_t request_id, Replies replies);
    /// The next request with this id goes to this handler instead (one-shot, queued per id).
    void handle_next(std::uint8_t request_id, Handler handler);
    /// The replies to the next request with this id (scripted or not) are late: each of their
    /// reports becomes readable this much after the device produced it (one-shot, queued per
    /// id; adds to Device::set_reply_delay).
    void delay_next(std::uint8_t request_id, std::chrono::milliseconds delay);
    /// Every reply to a request with this id is late from now on, as with delay_next (added to
    /// it); 0 makes them come on time again. A device that is slow to answer one request.
    void delay_replies(std::uint8_t request_id, std::chrono::milliseconds delay);
    /// Sends a reply that no request asked for, queued behind the replies in progress.
    void send(Device& device, Message reply);
    void set_sequence_policy(SequencePolicy policy);

    /// Every request received, continuation requests excluded.
    std::vector<Message> requests() const;
    /// The sequence numbers of the continuation requests received, in order.
    std::vector<std::uint8_t> continuations() const;
    /// Output reports that broke the framing: a report id other than 0, or a report without the
    /// 0xFE marker while a request was still incomplete (that request is dropped and the report
    /// taken as the first report of a new one).
    std::size_t framing_errors() const;
    /// Whether a long reply is waiting for a continuation request.
    bool reply_pending() const;
    void clear_records();

    void on_output(Device& device, std::span<const std::uint8_t> report) override;

  private:
    struct Queued {
        Message reply;
        std::chrono::milliseconds delay{0};
    };
    struct Outgoing {
        Message reply;
        std::chrono::milliseconds delay{0};
        std::size_t sent = 0;       // payload bytes sent so far
        std::uint8_t next_seq = 1;  // the sequence number expected next
    };

    void dispatch(Device& device, Message request, std::unique_lock<std::mutex>& lock);
    void start_next(Device& device);

    mutable std::mutex m_;
    Handler handler_;
    std::map<std::uint8_t, std::deque<Handler>> scripted_;
    std::map<std::uint8_t, std::deque<std::chrono::milliseconds>> delays_;
    std::map<std::uint8_t, std::chrono::milliseconds> slow_;
    SequencePolicy policy_ = SequencePolicy::Accept;
    std::optional<Message> assembling_;
    std::size_t expected_ = 0;  // payload length of the request being assembled
    std::optional<Outgoing> current_;
    std::deque<Queued> outbox_;
    std::vector<Message> requests_;
    std::vector<std::uint8_t> continuations_;
    std::size_t framing_errors_ = 0;
};

/// Answers a ping (request 3, empty payload) with reply 3 and an empty payload; nothing else.
Replies answer_ping(const Message& request);
/// A packet device that answers pings only.
std::shared_ptr<PacketDevice> make_ping_device();

}  // namespace hidemu
