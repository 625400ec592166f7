/*
 * Frames request and reply messages over fixed-size HID reports. on_output rebuilds each request
 * from one or more 65-byte output reports, dispatch runs a handler for it and queues the replies,
 * and start_next sends them as 64-byte input reports. A reply longer than one report waits in
 * current_ and goes out one chunk per continuation request from the host, checked against a
 * sequence counter under the chosen policy. Tests can script one-shot handlers and delays per
 * request id, set a standing delay, and read back the requests, sequence bytes and framing errors
 * recorded under m_.
 */
#include "hidemu/packet_device.hpp"

#include <algorithm>
#include <stdexcept>

namespace hidemu {
namespace {

constexpr std::size_t kOutputReport = 65;
constexpr std::size_t kInputReport = 64;
constexpr std::size_t kFirstOutputPayload = 61;  // bytes 4..64
constexpr std::size_t kFirstInputPayload = 61;   // bytes 3..63
// Byte 1 of an output report carries this value when it continues the request being assembled.
constexpr std::uint8_t kMarker = 0xFE;

}  // namespace

PacketDevice::PacketDevice(Handler handler) : handler_(std::move(handler)) {}

void PacketDevice::set_handler(Handler handler) {
    std::lock_guard lock(m_);
    handler_ = std::move(handler);
}

void PacketDevice::answer_next(std::uint8_t request_id, Replies replies) {
    // The replies are moved into a one-shot handler that ignores the request it gets.
    handle_next(request_id, [r = std::move(replies)](const Message&) { return r; });
}

void PacketDevice::handle_next(std::uint8_t request_id, Handler handler) {
    std::lock_guard lock(m_);
    // Scripted handlers are queued per id, and each is used once, in order, before requests fall
    // back to handler_.
    scripted_[request_id].push_back(std::move(handler));
}

void PacketDevice::delay_next(std::uint8_t request_id, std::chrono::milliseconds delay) {
    std::lock_guard lock(m_);
    delays_[request_id].push_back(delay);
}

void PacketDevice::delay_replies(std::uint8_t request_id, std::chrono::milliseconds delay) {
    std::lock_guard lock(m_);
    // A standing delay added to every reply for this id; zero or a negative value removes it.
    if (delay.count() > 0)
        slow_[request_id] = delay;
    else
        slow_.erase(request_id);
}

void PacketDevice::send(Device& device, Message reply) {
    std::lock_guard lock(m_);
    // An unsolicited reply with no delay; it goes out at once unless a multi-report reply is still
    // in progress.
    outbox_.push_back({std::move(reply), {}});
    start_next(device);
}

void PacketDevice::set_sequence_policy(SequencePolicy policy) {
    std::lock_guard lock(m_);
    policy_ = policy;
}

std::vector<Message> PacketDevice::requests() const {
    std::lock_guard lock(m_);
    return requests_;
}

std::vector<std::uint8_t> PacketDevice::continuations() const {
    std::lock_guard lock(m_);
    return continuations_;
}

std::size_t PacketDevice::framing_errors() const {
    std::lock_guard lock(m_);
    return framing_errors_;
}

bool PacketDevice::reply_pending() const {
    std::lock_guard lock(m_);
    return current_.has_value();
}

void PacketDevice::clear_records() {
    std::lock_guard lock(m_);
    requests_.clear();
    continuations_.clear();
    framing_errors_ = 0;
}

void PacketDevice::on_output(Device& device, std::span<const std::uint8_t> report) {
    // Missing bytes of a shorter report read as zero; bytes past 65 are not part of the frame.
    Bytes b(kOutputReport, 0);
    std::copy_n(report.begin(), std::min(report.size(), kOutputReport), b.begin());

    std::unique_lock lock(m_);
    if (b[0] != 0) {
        ++framing_errors_;
        return;
    }
    // A report without the marker while a request is incomplete counts as an error; the partial
    // request is dropped and this report starts a new one.
    if (assembling_ && b[1] != kMarker) {
        ++framing_errors_;
        assembling_.reset();
    }
    if (assembling_) {
        // Continuation reports carry up to 63 payload bytes from byte 2 on; bytes past the
        // expected length are ignored.
        const std::size_t n = std::min(expected_ - assembling_->data.size(), kOutputReport - 2);
        assembling_->data.insert(assembling_->data.end(), b.begin() + 2, b.begin() + 2 + n);
    } else {
        expected_ = static_cast<std::size_t>(b[2]) << 8 | b[3];
        const std::size_t n = std::min(expected_, kFirstOutputPayload);
        assembling_ = Message{b[1], Bytes(b.begin() + 4, b.begin() + 4 + n)};
    }
    // A request is dispatched only once complete; a length of zero completes at once with empty
    // data.
    if (assembling_->data.size() < expected_) return;
    Message request = std::move(*assembling_);
    assembling_.reset();
    dispatch(device, std::move(request), lock);
}

void PacketDevice::dispatch(Device& device, Message request, std::unique_lock<std::mutex>& lock) {
    // While a multi-report reply is pending, a request with the same id and exactly one data byte
    // is taken as a continuation, not a new request. The byte is recorded. On a mismatch, Ignore
    // sends nothing, Abandon drops the reply, and any other policy sends the chunk anyway.
    if (current_ && request.id == current_->reply.id && request.data.size() == 1) {
        const std::uint8_t seq = request.data[0];
        continuations_.push_back(seq);
        if (seq != current_->next_seq) {
            if (policy_ == SequencePolicy::Ignore) return;
            if (policy_ == SequencePolicy::Abandon) {
                current_.reset();
                return;
            }
        }
        Outgoing& out = *current_;
        // Continuation input reports have no header: up to 64 payload bytes, zero-padded. Example:
        // 150 bytes go out as 61, 64 and 25.
        const std::size_t n = std::min(out.reply.data.size() - out.sent, kInputReport);
        Bytes r(kInputReport, 0);
        std::copy_n(out.reply.data.begin() + static_cast<std::ptrdiff_t>(out.sent), n, r.begin());
        out.sent += n;
        ++out.next_seq;  // wraps from 255 to 0
        const std::chrono::milliseconds delay = out.delay;
        // current_ is cleared before sending, so start_next can begin the next queued reply once
        // this one is finished.
        if (out.sent >= out.reply.data.size()) current_.reset();
        device.send_input(std::move(r), delay);
        start_next(device);
        return;
    }

    // A new request: a reply still waiting for its continuation is given up.
    current_.reset();
    requests_.push_back(request);
    // The handler and delay are chosen under m_, and the lock is released while the handler runs
    // so it can call back into this device; an empty handler gives no replies.
    Handler handler = handler_;
    if (auto it = scripted_.find(request.id); it != scripted_.end() && !it->second.empty()) {
        handler = std::move(it->second.front());
        it->second.pop_front();
    }
    // The delay is the next one-shot delay for the id plus any standing delay set by
    // delay_replies.
    std::chrono::milliseconds delay{0};
    if (auto it = delays_.find(request.id); it != delays_.end() && !it->second.empty()) {
        delay = it->second.front();
        it->second.pop_front();
    }
    if (auto it = slow_.find(request.id); it != slow_.end()) delay += it->second;
    lock.unlock();
    Replies replies = handler ? handler(request) : Replies{};
    lock.lock();
    for (Message& reply : replies)
        outbox_.push_back({std::move(reply), delay});
    start_next(device);
}

void PacketDevice::start_next(Device& device) {
    // Replies that fit one report go out one after another; the loop stops after the first longer
    // one, whose rest waits in current_ with next_seq 1.
    while (!current_ && !outbox_.empty()) {
        auto [reply, delay] = std::move(outbox_.front());
        outbox_.pop_front();
        if (reply.data.size() > 0xFFFF) {
            throw std::length_error("hidemu: a reply payload must fit the 16-bit length field");
        }
        const std::size_t len = reply.data.size();
        Bytes r(kInputReport, 0);
        // Header: reply id and big-endian length, followed by up to 61 payload bytes.
        r[0] = reply.id;
        r[1] = static_cast<std::uint8_t>(len >> 8);
        r[2] = static_cast<std::uint8_t>(len & 0xFF);
        const std::size_t n = std::min(len, kFirstInputPayload);
        std::copy_n(reply.data.begin(), n, r.begin() + 3);
        if (n < len) current_ = Outgoing{std::move(reply), delay, n, 1};
        device.send_input(std::move(r), delay);
    }
}

Replies answer_ping(const Message& request) {
    // Answers only id 3 with empty data, echoing it back; anything else gets no reply.
    if (request.id == 3 && request.data.empty()) return {Message{3, {}}};
    return {};
}

std::shared_ptr<PacketDevice> make_ping_device() {
    return std::make_shared<PacketDevice>(answer_ping);
}

}  // namespace hidemu
