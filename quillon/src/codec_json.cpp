/*
 * Turns JSON into a tree of Node values and reports read errors against that tree. Nodes come
 * either from a value already parsed by nlohmann::json, through from_value, or straight from text,
 * through parse_text, whose Parser records the line and column where each node begins and ends.
 * Both paths read a non-negative integer as Uint and a negative one as Int, and both refuse
 * containers nested deeper than kMaxDepth. The read_* rules check a node's kind and copy its
 * payload, reporting mismatches through Reader, which keeps only the first failure and adds its
 * position in Text mode. The write_* helpers append JSON text to a caller's buffer.
 */
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "quillon/codec/json.hpp"

namespace quillon::codec::json {

// ---- reader state -----------------------------------------------------------------------

bool Reader::fail(std::string message, Pos at) {
    // Only the first failure is recorded, so the reported error is the earliest one and later
    // failures leave it unchanged. False is returned either way, so every rule can end with
    // `return r.fail(...)`.
    if (!failed_) {
        failed_ = true;
        message_ = std::move(message);
        at_ = at;
    }
    return false;
}

// For example, read_string given Uint 5 yields "invalid type: integer `5`, expected a string".
bool Reader::invalid_type(const Node& found, std::string_view expected) {
    // In reader messages a scalar is placed where it ends, a container where it starts.
    const bool container = found.kind == Node::Kind::Array || found.kind == Node::Kind::Object;
    return fail(codec::invalid_type(describe(found), expected),
                container ? found.begin : found.end);
}

// Unlike invalid_type, the position is always the node's end, whatever its kind.
bool Reader::invalid_value(const Node& found, std::string_view expected) {
    return fail(codec::invalid_value(describe(found), expected), found.end);
}

// The caller's message is kept word for word and placed at the node's end.
bool Reader::custom(const Node& at, std::string message) {
    return fail(std::move(message), at.end);
}

// The reported length is the caller's n, not the size of the array, and the position is the
// array's closing bracket.
bool Reader::too_short(const Node& array, std::size_t n, std::string_view expected) {
    return fail(invalid_length(n, expected), array.end);
}

bool Reader::too_long(const Node& array, std::size_t used) {
    // In Text mode, when some elements were left unread, the error points at the start of the
    // first one. For example, with 3 elements and 2 used it points at the third. Otherwise the
    // error counts every element of the array.
    if (mode_ == Mode::Text && used < array.items.size()) {
        return fail("trailing characters", array.items[used].begin);
    }
    return fail(invalid_length(array.items.size(), "fewer elements in array"), array.end);
}

std::string Reader::message() const {
    // Only Text mode adds a position. Any other mode returns the bare message.
    if (mode_ == Mode::Text) {
        return fmt::format("{} at line {} column {}", message_, at_.line, at_.column);
    }
    return message_;
}

// Gives the "found" half of a type or value message. Containers are described only by their kind,
// never by their contents.
std::string describe(const Node& node) {
    switch (node.kind) {
        case Node::Kind::Null:
            return "null";
        case Node::Kind::Bool:
            return describe_bool(node.boolean);
        case Node::Kind::Int:
            return describe_integer(node.int_value);
        case Node::Kind::Uint:
            return describe_unsigned(node.uint_value);
        case Node::Kind::Float:
            return describe_float(node.float_value);
        case Node::Kind::String:
            return describe_string(node.string);
        case Node::Kind::Array:
            return "sequence";
        case Node::Kind::Object:
            return "map";
    }
    // Reached only for a kind value outside the listed enumerators.
    return "null";
}

// ---- value rules ------------------------------------------------------------------------

bool read_bool(const Node& node, bool& out, Reader& r) {
    // No coercion: an integer or a string such as "true" is a type error.
    if (node.kind != Node::Kind::Bool) return r.invalid_type(node, "a boolean");
    out = node.boolean;
    return true;
}

bool read_string(const Node& node, std::string& out, Reader& r) {
    if (node.kind != Node::Kind::String) return r.invalid_type(node, "a string");
    out = node.string;
    return true;
}

// Floats are range checked. Integers of either kind are converted directly and can lose precision:
// 16777217 has no exact float.
bool read_f32(const Node& node, float& out, Reader& r) {
    switch (node.kind) {
        case Node::Kind::Float:
            // narrow_f32 refuses NaN, infinities and magnitudes that would round past the largest
            // float.
            if (!narrow_f32(node.float_value, out))
                return r.invalid_value(node, "an f32 between -3.4028235e38 and 3.4028235e38");
            return true;
        case Node::Kind::Int:
            out = static_cast<float>(node.int_value);
            return true;
        case Node::Kind::Uint:
            out = static_cast<float>(node.uint_value);
            return true;
        default:
            return r.invalid_type(node, "f32");
    }
}

bool read_unit(const Node& node, Reader& r) {
    // Only JSON null is accepted as unit.
    if (node.kind != Node::Kind::Null) return r.invalid_type(node, "unit");
    return true;
}

// ---- from a parsed value ----------------------------------------------------------------

namespace {

// Copies a library value into out recursively. depth counts the containers entered so far, and
// error is written only when it is not null. Scalars return before the depth check, so the limit
// applies only to arrays and objects. No positions are set here.
bool convert(const nlohmann::json& value, Node& out, std::size_t depth, std::string* error) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null:
        // A discarded value reads as null.
        case T::discarded:
            out.kind = Node::Kind::Null;
            return true;
        case T::boolean:
            out.kind = Node::Kind::Bool;
            out.boolean = value.get<bool>();
            return true;
        case T::number_integer: {
            const auto v = value.get<std::int64_t>();
            // A non-negative signed value becomes Uint, the same kind the text parser gives "5",
            // so the rules see one kind for it on both paths.
            if (v < 0) {
                out.kind = Node::Kind::Int;
                out.int_value = v;
            } else {
                out.kind = Node::Kind::Uint;
                out.uint_value = static_cast<std::uint64_t>(v);
            }
            return true;
        }
        case T::number_unsigned:
            out.kind = Node::Kind::Uint;
            out.uint_value = value.get<std::uint64_t>();
            return true;
        case T::number_float:
            out.kind = Node::Kind::Float;
            out.float_value = value.get<double>();
            return true;
        case T::string:
            out.kind = Node::Kind::String;
            out.string = value.get_ref<const std::string&>();
            return true;
        // Binary data becomes an array of Uint bytes, so the bytes 1 and 255 read like [1,255].
        case T::binary: {
            out.kind = Node::Kind::Array;
            for (std::uint8_t byte : value.get_binary()) {
                Node item;
                item.kind = Node::Kind::Uint;
                item.uint_value = byte;
                out.items.push_back(std::move(item));
            }
            return true;
        }
        case T::array:
        case T::object:
            break;
    }
    // Reached only by arrays and objects, since every other kind returned above.
    if (depth >= kMaxDepth) {
        if (error != nullptr) *error = "recursion limit exceeded";
        return false;
    }
    if (value.is_array()) {
        out.kind = Node::Kind::Array;
        // The items are sized first and then filled by index. On failure out is left partly
        // filled, and from_value discards it.
        out.items.resize(value.size());
        std::size_t i = 0;
        for (const auto& item : value) {
            if (!convert(item, out.items[i++], depth + 1, error)) return false;
        }
        return true;
    }
    out.kind = Node::Kind::Object;
    out.members.reserve(value.size());
    // Keys are copied in the order the library iterates them.
    for (const auto& [key, item] : value.items()) {
        Member& m = out.members.emplace_back();
        m.key = key;
        if (!convert(item, m.value, depth + 1, error)) return false;
    }
    return true;
}

}  // namespace

