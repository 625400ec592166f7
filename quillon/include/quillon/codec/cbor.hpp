#pragma once
// CBOR side of the codec kit: a writer of definite-length items in the shortest form, and a
// small pull reader with the acceptance rules of the device blobs:
// - tags in front of an expected item are skipped (before an unsigned field, tag 2 and 3 mean
//   a big number);
// - records are maps of definite or indefinite length, keys text (valid UTF-8) or byte strings
//   of definite length and at most 4096 bytes, in any order;
// - values of unknown keys are skipped whole, failing only on malformed items, simple values
//   other than false, true, null and undefined, a misplaced break, invalid UTF-8 text and the
//   nesting limit;
// - fixed arrays take exactly their length and read no further (surplus elements stay where
//   they are), numeric ones also from a byte string; the surplus an array declares must be
//   there all the same, as whole items (up to the break of an indefinite one);
// - every map and array entered takes one of 256 nesting levels;
// - every length the input declares is checked against the bytes left before it is used.
// Failures are reasons for quillon::error::ConfigCborParseFailed; nothing shows them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::codec::cbor {

inline constexpr std::size_t kMaxDepth = 256;
inline constexpr std::size_t kMaxKeyLength = 4096;

class Writer {
  public:
    /// A head with the argument in the shortest form.
    void head(std::uint8_t major, std::uint64_t value);
    void unsigned_int(std::uint64_t value) { head(0, value); }
    void boolean(bool value) { bytes_.push_back(value ? 0xF5 : 0xF4); }
    void text(std::string_view text);
    void array(std::size_t size) { head(4, size); }
    void map(std::size_t size) { head(5, size); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

/// A map or an array being read.
struct Container {
    bool indefinite = false;
    std::uint64_t remaining = 0;  // entries or elements left (definite length)
};

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> input) : input_(input) {}

    bool failed() const { return failed_; }
    const std::string& reason() const { return reason_; }
    /// Bytes consumed so far.
    std::size_t position() const { return pos_; }

    /// Records the first failure; answers false.
    bool fail(std::string reason);

    /// An unsigned integer of any width not above `max`, or tag 2 on a byte string (a
    /// big-endian number; leading zero bytes ignored, at most 16 bytes after them).
    bool read_unsigned(std::uint64_t max, std::uint64_t& out);
    /// Only the simple values false and true.
    bool read_bool(bool& out);

    /// Enters a map of definite or indefinite length (one nesting level).
    bool begin_map(Container& map);
    /// The next key of the map, or `end` when the map is over.
    bool next_key(Container& map, std::span<const std::uint8_t>& key, bool& end);

    /// Enters an array of definite or indefinite length (one nesting level).
    bool begin_array(Container& array);
    /// Whether another element follows (`end` when the array is over).
    bool next_element(Container& array, bool& end);
    /// Whether the elements of the array after those taken are all in the input, each a whole
    /// item that `skip` takes (an indefinite array up to its break). They are looked at only:
    /// the position stays before them.
    bool rest_present(const Container& array);

    /// Reads a fixed array of `n` numbers given as a byte string (whole or in chunks): the
    /// first `n` bytes, the rest dropped. Only called when `at_byte_string()`.
    bool read_byte_string_prefix(std::size_t n, std::vector<std::uint8_t>& out);
    /// Whether the next item (after any tags, which are skipped) is a byte string.
    bool at_byte_string();

    /// Gives back the nesting level of the map or array just read.
    void leave() { --depth_; }

    /// Reads one item of any kind to its end and drops it.
    bool skip();

  private:
    struct Head {
        std::uint8_t major = 0;
        std::uint8_t info = 0;
        std::uint64_t value = 0;
        bool indefinite = false;
    };

    std::size_t left() const { return input_.size() - pos_; }
    bool need(std::size_t n);
    bool read_head(Head& head);
    bool skip_tags(std::uint64_t* last_tag);
    bool enter();
    bool skip_item();
    bool skip_string(const Head& head);
    bool check_count(std::uint64_t count, std::uint64_t bytes_per_item);

    std::span<const std::uint8_t> input_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    bool failed_ = false;
    std::string reason_;
};

}  // namespace quillon::codec::cbor
