/*
 * Turns Intel HEX text into whole 2 KiB firmware pages. parse walks the text line by line and
 * hands each non-empty line to read_record, which decodes and checks its hex digits into one
 * 260-byte buffer shared across lines. parse then acts on the record type: address records change
 * the base, and data records go to Pages. Pages owns nothing; it fills the parser's own parts
 * vector, adding an erased part the first time a page is reached and indexing it by page address.
 * A Record points into the shared buffer, so it is only usable until the next line is decoded.
 */
#include "sorrel_studio_iap/parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace sorrel_studio_iap::parser {
namespace {

enum RecordType : std::uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

// Maps every byte value to its hex digit value, or to -1. For example 'c' and 'C' both give 12,
// and bytes above 127 stay -1 because callers index through unsigned char.
constexpr std::array<std::int8_t, 256> make_digits() {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    return t;
}
constexpr auto kDigits = make_digits();

struct Record {
    std::uint8_t type = 0;
    std::uint16_t offset = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    // The bytes 0x08 0x00 of an address record give 0x0800.
    std::uint32_t value() const {  // the big-endian value of an address record
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < size; ++i)
            v = v << 8 | data[i];
        return v;
    }
};

/// Decodes one line (without its line end) into the record; `bytes` holds its bytes.
std::expected<Record, std::string> read_record(std::string_view line,
                                               std::array<std::uint8_t, 260>& bytes) {
    // parse skips empty lines before calling, so front() always has a character to read.
    if (line.front() != ':') return std::unexpected("the record does not begin with ':'");
    const std::string_view digits = line.substr(1);
    // Ten digits are the five fixed bytes: count, two offset bytes, type and checksum. The upper
    // limit of 520 digits is 255 data bytes plus those five, which is exactly the 260-byte buffer.
    if (digits.size() < 10) return std::unexpected("the record is too short");
    if (digits.size() > 520) return std::unexpected("the record is too long");
    if (digits.size() % 2 != 0) return std::unexpected("the record has an odd number of digits");
    const std::size_t n = digits.size() / 2;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto hi = kDigits[static_cast<unsigned char>(digits[2 * i])];
        const auto lo = kDigits[static_cast<unsigned char>(digits[2 * i + 1])];
        // Each invalid digit is -1, so the OR is negative when either digit of the pair is
        // invalid.
        if ((hi | lo) < 0)
            return std::unexpected("the record holds a character that is no hexadecimal digit");
        bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
        // The sum runs over every byte including the checksum, and a well-formed record sums to 0
        // modulo 256.
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    Record r;
    r.size = bytes[0];
    // For ":0300000001FC", n is 6 but the count byte 3 needs 8 bytes, giving "the byte count 3
    // does not match the 1 data bytes".
    if (r.size + 5 != n) {
        return std::unexpected(
            fmt::format("the byte count {} does not match the {} data bytes", r.size, n - 5));
    }
    if (sum != 0) return std::unexpected("the checksum does not match");
    r.offset = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    r.type = bytes[3];
    r.data = bytes.data() + 4;
    // Data records may hold any count; every other known type needs the fixed count chosen below.
    std::size_t want = r.size;
    switch (r.type) {
        case Data:
            break;
        case EndOfFile:
            want = 0;
            break;
        case ExtendedSegmentAddress:
        case ExtendedLinearAddress:
            want = 2;
            break;
        case StartSegmentAddress:
        case StartLinearAddress:
            want = 4;
            break;
        default:
            return std::unexpected(fmt::format("the record type {:02X} is unknown", r.type));
    }
    if (r.size != want) {
        return std::unexpected(
            fmt::format("a record of type {:02X} must hold {} data bytes", r.type, want));
    }
    return r;
}

/// The parts being filled, one per page, with the page of the last write kept at hand.
class Pages {
  public:
    explicit Pages(std::vector<iap::FilePart>& parts) : parts_(parts) {}

    /// Writes the bytes from the address on, across pages, the address wrapping at 2^32.
    void write(std::uint32_t address, const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            // Clearing the low 11 bits (0x7FF) rounds down to the page start.
            const std::uint32_t page = address & ~std::uint32_t{iap::kPartSize - 1};
            iap::FilePart& part = at(page);
            const std::size_t pos = address - page;
            const std::size_t n = std::min(size, iap::kPartSize - pos);
            std::copy_n(data, n, part.data.begin() + static_cast<std::ptrdiff_t>(pos));
            data += n;
            size -= n;
            address += static_cast<std::uint32_t>(n);
        }
    }

  private:
    iap::FilePart& at(std::uint32_t page) {
        // Consecutive writes usually hit the same page, so this skips the map lookup. last_ starts
        // at 0, and the size check covers the empty vector.
        if (last_ < parts_.size() && parts_[last_].address == page) return parts_[last_];
        // The index stored is the vector size before push_back, which is the position the new
        // erased part lands at.
        auto [it, added] = index_.try_emplace(page, parts_.size());
        if (added) parts_.push_back(iap::FilePart::erased(page));
        last_ = it->second;
        return parts_[last_];
    }

    std::vector<iap::FilePart>& parts_;
    std::unordered_map<std::uint32_t, std::size_t> index_;
    std::size_t last_ = 0;
};

}  // namespace

std::string HexError::to_string() const {
    return fmt::format("line {}: {}", line, message);
}

// Rvalue-qualified because the result moves the parts out of the parser.
std::expected<std::vector<iap::FilePart>, HexError> HexParser::parse() && {
    Pages pages(parts_);
    std::array<std::uint8_t, 260> bytes{};
    std::uint32_t base = 0;
    bool segmented = false;  // the base came from an Extended Segment Address record
    std::size_t line_no = 0;
    std::string_view rest = text_;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // Empty lines are counted too, so an error's number matches the line in the text.
        ++line_no;
        // Only a carriage return at the very end is dropped. One inside the line reaches
        // read_record and fails as a non-hex character.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;

        auto record = read_record(line, bytes);
        if (!record) return std::unexpected(HexError{line_no, std::move(record.error())});
        switch (record->type) {
            case EndOfFile:
                // Returns at once, so nothing after the end record is read or checked.
                return std::move(parts_);
            case ExtendedLinearAddress:
                // linear(0x0800) gives a base of 0x08000000.
                base = record->value() << 16;
                segmented = false;
                break;
            case ExtendedSegmentAddress:
                // segment(0x1000) gives a base of 0x10000.
                base = record->value() << 4;
                segmented = true;
                break;
            case Data:
                if (segmented) {
                    // The offset wraps within the segment.
                    const std::size_t first =
                        std::min<std::size_t>(record->size, 0x10000 - record->offset);
                    pages.write(base + record->offset, record->data, first);
                    // When the record does not reach the segment end, this writes zero bytes and
                    // the loop in Pages::write does not run.
                    pages.write(base, record->data + first, record->size - first);
                } else {
                    // The sum is 32-bit and wraps: base 0xFFFF0000 plus offset 0xFFFE gives
                    // 0xFFFFFFFE, and Pages::write carries the rest over to address 0.
                    pages.write(base + record->offset, record->data, record->size);
                }
                break;
            default:
                break;  // start addresses: the bootloader jumps to its own application address
        }
    }
    // Text without an end record still yields the pages read so far.
    return std::move(parts_);
}

}  // namespace sorrel_studio_iap::parser