std::optional<Node> from_value(const nlohmann::json& value, std::string* error) {
    Node node;
    // The only failure is a nesting depth past the limit.
    if (!convert(value, node, 0, error)) return std::nullopt;
    return node;
}

// ---- text parser ------------------------------------------------------------------------

namespace {

// Recursive-descent parser over a byte view. i_ is the read index, and line_ and line_start_ track
// positions as advance moves past newlines. The first error is formatted into error_ and reported
// by run.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Leading and trailing whitespace is allowed. Any other byte after the value fails with
    // "trailing characters" at that byte.
    std::optional<Node> run(std::string* error) {
        Node node;
        skip_ws();
        if (!value(node, 0)) {
            if (error != nullptr) *error = error_;
            return std::nullopt;
        }
        skip_ws();
        if (i_ < text_.size()) {
            peek_error("trailing characters");
            if (error != nullptr) *error = error_;
            return std::nullopt;
        }
        return node;
    }

  private:
    // Columns are 1-based and count bytes. With line_start_ 10, index 12 is column 3.
    Pos pos_of(std::size_t index) const {
        return {line_, static_cast<std::uint32_t>(index - line_start_ + 1)};
    }
    // Position after everything consumed: the column counts the bytes of the line so far.
    Pos consumed_pos() const { return {line_, static_cast<std::uint32_t>(i_ - line_start_)}; }

