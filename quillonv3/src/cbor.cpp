/*
 * Binds the V3 device form to the shared codec, so the blob encoding, the blob decoding and the
 * debug text all follow the field table in cbor.hpp.
 */
#include "quillonv3/cbor.hpp"

namespace quillonv3::cbor {

std::vector<std::uint8_t> CborConvertor::to_cbor(const Device& device) {
    return quillon::codec::cbor::encode(device);
}

quillon::error::Result<Device> CborConvertor::from_cbor(std::span<const std::uint8_t> blob) {
    return quillon::codec::cbor::decode_config<Device>(blob);
}

std::string debug(const Device& device) {
    return quillon::codec::to_debug(device);
}

}  // namespace quillonv3::cbor
