/*
 * Writes CBOR heads and text strings, and reads CBOR input with a cursor over a byte span. Each
 * read step answers false on failure and keeps only the first reason, so callers chain steps with
 * early returns and look at the reason once. Most reads step over leading tags first; tags 2 and 3
 * only count where an unsigned integer is read. Lengths are checked against the bytes left before
 * any loop runs, and nesting through maps, arrays and tags counts against kMaxDepth. The caller
 * walks maps and arrays with the begin and next pairs; skip and rest_present pass over whole
 * items.
 */
#include <fmt/format.h>

#include "quillon/codec/cbor.hpp"
#include "quillon/codec/messages.hpp"

namespace quillon::codec::cbor {

// ---- writer -----------------------------------------------------------------------------

void Writer::head(std::uint8_t major, std::uint64_t value) {
    // The major type fills the top three bits. For example, head(0, 500) writes 0x19 0x01 0xF4,
    // because 500 needs two bytes, and head(3, 3) writes the single byte 0x63.
    const auto initial = static_cast<std::uint8_t>(major << 5);
    auto put_be = [&](int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    // Values below 24 fit in the initial byte. Larger ones take the smallest of 1, 2, 4 or 8
    // following big-endian bytes, marked by 24 to 27.
    if (value < 24) {
        bytes_.push_back(static_cast<std::uint8_t>(initial | value));
    } else if (value <= 0xFF) {
        bytes_.push_back(initial | 24);
        put_be(1);
    } else if (value <= 0xFFFF) {
        bytes_.push_back(initial | 25);
        put_be(2);
    } else if (value <= 0xFFFFFFFFull) {
        bytes_.push_back(initial | 26);
        put_be(4);
    } else {
        bytes_.push_back(initial | 27);
        put_be(8);
    }
}

void Writer::text(std::string_view text) {
    // A text string is its byte length under major type 3, followed by the raw bytes. No UTF-8
    // check is made here.
    head(3, text.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

// ---- reader -----------------------------------------------------------------------------

namespace {
// The stop code that ends an indefinite-length string, array or map.
constexpr std::uint8_t kBreak = 0xFF;
}

// Only the first failure's reason is kept, so a later failure cannot hide the cause. It always
// answers false, which lets callers write return fail(...).
bool Reader::fail(std::string reason) {
    if (!failed_) {
        failed_ = true;
        reason_ = std::move(reason);
    }
    return false;
}

// Fails rather than letting a read run past the input's end.
bool Reader::need(std::size_t n) {
    if (left() < n) return fail("unexpected end of input");
    return true;
}

// Checks a declared count against the bytes left, before any loop uses it. Dividing instead of
// multiplying keeps a huge count from overflowing. A map of 10 pairs needs at least 20 bytes,
// because each item takes at least one byte.
bool Reader::check_count(std::uint64_t count, std::uint64_t bytes_per_item) {
    if (count > left() / bytes_per_item) return fail("length beyond the end of input");
    return true;
}

// Splits the initial byte into its major type and additional information, then gathers the value.
bool Reader::read_head(Head& head) {
    if (!need(1)) return false;
    const std::uint8_t initial = input_[pos_++];
    head.major = static_cast<std::uint8_t>(initial >> 5);
    head.info = static_cast<std::uint8_t>(initial & 0x1F);
    head.indefinite = false;
    head.value = 0;
    if (head.info < 24) {
        head.value = head.info;
        return true;
    }
    if (head.info <= 27) {
        // Information 24, 25, 26 and 27 give 1, 2, 4 and 8 following bytes, read big-endian.
        const std::size_t n = std::size_t{1} << (head.info - 24);
        if (!need(n)) return false;
        for (std::size_t i = 0; i < n; ++i)
            head.value = (head.value << 8) | input_[pos_++];
        return true;
    }
    // Information 31 means indefinite length. This makes no sense for integers and tags. For major
    // type 7 it is the break byte, which skip_item refuses.
    if (head.info == 31) {
        if (head.major == 0 || head.major == 1 || head.major == 6) {
            return fail("indefinite length on an integer or a tag");
        }
        head.indefinite = true;
        return true;
    }
    return fail("reserved additional information");
}

// Reads consecutive tag heads and leaves the cursor on the tagged item. When asked, it keeps the
// value of the last tag.
bool Reader::skip_tags(std::uint64_t* last_tag) {
    while (left() > 0 && (input_[pos_] >> 5) == 6) {
        Head head;
        if (!read_head(head)) return false;
        if (last_tag != nullptr) *last_tag = head.value;
    }
    return true;
}

// Counts one nesting level and fails at kMaxDepth, so deeply nested input cannot exhaust the
// stack. In skip_item each call is paired with leave().
bool Reader::enter() {
    if (depth_ >= kMaxDepth) return fail("nesting limit reached");
    ++depth_;
    return true;
}

// Reads an unsigned integer no larger than max. It takes either a plain major type 0 item or a
// tag-2 big number over a byte string.
bool Reader::read_unsigned(std::uint64_t max, std::uint64_t& out) {
    std::uint64_t tag = 0;
    const std::size_t before = pos_;
    if (!skip_tags(&tag)) return false;
    const bool tagged = pos_ != before;
    Head head;
    if (!read_head(head)) return false;
    // A tag 3 big number is negative, so it fails like a major type 1 integer.
    if (tagged && (tag == 2 || tag == 3) && head.major == 2) {
        if (tag == 3) return fail("negative integer");
        // Big-endian digits; leading zero bytes do not count, at most 16 bytes after them.
        std::uint64_t value = 0;
        std::size_t significant = 0;
        auto digits = [&](std::uint64_t length) {
            if (!check_count(length, 1)) return false;
            for (std::uint64_t i = 0; i < length; ++i) {
                const std::uint8_t byte = input_[pos_++];
                // Leading zero bytes are dropped. A 12-byte string of four zeros followed by 00 00
                // 00 00 00 00 01 00 gives 256. A ninth significant byte fails.
                if (significant == 0 && byte == 0) continue;
                if (++significant > 16) return fail("big number too long");
                if (significant > 8) return fail("integer out of range");
                value = (value << 8) | byte;
            }
            return true;
        };
        // An indefinite big number is made of definite byte-string chunks, each adding digits, up
        // to the break.
        if (head.indefinite) {
            for (;;) {
                if (!need(1)) return false;
                if (input_[pos_] == kBreak) {
                    ++pos_;
                    break;
                }
                Head chunk;
                if (!read_head(chunk)) return false;
                if (chunk.major != 2 || chunk.indefinite) return fail("invalid byte string chunk");
                if (!digits(chunk.value)) return false;
            }
        } else if (!digits(head.value)) {
            return false;
        }
        // The value is checked against max only after all its digits are in.
        if (value > max) return fail("integer out of range");
        out = value;
        return true;
    }
    // A negative integer gets its own reason, apart from every other wrong type.
    if (head.major == 1) return fail("negative integer");
    if (head.major != 0) return fail("expected an unsigned integer");
    if (head.value > max) return fail("integer out of range");
    out = head.value;
    return true;
}

// Only the simple values false (0xF4) and true (0xF5) are accepted. The cursor stays put on any
// other byte.
bool Reader::read_bool(bool& out) {
    if (!skip_tags(nullptr)) return false;
    if (!need(1)) return false;
    const std::uint8_t byte = input_[pos_];
    if (byte != 0xF4 && byte != 0xF5) return fail("expected a boolean");
    ++pos_;
    out = byte == 0xF5;
    return true;
}

// Opens a map and sets its pair count, or marks it indefinite. The nesting level it takes is not
// given back here.
bool Reader::begin_map(Container& map) {
    if (!skip_tags(nullptr)) return false;
    Head head;
    if (!read_head(head)) return false;
    if (head.major != 5) return fail("expected a map");
    if (!head.indefinite && !check_count(head.value, 2)) return false;
    if (!enter()) return false;
    map.indefinite = head.indefinite;
    map.remaining = head.value;
    return true;
}

// Moves to the next key. It sets end at the break byte or when no pairs are left, and counts the
// pair down when a key is read. The caller must then read or skip the value.
bool Reader::next_key(Container& map, std::span<const std::uint8_t>& key, bool& end) {
    end = false;
    if (map.indefinite) {
        if (!need(1)) return false;
        if (input_[pos_] == kBreak) {
            ++pos_;
            end = true;
            return true;
        }
    } else {
        if (map.remaining == 0) {
            end = true;
            return true;
        }
        --map.remaining;
    }
    if (!skip_tags(nullptr)) return false;
    Head head;
    if (!read_head(head)) return false;
    // Keys must be definite text or byte strings of no more than kMaxKeyLength bytes. Text keys
    // must also be valid UTF-8.
    if (head.major != 2 && head.major != 3) return fail("expected a text or byte string key");
    if (head.indefinite) return fail("key of indefinite length");
    if (head.value > kMaxKeyLength) return fail("key longer than 4096 bytes");
    if (!check_count(head.value, 1)) return false;
    // The key is a view into the input, so it stays valid only while the input does.
    key = input_.subspan(pos_, static_cast<std::size_t>(head.value));
    pos_ += static_cast<std::size_t>(head.value);
    if (head.major == 3 && !is_utf8(key)) return fail("key is not valid UTF-8");
    return true;
}

// Opens an array and sets its element count, or marks it indefinite. Each element is at least one
// byte.
bool Reader::begin_array(Container& array) {
    if (!skip_tags(nullptr)) return false;
    Head head;
    if (!read_head(head)) return false;
    if (head.major != 4) return fail("expected an array");
    if (!head.indefinite && !check_count(head.value, 1)) return false;
    if (!enter()) return false;
    array.indefinite = head.indefinite;
    array.remaining = head.value;
    return true;
}

// Unlike next_key, this does not read the element. It only consumes the break or counts down, and
// the caller then reads the element.
bool Reader::next_element(Container& array, bool& end) {
    end = false;
    if (array.indefinite) {
        if (!need(1)) return false;
        if (input_[pos_] == kBreak) {
            ++pos_;
            end = true;
        }
        return true;
    }
    if (array.remaining == 0) {
        end = true;
        return true;
    }
    --array.remaining;
    return true;
}

// Walks the remaining elements to check that they are well formed, then rewinds. An indefinite
// array's break is left in place.
bool Reader::rest_present(const Container& array) {
    const std::size_t pos = pos_;
    const std::size_t depth = depth_;
    if (array.indefinite) {
        for (;;) {
            if (!need(1)) return false;
            if (input_[pos_] == kBreak) break;
            if (!skip_item()) return false;
        }
    } else {
        for (std::uint64_t i = 0; i < array.remaining; ++i) {
            if (!skip_item()) return false;
        }
    }
    // On success the position and depth are restored, so the caller can still read the elements it
    // checked.
    pos_ = pos;
    depth_ = depth;
    return true;
}

// Consumes any tags, then peeks for major type 2 without reading the head. read_byte_string_prefix
// skips no tags, so it relies on this having run first.
bool Reader::at_byte_string() {
    if (!skip_tags(nullptr)) return false;
    return left() > 0 && (input_[pos_] >> 5) == 2;
}

// Collects the first n bytes of a byte string, across its chunks, and passes over the rest.
bool Reader::read_byte_string_prefix(std::size_t n, std::vector<std::uint8_t>& out) {
    out.clear();
    Head head;
    if (!read_head(head)) return false;
    if (head.major != 2) return fail("expected a byte string");
    // Copies only what is still wanted but always advances the full chunk. With n = 4 and chunks
    // of 3 and 5 bytes, it takes 3, then 1, and the cursor moves 8.
    auto take = [&](std::uint64_t length) {
        const auto from = input_.begin() + static_cast<std::ptrdiff_t>(pos_);
        const std::size_t wanted = n - out.size();
        const std::size_t used = length < wanted ? static_cast<std::size_t>(length) : wanted;
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(used));
        pos_ += static_cast<std::size_t>(length);
    };
    if (head.indefinite) {
        for (;;) {
            if (!need(1)) return false;
            if (input_[pos_] == kBreak) {
                ++pos_;
                break;
            }
            Head chunk;
            if (!read_head(chunk)) return false;
            if (chunk.major != 2 || chunk.indefinite) return fail("invalid byte string chunk");
            if (!check_count(chunk.value, 1)) return false;
            take(chunk.value);
        }
    } else {
        if (!check_count(head.value, 1)) return false;
        take(head.value);
    }
    // A string that is complete but too short still fails, with n in the reason.
    if (out.size() < n) return fail(fmt::format("byte string shorter than {}", n));
    return true;
}

// Steps over a string or its chunks. Each text chunk is UTF-8 checked on its own.
bool Reader::skip_string(const Head& head) {
    auto one = [&](std::uint64_t length) {
        if (!check_count(length, 1)) return false;
        const auto bytes = input_.subspan(pos_, static_cast<std::size_t>(length));
        pos_ += static_cast<std::size_t>(length);
        if (head.major == 3 && !is_utf8(bytes)) return fail("text string is not valid UTF-8");
        return true;
    };
    if (!head.indefinite) return one(head.value);
    for (;;) {
        if (!need(1)) return false;
        if (input_[pos_] == kBreak) {
            ++pos_;
            return true;
        }
        Head chunk;
        if (!read_head(chunk)) return false;
        // Chunks must share the string's major type and be definite.
        if (chunk.major != head.major || chunk.indefinite) return fail("invalid string chunk");
        if (!one(chunk.value)) return false;
    }
}

bool Reader::skip() {
    return skip_item();
}

// Passes over one whole item of any supported kind. It consumes its tags, nested contents and
// breaks.
bool Reader::skip_item() {
    Head head;
    if (!read_head(head)) return false;
    switch (head.major) {
        case 0:
        case 1:
            return true;
        case 2:
        case 3:
            return skip_string(head);
        case 4:
        case 5: {
            // A map item is a key and a value, so pairs count twice. The count check keeps
            // head.value * per_item from overflowing.
            const std::uint64_t per_item = head.major == 5 ? 2 : 1;
            if (!head.indefinite && !check_count(head.value, per_item)) return false;
            if (!enter()) return false;
            if (head.indefinite) {
                for (;;) {
                    if (!need(1)) return false;
                    if (input_[pos_] == kBreak) {
                        ++pos_;
                        break;
                    }
                    for (std::uint64_t k = 0; k < per_item; ++k) {
                        if (!skip_item()) return false;
                    }
                }
            } else {
                for (std::uint64_t i = 0; i < head.value * per_item; ++i) {
                    if (!skip_item()) return false;
                }
            }
            leave();
            return true;
        }
        case 6: {
            // A big number on a short byte string takes no level; any other tagged item does.
            bool plain_big_number = false;
            // The next item is a byte string whose length is 16 or less, held either in the
            // initial byte or in one following length byte.
            if ((head.value == 2 || head.value == 3) && left() > 0 && (input_[pos_] >> 5) == 2) {
                const std::uint8_t info = input_[pos_] & 0x1F;
                plain_big_number =
                    info <= 16 || (info == 24 && left() > 1 && input_[pos_ + 1] <= 16);
            }
            if (plain_big_number) return skip_item();
            if (!enter()) return false;
            if (!skip_item()) return false;
            leave();
            return true;
        }
        default:
            break;
    }
    // Major type 7: simple values and floats.
    if (head.indefinite) return fail("unexpected break");
    if (head.info >= 20 && head.info <= 23) return true;  // false, true, null, undefined
    // read_head has already consumed the 2, 4 or 8 float bytes. The one-byte simple values
    // (information 24) and codes below 20 are refused.
    if (head.info >= 25 && head.info <= 27) return true;  // half, single, double floats
    return fail("unsupported simple value");
}

}  // namespace quillon::codec::cbor