    // Formats the message with its position immediately. Every caller returns the resulting false
    // straight up the call chain, so the error is not overwritten.
    bool fail_at(std::string_view message, Pos at) {
        error_ = fmt::format("{} at line {} column {}", message, at.line, at.column);
        return false;
    }
    bool peek_error(std::string_view message) { return fail_at(message, pos_of(i_)); }
    // consumed_pos points at the last byte read, not past the end. For "[1," on one line that is
    // column 3, the comma.
    bool eof_error(std::string_view message) { return fail_at(message, consumed_pos()); }

    bool at_end() const { return i_ >= text_.size(); }
    // Precondition: not at_end().
    char peek() const { return text_[i_]; }

    void advance() {
        // Only '\n' starts a line. A "\r\n" pair therefore counts as one line, and a lone '\r'
        // counts as none.
        if (text_[i_] == '\n') {
            ++line_;
            line_start_ = i_ + 1;
        }
        ++i_;
    }

    void skip_ws() {
        while (!at_end()) {
            const char c = peek();
            // Only the four JSON whitespace bytes are skipped.
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            advance();
        }
    }

    bool value(Node& out, std::size_t depth) {
        if (at_end()) return eof_error("EOF while parsing a value");
        // begin is the value's first byte and end its last. For `true` at column 1, end is column
        // 4.
        out.begin = pos_of(i_);
        const char c = peek();
        bool ok = false;
        switch (c) {
            case 'n':
                out.kind = Node::Kind::Null;
                // The kind is set before the word is checked, but a failed match makes the whole
                // parse fail anyway.
                ok = ident("null");
                break;
            case 't':
                out.kind = Node::Kind::Bool;
                out.boolean = true;
                ok = ident("true");
                break;
            case 'f':
                out.kind = Node::Kind::Bool;
                out.boolean = false;
                ok = ident("false");
                break;
            case '"':
                out.kind = Node::Kind::String;
                ok = string(out.string);
                break;
            case '[':
                ok = array(out, depth);
                break;
            case '{':
                ok = object(out, depth);
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    ok = number(out);
                } else {
                    // The error points at the unexpected byte itself.
                    return peek_error("expected value");
                }
        }
        if (!ok) return false;
        out.end = pos_of(i_ - 1);
        return true;
    }

    // The word is matched byte by byte; nothing after it is checked. "tru" at the end is an EOF
    // error, and "trux" fails at the 'x'. A byte such as the one in "nullx" is caught by the
    // caller.
    bool ident(std::string_view word) {
        for (char expected : word) {
            if (at_end()) return eof_error("EOF while parsing a value");
            if (peek() != expected) return peek_error("expected ident");
            advance();
        }
        return true;
    }

    // The scan checks JSON number grammar first, and only then converts the token.
    bool number(Node& out) {
        const std::size_t start = i_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            advance();
        }
        if (at_end()) return eof_error("EOF while parsing a value");
        // A leading zero may not be followed by a digit: "01" fails at the '1'. A lone "-" fails
        // as EOF.
        if (peek() == '0') {
            advance();
            if (!at_end() && peek() >= '0' && peek() <= '9') return peek_error("invalid number");
        } else if (peek() >= '1' && peek() <= '9') {
            while (!at_end() && peek() >= '0' && peek() <= '9')
                advance();
        } else {
            return peek_error("invalid number");
        }
        bool is_float = false;
        if (!at_end() && peek() == '.') {
            is_float = true;
            advance();
            if (at_end()) return eof_error("EOF while parsing a value");
            if (peek() < '0' || peek() > '9') return peek_error("invalid number");
            while (!at_end() && peek() >= '0' && peek() <= '9')
                advance();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            advance();
            if (!at_end() && (peek() == '+' || peek() == '-')) advance();
            if (at_end()) return eof_error("EOF while parsing a value");
            if (peek() < '0' || peek() > '9') return peek_error("invalid number");
            while (!at_end() && peek() >= '0' && peek() <= '9')
                advance();
        }
        const std::string_view token = text_.substr(start, i_ - start);
        if (!is_float) {
            // Only the digits are converted. from_chars fails with out of range above 2^64-1,
            // which sends the token to the floating-point path below.
            const std::string_view digits = negative ? token.substr(1) : token;
            std::uint64_t magnitude = 0;
            const auto [ptr, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            if (ec == std::errc() && ptr == digits.data() + digits.size()) {
                if (!negative) {
                    out.kind = Node::Kind::Uint;
                    out.uint_value = magnitude;
                    return true;
                }
                // "-0" reads as Uint 0, not as Int.
                if (magnitude == 0) {
                    out.kind = Node::Kind::Uint;
                    out.uint_value = 0;
                    return true;
                }
                // A magnitude up to 2^63 can be negated. For -9223372036854775808, 0 - 2^63 wraps
                // in unsigned arithmetic, and the cast gives INT64_MIN.
                if (magnitude <= static_cast<std::uint64_t>(1) << 63) {
                    out.kind = Node::Kind::Int;
                    out.int_value = static_cast<std::int64_t>(0 - magnitude);
                    return true;
                }
            }
            // Integers beyond 64 bits read as floating point.
        }
        double value = 0;
        // The whole token, sign included, is converted.
        const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec == std::errc::result_out_of_range && below_one(token)) {
            // Too small for a double: it reads as zero, only a number too large is refused.
            value = negative ? -0.0 : 0.0;
        } else if (ec != std::errc() || !std::isfinite(value)) {
            // The error points at the token's last byte. For example, "1e400" fails here, because
            // below_one is false for it.
            return fail_at("number out of range", pos_of(i_ - 1));
        }
        out.kind = Node::Kind::Float;
        out.float_value = value;
        return true;
    }

    // Whether a valid number token is smaller than 1 in magnitude: its first significant digit
    // stands after the decimal point once the exponent is applied.
    static bool below_one(std::string_view token) {
        // For example, in "0.00123e2" the fraction's two zeros bring place to -2, the exponent
        // adds 2, and 0 <= 0 holds: 0.123 is below one.
        std::size_t i = token.front() == '-' ? 1 : 0;
        std::int64_t place = 0;  // power of ten of the first significant digit, plus one
        bool seen = false;
        for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
            if (seen || token[i] != '0') {
                seen = true;
                ++place;
            }
        }
        if (i < token.size() && token[i] == '.') {
            for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
                if (seen) continue;
                if (token[i] != '0') {
                    seen = true;
                } else {
                    --place;
                }
            }
        }
        // A token whose digits are all zero is zero, hence below one.
        if (!seen) return true;
        std::int64_t exponent = 0;
        if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
            ++i;
            const bool minus = i < token.size() && token[i] == '-';
            if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
            // The token ends with the exponent, so every byte left here is a digit.
            for (; i < token.size(); ++i) {
                // Saturate: far beyond any double either way.
                if (exponent < 100000) exponent = exponent * 10 + (token[i] - '0');
            }
            if (minus) exponent = -exponent;
        }
        return place + exponent <= 0;
    }

    // Reads exactly four hex digits, most significant first, in either case: "00E9" gives 0xE9.
    // The error points at the first byte that is not a hex digit.
    bool hex4(std::uint32_t& out) {
        out = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return eof_error("EOF while parsing a string");
            const char c = peek();
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return peek_error("invalid escape");
            }
            out = out * 16 + digit;
            advance();
        }
        return true;
    }

    // Callers pass at most 0x10FFFF. For example, 0xE9 becomes the two bytes 0xC3 0xA9.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool string(std::string& out) {
        advance();  // opening quote
        // Unescaped bytes are copied in runs. run_start marks the start of the current run, which
        // is flushed at each backslash and at the closing quote.
        std::size_t run_start = i_;
        for (;;) {
            if (at_end()) return eof_error("EOF while parsing a string");
            const char c = peek();
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"') {
                out.append(text_.substr(run_start, i_ - run_start));
                advance();
                break;
            }
            // A raw control byte is refused at its position; such bytes are allowed only as
            // escapes.
            if (byte < 0x20) {
                return peek_error(
                    "control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c != '\\') {
                advance();
                continue;
            }
            // The pending run is flushed before the escape's byte or bytes are appended, which
            // keeps the output in order.
            out.append(text_.substr(run_start, i_ - run_start));
            advance();
            if (at_end()) return eof_error("EOF while parsing a string");
            const char e = peek();
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    advance();
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    // A low surrogate without a high one before it is refused at its last hex
                    // digit.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return fail_at("invalid unicode code point", pos_of(i_ - 1));
                    }
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (at_end()) return eof_error("EOF while parsing a string");
                        if (peek() != '\\')
                            return peek_error("lone leading surrogate in hex escape");
                        advance();
                        if (at_end()) return eof_error("EOF while parsing a string");
                        if (peek() != 'u')
                            return peek_error("lone leading surrogate in hex escape");
                        advance();
                        std::uint32_t low = 0;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) {
                            return fail_at("invalid unicode code point", pos_of(i_ - 1));
                        }
                        // For example, D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                        // 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    // hex4 already moved past the digits, so the advance after the switch is
                    // skipped.
                    run_start = i_;
                    continue;
                }
                default:
                    return peek_error("invalid escape");
            }
            // Moves past the single-letter escape.
            advance();
            run_start = i_;
        }
        // Raw runs are copied without decoding, so the whole string is checked here. The error
        // points at the closing quote.
        if (!is_utf8(out)) return fail_at("invalid unicode code point", pos_of(i_ - 1));
        return true;
    }

    bool enter(std::size_t depth) {
        // Fails at the opening bracket or brace of the container that would be too deep.
        if (depth + 1 >= kMaxDepth) return peek_error("recursion limit exceeded");
        return true;
    }

    bool array(Node& out, std::size_t depth) {
        if (!enter(depth)) return false;
        out.kind = Node::Kind::Array;
        advance();  // [
        skip_ws();
        if (at_end()) return eof_error("EOF while parsing a list");
        if (peek() == ']') {
            advance();
            return true;
        }
        for (;;) {
            // The item is created in place and then parsed. Nested values only grow the item's own
            // children, so the reference stays valid.
            Node& item = out.items.emplace_back();
            if (!value(item, depth + 1)) return false;
            skip_ws();
            if (at_end()) return eof_error("EOF while parsing a list");
            if (peek() == ']') {
                advance();
                return true;
            }
            if (peek() != ',') return peek_error("expected `,` or `]`");
            advance();
            skip_ws();
            if (at_end()) return eof_error("EOF while parsing a value");
            // "[1,]" fails at the ']'.
            if (peek() == ']') return peek_error("trailing comma");
        }
    }

    bool object(Node& out, std::size_t depth) {
        if (!enter(depth)) return false;
        out.kind = Node::Kind::Object;
        advance();  // {
        skip_ws();
        if (at_end()) return eof_error("EOF while parsing an object");
        if (peek() == '}') {
            advance();
            return true;
        }
        for (;;) {
            // Also catches a non-string key after a comma, since whitespace was skipped and EOF
            // checked before the loop repeats.
            if (peek() != '"') return peek_error("key must be a string");
            // Duplicate keys are not rejected; each one is kept in input order.
            Member& m = out.members.emplace_back();
            if (!string(m.key)) return false;
            // key_end is the key's closing quote.
            m.key_end = pos_of(i_ - 1);
            skip_ws();
            if (at_end()) return eof_error("EOF while parsing an object");
            if (peek() != ':') return peek_error("expected `:`");
            advance();
            skip_ws();
            if (!value(m.value, depth + 1)) return false;
            skip_ws();
            if (at_end()) return eof_error("EOF while parsing an object");
            if (peek() == '}') {
                advance();
                return true;
            }
            if (peek() != ',') return peek_error("expected `,` or `}`");
            advance();
            skip_ws();
            if (at_end()) return eof_error("EOF while parsing a value");
            if (peek() == '}') return peek_error("trailing comma");
        }
    }

    // A view only: the text must outlive the parser. Nodes receive copies of its strings.
    std::string_view text_;
    std::size_t i_ = 0;
    // Lines are 1-based. line_start_ is the index of the current line's first byte.
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;
    std::string error_;
};

}  // namespace

std::optional<Node> parse_text(std::string_view text, std::string* error) {
    return Parser(text).run(error);
}

// ---- writer helpers ---------------------------------------------------------------------

void write_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    // Every other byte, including 0x7F, '/' and each byte of a non-ASCII sequence,
                    // is copied unchanged and without validation.
                    out += c;
                }
        }
    }
    out += '"';
}

void write_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void write_unsigned(std::string& out, std::uint64_t value) {
    fmt::format_to(std::back_inserter(out), "{}", value);
}

void write_signed(std::string& out, std::int64_t value) {
    fmt::format_to(std::back_inserter(out), "{}", value);
}

void write_f32(std::string& out, float value) {
    // JSON has no NaN or infinity, so these are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += plain_decimal(value);
}

}  // namespace quillon::codec::json
