#pragma once
// Reads an Intel HEX firmware file into the 2 KiB pages the studio bootloader writes.
//
// Records are read line by line (a carriage return before the line feed is dropped, empty lines
// are skipped) up to the End Of File record; nothing after it is read. Data records (00) land at
// the current base plus their offset: an Extended Linear Address record (04) sets the base to
// its value times 65,536, an Extended Segment Address record (02) to its value times 16, with
// the offset then wrapping within the 64 KiB segment. Start address records (03, 05) are read
// and not used. Each page the data reaches becomes one part, in the order pages are first
// reached; a record that comes back to an earlier page fills that page's part. Bytes no record
// sets are 0xFF.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sorrel_studio_iap/iap.hpp"

namespace sorrel_studio_iap::parser {

/// A malformed record: its line number (from 1) and what is wrong with it.
struct HexError {
    std::size_t line = 0;
    std::string message;

    std::string to_string() const;
    bool operator==(const HexError&) const = default;
};

class HexParser {
  public:
    explicit HexParser(std::string_view text) : text_(text) {}

    /// The parts, in the order their pages are first reached, or the first malformed record.
    std::expected<std::vector<iap::FilePart>, HexError> parse() &&;

  private:
    std::vector<iap::FilePart> parts_;
    std::string_view text_;
};

}  // namespace sorrel_studio_iap::parser
