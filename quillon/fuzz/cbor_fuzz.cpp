// Fuzz target: the CBOR decoder. A blob that decodes must encode and decode to the same record.

#include <cstdlib>

#include "fuzz_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto decoded = quillon::codec::cbor::decode<fuzz::Blob>(input);
    if (decoded) {
        const auto encoded = quillon::codec::cbor::encode(*decoded);
        const auto again = quillon::codec::cbor::decode<fuzz::Blob>(encoded);
        if (!again || !(*again == *decoded)) std::abort();
        (void)quillon::codec::to_debug(*decoded);
    }
    (void)quillon::codec::cbor::decode<fuzz::KeyRT>(input);
    return 0;
}
