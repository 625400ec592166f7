#pragma once
// Blobs of the keyboard-family records taken apart into their map entries, to build blobs the
// encoder never writes: entries left out, repeated, reordered or replaced, maps of indefinite
// length.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "key_map_bytes.hpp"
#include "quillon/codec/codec.hpp"

namespace test_bytes {

struct Entry {
    std::string key;
    Blob value;
};
using Entries = std::vector<Entry>;

inline Blob text_key(std::string_view key) {
    quillon::codec::cbor::Writer w;
    w.text(key);
    return w.take();
}

/// The entries the encoder writes for the record, in its order.
template <class T>
Entries entries_of(const T& record) {
    Entries out;
    quillon::codec::for_each_field(quillon::codec::description<T>(), [&](const auto& f) {
        using C = typename std::decay_t<decltype(f)>::codec;
        quillon::codec::cbor::Writer w;
        C::write_cbor(w, record.*(f.member));
        out.push_back({std::string(f.key()), w.take()});
        return true;
    });
    return out;
}

/// A map of the entries, of definite length (the entry count) or indefinite length.
inline Blob map_of(const Entries& entries, bool indefinite = false) {
    Blob out;
    if (indefinite) {
        out.push_back(0xBF);
    } else {
        quillon::codec::cbor::Writer w;
        w.map(entries.size());
        out = w.take();
    }
    for (const Entry& e : entries) {
        const Blob key = text_key(e.key);
        out.insert(out.end(), key.begin(), key.end());
        out.insert(out.end(), e.value.begin(), e.value.end());
    }
    if (indefinite) out.push_back(0xFF);
    return out;
}

inline Entry& entry(Entries& entries, std::string_view key) {
    for (Entry& e : entries) {
        if (e.key == key) return e;
    }
    throw std::out_of_range(std::string(key));
}

inline Entries without(Entries entries, std::string_view key) {
    std::erase_if(entries, [&](const Entry& e) { return e.key == key; });
    return entries;
}

/// A byte string of the bytes, whole or in chunks of the given sizes.
inline Blob byte_string(const Blob& bytes, std::vector<std::size_t> chunks = {}) {
    quillon::codec::cbor::Writer w;
    if (chunks.empty()) {
        w.head(2, bytes.size());
        Blob out = w.take();
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    }
    Blob out{0x5F};
    std::size_t at = 0;
    for (std::size_t n : chunks) {
        quillon::codec::cbor::Writer chunk;
        chunk.head(2, n);
        const Blob head = chunk.take();
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    out.push_back(0xFF);
    return out;
}

/// An array's encoding with the given head in place of its own (same elements).
inline Blob rehead(const Blob& array, const Blob& head, std::size_t old_head_size) {
    Blob out = head;
    out.insert(out.end(), array.begin() + static_cast<std::ptrdiff_t>(old_head_size), array.end());
    return out;
}

/// `depth` nested arrays of one element around the integer 1.
inline Blob nested(std::size_t depth) {
    Blob out(depth, 0x81);
    out.push_back(0x01);
    return out;
}

struct BlobCase {
    std::string name;
    Blob blob;
    bool decodes;
};

/// Each blob decodes, or fails with ConfigCborParseFailed, as its case says; and the complete
/// blob cut short anywhere fails.
template <class Decode>
void expect_decoding(const std::vector<BlobCase>& cases, const Blob& complete, Decode decode) {
    for (const BlobCase& c : cases) {
        const auto decoded = decode(c.blob);
        EXPECT_EQ(decoded.has_value(), c.decodes)
            << c.name << ": " << (decoded ? "decoded" : decoded.error().debug());
        if (!decoded) {
            EXPECT_TRUE(decoded.error().template is<quillon::error::ConfigCborParseFailed>())
                << c.name;
        }
    }
    for (std::size_t n = 0; n < complete.size(); ++n) {
        EXPECT_FALSE(decode(std::span(complete).first(n))) << "cut at " << n;
    }
}

}  // namespace test_bytes
