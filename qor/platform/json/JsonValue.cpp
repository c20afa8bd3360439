/*
 * Turns JSON text into a tree of values and back, and also writes JSON call by call without a
 * tree. Parser reads the text recursively, gathers the members of open objects on one stack and
 * can hand the elements of chosen arrays to a stream instead of keeping them. Writer walks a tree
 * and appends to a caller's string; JsonTextWriter borrows it for escaped strings, doubles and
 * whole values, so both ways of writing give the same text. Objects keep their members in
 * insertion order and add a hash index once they outgrow a linear search. Parsing and writing stop
 * at the first error and return its message.
 */
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/json/JsonArrayStream.h"
#include "qor/platform/json/JsonTextWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "qor/platform/text/Base64.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor::platform {

namespace {

// The parser counts open containers from 1 and the writer counts the root as 0. So 512 nested
// arrays parse, with a scalar in the innermost one at writer depth 512, which is still accepted:
// what parses is not refused for its depth when written from the root.
constexpr std::size_t kMaxDepth = 512;
// Objects up to this size are searched in order; larger ones keep an index (records of 20 to 40 keys are common).
constexpr std::size_t kIndexThreshold = 8;

// One shared null that the const lookups return by reference for a missing member or element, so
// that a reference result has something lasting to point to.
const JsonValue& nullValue() {
    static const JsonValue value;
    return value;
}

// Exact comparison of an integer with a double, without rounding either.
bool sameNumber(std::int64_t integer, double floating) {
    // Converting the integer to double instead would round it: 9007199254740993 would then equal
    // 9007199254740992.0. Going the other way keeps them apart, and a double with no exact integer
    // equals none.
    const auto whole = text::exactInt64(floating);
    return whole && *whole == integer;
}

// ---- reading -------------------------------------------------------------------------------------------------

// A strict RFC 8259 reader that builds our value directly. A number beyond the double range is kept as an
// infinity instead of refusing the document, so one bad member costs only the record that holds it.
class Parser {
public:
    // Without a stream the path stays empty and stream_ null; parseDocument() then starts off the
    // path, so neither is used.
    explicit Parser(std::string_view text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {
        takeSpare();
    }
    // Arrays at `path` go to `stream` element by element.
    Parser(std::string_view text, std::span<const JsonPathStep> path, JsonArrayStream& stream)
        : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), path_(path), stream_(&stream) {
        // The path and the stream are only referred to, so both must outlive the parser.
        takeSpare();
    }
    ~Parser() {
        // Room no larger than a usual document's is handed to the thread's next parse; a hostile document's is
        // not kept.
        Spare& spare = threadSpare();
        // A failed parse can leave members here. They are dropped, but the vector's capacity
        // stays, and that is what is worth handing on.
        pending_.clear();
        if (pending_.capacity() <= kPendingMembers * 2 && pending_.capacity() > spare.pending.capacity()) {
            spare.pending = std::move(pending_);
        }
        // Usually the spare is empty here, because this parser took it. If a parse run inside a
        // stream callback has left its own meanwhile, the larger of the two is kept.
        if (recycledRoom_ <= kPendingMembers * 2 && recycledRoom_ > spare.objectRoom) {
            spare.object = std::move(recycled_);
            spare.objectRoom = recycledRoom_;
        }
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Empty until something fails, then the message of the first failure. The parse functions move
    // it out to their caller.
    std::string error;

    bool parseDocument(JsonValue& out) {
        skipSpace();
        // An empty path has size 0, so starting at 0 without a stream would make a root array look
        // like a streamed one and reach the null stream_. kOffPath rules that out.
        if (!parseValue(out, 0, stream_ != nullptr ? 0 : kOffPath)) return false;
        skipSpace();
        if (p_ != end_) return fail("unexpected text after the JSON value");
        return true;
    }

private:
    // Returns false so that a caller can report and give up in one statement. The offset counts
    // bytes from the start of the text to wherever p_ stands, so callers take care where they
    // leave it.
    bool fail(std::string_view what) {
        if (error.empty()) {
            error = "JSON parse error at offset " + std::to_string(p_ - begin_) + ": " + std::string(what);
        }
        return false;
    }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // Looks no further than the word itself: in "truex" the word passes, and the x is then refused
    // by whatever reads what follows the value.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return fail("invalid literal");
        }
        p_ += word.size();
        return true;
    }

    // `matched`: how many steps of the streaming path lead to this value, or kOffPath.
    bool parseValue(JsonValue& out, std::size_t depth, std::size_t matched) {
        if (p_ == end_) return fail("unexpected end of input");
        switch (*p_) {
            // The depth grows only on entering a container, so scalars do not count towards the
            // limit.
            case '{': return parseObject(out, depth + 1, matched);
            case '[': return parseArray(out, depth + 1, matched);
            case '"': {
                std::string text;
                if (!parseString(text)) return false;
                out = JsonValue(std::move(text));
                return true;
            }
            case 't':
                if (!literal("true")) return false;
                out = JsonValue(true);
                return true;
            case 'f':
                if (!literal("false")) return false;
                out = JsonValue(false);
                return true;
            case 'n':
                if (!literal("null")) return false;
                out = JsonValue();
                return true;
            // Anything that starts no other value lands here, and parseNumber() refuses it as an
            // invalid value unless it begins with a digit or a minus sign.
            default: return parseNumber(out);
        }
    }

    // Steps over the opening bracket and the space after it. The depth is checked first, so an
    // error's offset points at the bracket that went too deep, and the recursion stays bounded.
    bool enter(std::size_t depth) {
        if (depth > kMaxDepth) return fail("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
        ++p_;
        skipSpace();
        return true;
    }

    bool parseArray(JsonValue& out, std::size_t depth, std::size_t matched) {
        if (!enter(depth)) return false;
        // An array at the streaming path hands each element on once it is read instead of keeping it.
        const bool streamed = matched == path_.size();
        // A path step without a member name matches the elements of an array, one with a name
        // matches that member of an object. A streamed array has used up the path, so its elements
        // are off it and arrays inside them are kept as usual.
        const std::size_t inner = matched < path_.size() && !path_[matched].member.has_value() ? matched + 1 : kOffPath;
        // The stream gets the text from the first element to the end of the whole document, since
        // the end of the array is not known yet.
        if (streamed) stream_->begin(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
        JsonArray array;
        JsonValue element;
        // What the stream returns from end() takes the array's place in the tree. On a parse error
        // the function returns without coming here, so end() is not called.
        const auto close = [&] {
            ++p_;
            out = streamed ? stream_->end() : JsonValue(std::move(array));
            return true;
        };
        if (p_ != end_ && *p_ == ']') return close();
        while (true) {
            // The space before the element has been skipped, and p_ stops right behind the value,
            // so the text handed to the stream is the element alone.
            const char* const start = p_;
            // A streamed element is read into one reused value, a kept one straight into its place
            // in the array. That place does not move during the call, because nested arrays grow
            // vectors of their own.
            if (!parseValue(streamed ? element : array.emplace_back(), depth, inner)) return false;
            if (streamed) {
                // Elements are handed over before the rest of the text is read, so a stream may
                // already have received some when a later error fails the parse.
                stream_->element(element, std::string_view(start, static_cast<std::size_t>(p_ - start)));
                recycle(element);
                // The next element must start from null, not from the remains of the recycled one.
                element = JsonValue();
            }
            skipSpace();
            if (p_ == end_) return fail("unexpected end of input in an array");
            if (*p_ == ',') {
                ++p_;
                skipSpace();
                // Going back to read a value is what refuses a trailing comma: in "[1,]" the
                // bracket is then no valid value.
                continue;
            }
            if (*p_ != ']') return fail("expected ',' or ']' in an array");
            return close();
        }
    }

    bool parseObject(JsonValue& out, std::size_t depth, std::size_t matched) {
        if (!enter(depth)) return false;
        JsonObject object;
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            out = JsonValue(std::move(object));
            return true;
        }
        // The members wait on one stack shared by the nested objects, so the object is sized once when it is
        // complete instead of growing member by member.
        if (pending_.capacity() == 0) pending_.reserve(kPendingMembers);
        // An index and not an iterator, because nested objects push onto the same vector and may
        // move it.
        const std::size_t first = pending_.size();
        std::string key;
        while (true) {
            if (p_ == end_ || *p_ != '"') return fail("expected a member name in an object");
            // The key was moved into the stack in the previous round, which leaves its content
            // unspecified, and parseString() appends.
            key.clear();
            if (!parseString(key)) return false;
            skipSpace();
            if (p_ == end_ || *p_ != ':') return fail("expected ':' after a member name");
            ++p_;
            skipSpace();
            // The step must exist before it is looked at. For the path "a" then "b", the member a
            // of the root gives 1 and the member b inside it gives 2, which equals the path's
            // size, so an array there is streamed. A repeated name matches again and is streamed
            // again.
            const std::size_t inner =
                matched < path_.size() && path_[matched].member == std::string_view(key) ? matched + 1 : kOffPath;
            JsonValue value;
            if (!parseValue(value, depth, inner)) return false;
            // Pushed only once the value is complete. By then nested objects have taken their own
            // members off the stack, so everything from first upwards belongs to this object.
            pending_.emplace_back(std::move(key), std::move(value));
            skipSpace();
            if (p_ == end_) return fail("unexpected end of input in an object");
            if (*p_ == ',') {
                ++p_;
                // The loop then insists on a quote, so a comma before the closing brace is
                // refused.
                skipSpace();
                continue;
            }
            if (*p_ != '}') return fail("expected ',' or '}' in an object");
            ++p_;
            const auto members = pending_.begin() + static_cast<std::ptrdiff_t>(first);
            const auto count = static_cast<std::size_t>(pending_.end() - members);
            // Emptied room for 30 members goes to objects of 15 to 30 members. A smaller nested
            // object would waste it, and a larger one would have to grow it anyway.
            if (count <= recycledRoom_ && recycledRoom_ <= count * 2) {
                object = std::move(recycled_);
                // Zero marks the room as given away. As count is at least 1 here, the test above
                // cannot pass again until recycle() refills it.
                recycledRoom_ = 0;
            }
            // As set(): a repeated name keeps its first place and takes the later value, as it always has.
            object.setAll(std::span(members, pending_.end()));
            // Only now, after setAll() has moved the members out. The entries below first are
            // those of the enclosing objects and must stay.
            pending_.erase(members, pending_.end());
            out = JsonValue(std::move(object));
            return true;
        }
    }

    // The members' room of a streamed element that is an object, kept for the next object of about its size:
    // the elements of a list are mostly alike, so each one's top object need not be allocated anew.
    void recycle(JsonValue& element) {
        JsonObject* object = element.ifObject();
        // Room already held is replaced only by larger room. Values that are not objects, and
        // empty objects, have none to give.
        if (object == nullptr || object->size() <= recycledRoom_) return;
        // Read before clear(), which sets the size to zero but keeps the capacity. The figure
        // counts members, so it may be lower than the room really there.
        recycledRoom_ = object->size();
        object->clear();
        recycled_ = std::move(*object);
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits and moves on only when all are good, so an error's offset stays at the
    // first of them. "00e9" gives 14 * 16 + 9 = 0xE9.
    bool hex4(std::uint32_t& unit) {
        if (end_ - p_ < 4) return fail("incomplete \\u escape");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(p_[i]);
            if (digit < 0) return fail("invalid \\u escape");
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        p_ += 4;
        return true;
    }

    // Encodes one code point in one to four bytes: 0xE9 becomes 0xC0 | 3 and 0x80 | 0x29, that is
    // C3 A9. The caller has already joined or refused surrogates, and a joined pair reaches
    // 0x10FFFF at most, so four bytes are enough.
    static void appendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    bool escape(std::string& out) {
        ++p_;  // the backslash
        if (p_ == end_) return fail("unexpected end of input in an escape");
        const char c = *p_++;
        switch (c) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': break;
            // One step back, so that the reported offset is that of the unknown letter.
            default: --p_; return fail("invalid escape");
        }
        std::uint32_t unit = 0;
        if (!hex4(unit)) return false;
        // Checked before the high half: a low surrogate that belongs to a pair is consumed below
        // together with its high one, so one met here stands alone.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("a low surrogate without a high one");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("a high surrogate without a low one");
            p_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate without a low one");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, unit);
        return true;
    }

    // One well-formed UTF-8 sequence starting at a byte >= 0x80.
    bool utf8Sequence() {
        // The check sees the whole text, not just the string, so a sequence cut off by the end of
        // input is found as well. A length of 0 means ill-formed.
        const std::size_t length = text::utf8SequenceLength(
            std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)), static_cast<std::size_t>(p_ - begin_));
        if (length == 0) return fail("ill-formed UTF-8");
        p_ += length;
        return true;
    }

    // Appends the decoded string to `out`, which callers pass in empty, and ends behind the
    // closing quote. The text from `run` to p_ is what has been checked but not yet copied.
    bool parseString(std::string& out) {
        ++p_;  // the opening quote
        const char* run = p_;
        while (true) {
            // Plain ASCII runs are copied in one piece.
            while (p_ != end_) {
                const auto byte = static_cast<unsigned char>(*p_);
                if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
                ++p_;
            }
            if (p_ == end_) return fail("unterminated string");
            const auto byte = static_cast<unsigned char>(*p_);
            if (byte >= 0x80) {
                if (!utf8Sequence()) return false;
                // The sequence stays part of the run and is copied with it later, so non-ASCII
                // text does not break up the copying.
                continue;
            }
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (byte == '"') {
                ++p_;
                return true;
            }
            if (byte < 0x20) return fail("control character in a string");
            if (!escape(out)) return false;
            // The escape has added its own character, so the next run starts behind it; otherwise
            // the escape's source text would be copied too.
            run = p_;
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Checks JSON's number grammar by hand first, because from_chars alone would accept forms JSON
    // forbids, such as "01" or "1.".
    bool parseNumber(JsonValue& out) {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !isDigit(*p_)) return fail("invalid value");
        // A leading zero stands alone: "012" is read as 0, and the 1 behind it is then refused as
        // unexpected text.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) return fail("a digit must follow the decimal point");
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !isDigit(*p_)) return fail("a digit must follow the exponent");
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        // Only literals without a point or exponent become integers, so 1.0 and 1e2 are stored as
        // doubles. An integer that does not fit 64 signed bits, such as 9223372036854775808, falls
        // through and is read as a double too.
        if (integral) {
            std::int64_t whole = 0;
            const auto result = std::from_chars(start, p_, whole);
            if (result.ec == std::errc() && result.ptr == p_) {
                out = JsonValue(whole);
                return true;
            }
        }
        double value = 0;
        const auto result = std::from_chars(start, p_, value);
        // from_chars leaves the value untouched in this case and does not say in which direction
        // the number left the range, hence the second reading.
        if (result.ec == std::errc::result_out_of_range) {
            // Overflow becomes an infinity, underflow zero: the C library's reading of the literal says which.
            value = text::parseDouble(std::string_view(start, static_cast<std::size_t>(p_ - start))).value_or(0.0);
        } else if (result.ec != std::errc() || result.ptr != p_) {
            return fail("invalid number");
        }
        out = JsonValue(value);
        return true;
    }

    // What this thread's last parse left for the next one, empty while a parse holds it (a parse started inside
    // another's stream callback makes its own): each parse would otherwise allocate its stack and its first
    // element's object anew.
    struct Spare {
        std::vector<JsonObject::Entry> pending;
        JsonObject object;
        // How many members the object has room for; 0 when there is none to take.
        std::size_t objectRoom = 0;
    };

    // One per thread, so parsers in different threads share nothing and need no lock.
    static Spare& threadSpare() {
        thread_local Spare spare;
        return spare;
    }

    // Takes the room out of the spare rather than borrowing it, so that a parser started before
    // this one ends finds the spare empty and does not share its stack.
    void takeSpare() {
        Spare& spare = threadSpare();
        pending_ = std::move(spare.pending);
        recycled_ = std::move(spare.object);
        recycledRoom_ = std::exchange(spare.objectRoom, 0);
    }

    // Room for the members of a usual document's open objects at once.
    static constexpr std::size_t kPendingMembers = 32;
    // A value off the streaming path: no step of it can match below.
    static constexpr std::size_t kOffPath = static_cast<std::size_t>(-1);

    // The next unread byte; it stays between begin_ and end_, and reads are preceded by a check
    // against end_.
    const char* p_;
    const char* begin_;
    const char* end_;
    // Empty when nothing is streamed; parseDocument() tells that case from an empty path by
    // stream_.
    std::span<const JsonPathStep> path_;
    JsonArrayStream* stream_ = nullptr;
    // Members of the objects being read, innermost last.
    std::vector<JsonObject::Entry> pending_;
    // An emptied object with room for recycledRoom_ members (see recycle()).
    JsonObject recycled_;
    std::size_t recycledRoom_ = 0;
};

// ---- writing -------------------------------------------------------------------------------------------------

// Whether none of the bytes of the word at `at` (four or eight of them) is a control character, a quote, a
// backslash, a slash to escape or part of a multi-byte sequence: each test sets a byte's high bit exactly where it
// holds, and a borrow reaches a higher byte only from one the test has already flagged.
template <class Word>
bool plainWord(const char* at, bool escapeSlashes) {
    // All ones divided by 0xFF is a 1 in each byte, 0x01010101 for four bytes. Multiplying it by a
    // byte value repeats that value across the word.
    constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
    constexpr Word kHigh = kOnes * 0x80;
    Word word = 0;
    // Copied because `at` may have any alignment. The order of the bytes does not matter, as only
    // whether any byte is flagged is asked.
    std::memcpy(&word, at, sizeof word);
    // High bit set where a byte is zero: 0x00 - 1 gives 0xFF and ~0x00 has its high bit set as
    // well. XOR with a repeated character turns the bytes equal to it into zeros, so this finds
    // that character.
    const auto zeroByte = [](Word v) { return static_cast<Word>((v - kOnes) & ~v & kHigh); };
    // Subtracting 0x20 wraps a control byte: 0x1F becomes 0xFF and is flagged, while 0x20 becomes
    // 0x00 and is not. Bytes from 0x80 up are caught by the first term.
    Word flagged = static_cast<Word>((word & kHigh) | ((word - kOnes * 0x20) & ~word & kHigh) |
                                     zeroByte(word ^ (kOnes * '"')) | zeroByte(word ^ (kOnes * '\\')));
    if (escapeSlashes) flagged |= zeroByte(word ^ (kOnes * '/'));
    return flagged == 0;
}

// Must accept exactly the bytes plainWord() accepts. Otherwise the result for a text would depend
// on its length and on where a byte falls in a word.
bool plainByte(char c, bool escapeSlashes) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\' && (c != '/' || !escapeSlashes);
}

// The length of the run at the start of `text` that is written as it stands: ASCII with nothing to escape. Most
// keys and values are short and wholly plain: their last bytes are read as one word that overlaps the ones before
// it, so that only text that is not plain goes byte by byte.
std::size_t plainPrefix(std::string_view text, bool escapeSlashes) {
    const char* const at = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    if (size >= 8) {
        while (size - i >= 8 && plainWord<std::uint64_t>(at + i, escapeSlashes)) i += 8;
        // With 11 bytes, the loop covers 0 to 7 and the last word covers 3 to 10. If 8 or more
        // bytes are left, the loop stopped at a word that is not plain, and the bytes from i on
        // are looked at one by one.
        if (i == size || (size - i < 8 && plainWord<std::uint64_t>(at + size - 8, escapeSlashes))) return size;
    } else if (size >= 4) {
        // Two words cover any length from 4 to 7: with 5 bytes they are 0 to 3 and 1 to 4.
        if (plainWord<std::uint32_t>(at, escapeSlashes) && plainWord<std::uint32_t>(at + size - 4, escapeSlashes)) {
            return size;
        }
    }
    while (i < size && plainByte(at[i], escapeSlashes)) ++i;
    return i;
}

// Text with nothing to escape, quoted and followed by `suffix` (a key's colon) when given, as most keys and values
// are, in one step; false, with nothing written, for any other text.
bool appendPlainQuoted(std::string& out, std::string_view text, bool escapeSlashes, char suffix = '\0') {
    if (plainPrefix(text, escapeSlashes) != text.size()) return false;
    const std::size_t at = out.size();
    // Two quotes, and one more byte when there is a suffix.
    const std::size_t size = at + text.size() + (suffix != '\0' ? 3 : 2);
    // The text already in the string is kept and the new bytes are written straight behind it,
    // without first filling them with zeros as resize() would. All bytes up to `size` must be set
    // here.
    out.resize_and_overwrite(size, [&](char* buffer, std::size_t) {
        char* p = buffer + at;
        *p++ = '"';
        std::memcpy(p, text.data(), text.size());
        p += text.size();
        *p++ = '"';
        if (suffix != '\0') *p = suffix;
        return size;
    });
    return true;
}

// Appends one value to a string owned by the caller. Options, text and error are held by
// reference, so a Writer must not outlive them; on failure the text written so far stays in `out`
// and the caller must discard it.
class Writer {
public:
    Writer(const JsonWriteOptions& options, std::string& out, std::string& error)
        : out(out), error(error), options_(options) {}

    std::string& out;
    std::string& error;

    bool write(const JsonValue& value, std::size_t depth) {
        if (depth > kMaxDepth) {
            error = "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        switch (value.kind()) {
            case JsonValue::Kind::null: out += "null"; return true;
            case JsonValue::Kind::boolean: out += *value.asBool() ? "true" : "false"; return true;
            case JsonValue::Kind::integer: {
                // The longest 64-bit integer, -9223372036854775808, takes 20 characters, and
                // to_chars adds no terminator.
                char buffer[24];
                const auto end = std::to_chars(buffer, buffer + sizeof buffer, *value.asInt64()).ptr;
                out.append(buffer, static_cast<std::size_t>(end - buffer));
                return true;
            }
            // The raw double and not asDouble(), which hides infinities and NaN: they have to
            // reach writeDouble() to be refused with a message.
            case JsonValue::Kind::floating: return writeDouble(*value.rawDouble());
            case JsonValue::Kind::string: writeString(*value.ifString()); return true;
            case JsonValue::Kind::array: return writeArray(*value.ifArray(), depth);
            case JsonValue::Kind::object: return writeObject(*value.ifObject(), depth);
            case JsonValue::Kind::opaque: error = "Invalid value (an opaque object) in JSON write"; return false;
        }
        return false;
    }

    bool writeDouble(double number) {
        // JSON has no notation for these. An infinity can come from the parser, which keeps a
        // number beyond the double range that way.
        if (!std::isfinite(number)) {
            error =
                std::string("Invalid number value (") + (std::isnan(number) ? "NaN" : "infinite") + ") in JSON write";
            return false;
        }
        std::string text = text::doubleDescription(number);
        // A whole double loses its ".0", so 42.0 is written as 42 and reads back as an integer.
        // The two values still compare equal, because operator== compares across both number
        // kinds.
        if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
        out += text;
        return true;
    }

    // One pass escapes and checks the UTF-8; text that turns out ill-formed is written again, repaired.
    void writeString(std::string_view raw) {
        const std::size_t start = out.size();
        if (!writeValidString(raw)) {
            // Drops the opening quote and whatever was written before the bad sequence was found,
            // so the second pass starts clean.
            out.resize(start);
            writeValidString(text::repairedUtf8(raw));
        }
    }

    bool writeValidString(std::string_view value) {
        out.push_back('"');
        // The first byte not copied yet. Bytes are copied only when an escape interrupts them or
        // at the end: for "a/b" with slashes escaped, "a" is copied, then the escape, and the run
        // restarts at "b".
        std::size_t runStart = 0;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Plain runs in one step: most text has nothing to escape or check.
            i += plainPrefix(value.substr(i), options_.escapeSlashes);
            if (i == value.size()) break;
            const char c = value[i];
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80) {
                const std::size_t length = text::utf8SequenceLength(value, i);
                // Returns with a half-written string in `out`; writeString() cuts it off again.
                if (length == 0) return false;
                // One less than the length, because the loop's own step adds the last byte.
                i += length - 1;
                continue;
            }
            if (byte >= 0x20 && c != '"' && c != '\\' && (c != '/' || !options_.escapeSlashes)) continue;
            out.append(value.data() + runStart, i - runStart);
            runStart = i + 1;
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '/': out += "\\/"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: {
                    static constexpr char kDigits[] = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(kDigits[byte >> 4]);
                    out.push_back(kDigits[byte & 0x0F]);
                }
            }
        }
        out.append(value.data() + runStart, value.size() - runStart);
        out.push_back('"');
        return true;
    }

private:
    // Breaks the line and indents by two spaces a level when pretty printing; otherwise it does
    // nothing, so callers need not ask.
    void newline(std::size_t depth) {
        if (!options_.prettyPrinted) return;
        out.push_back('\n');
        out.append(depth * 2, ' ');
    }

    bool writeArray(const JsonArray& array, std::size_t depth) {
        out.push_back('[');
        bool first = true;
        for (const JsonValue& element : array) {
            if (!first) out.push_back(',');
            first = false;
            newline(depth + 1);
            if (!write(element, depth + 1)) return false;
        }
        // The closing bracket gets a line of its own only if there were elements, so an empty
        // array stays "[]" when pretty printed as well.
        if (!array.empty()) newline(depth);
        out.push_back(']');
        return true;
    }

    bool writeObject(const JsonObject& object, std::size_t depth) {
        out.push_back('{');
        bool first = true;
        // Shared by the sorted and the stored order, so commas, indentation and depth are handled
        // alike. False means the member's value could not be written.
        auto member = [&](const JsonObject::Entry& entry) {
            if (!first) out.push_back(',');
            first = false;
            newline(depth + 1);
            writeString(entry.first);
            out += options_.prettyPrinted ? " : " : ":";
            return write(entry.second, depth + 1);
        };
        if (options_.sortedKeys) {
            // Sorting pointers leaves the object itself in its own order and copies no members.
            // Names are unique within an object, so no ties arise. The order is that of the bytes,
            // not of any language.
            std::vector<const JsonObject::Entry*> entries;
            entries.reserve(object.size());
            for (const auto& entry : object) entries.push_back(&entry);
            std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
            for (const JsonObject::Entry* entry : entries) {
                if (!member(*entry)) return false;
            }
        } else {
            for (const auto& entry : object) {
                if (!member(entry)) return false;
            }
        }
        if (!object.empty()) newline(depth);
        out.push_back('}');
        return true;
    }

    const JsonWriteOptions& options_;
};

}  // namespace

// ---- JsonObject --------------------------------------------------------------------------------------------------

JsonObject::JsonObject(const JsonObject& other) = default;
// The index holds positions and not pointers, so memberwise copies and moves of entries and index
// fit together without a rebuild.
JsonObject::JsonObject(JsonObject&& other) noexcept = default;
JsonObject& JsonObject::operator=(const JsonObject& other) = default;
JsonObject& JsonObject::operator=(JsonObject&& other) noexcept = default;
JsonObject::~JsonObject() = default;

JsonObject::JsonObject(std::initializer_list<Entry> entries) {
    // Goes through set(), so a name given twice keeps its first place and takes the later value.
    for (const Entry& entry : entries) set(entry.first, entry.second);
}

std::optional<std::size_t> JsonObject::position(std::string_view key) const {
    if (!index_.empty()) {
        // The index size is a power of two, so the mask replaces a division and makes the probe
        // wrap around.
        const std::size_t mask = index_.size() - 1;
        for (std::size_t slot = std::hash<std::string_view>{}(key)&mask;; slot = (slot + 1) & mask) {
            const std::uint32_t held = index_[slot];
            // A slot holds the entry's position plus one, leaving 0 for free. The search ends
            // because the index is kept at most half full, so a free slot is always met.
            if (held == 0) return std::nullopt;
            if (entries_[held - 1].first == key) return held - 1;
        }
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) return i;
    }
    return std::nullopt;
}

// Takes the first free slot without comparing names, so the entry must not be in the index yet and
// the index must have free slots.
void JsonObject::indexEntry(std::size_t at) {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = std::hash<std::string_view>{}(entries_[at].first) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(at + 1);
}

void JsonObject::rebuildIndex() { rebuildIndex(entries_.size()); }

void JsonObject::rebuildIndex(std::size_t room) {
    index_.clear();
    // No index for few members, and none beyond what 32-bit slots are meant to hold. The empty
    // index is itself the sign for the lookups to search in order.
    if (room <= kIndexThreshold || room >= UINT32_MAX / 4) return;
    // At least two slots a member: 9 members get 32 slots, 20 members get 64.
    std::size_t capacity = 32;
    while (capacity < room * 2) capacity *= 2;
    index_.assign(capacity, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) indexEntry(i);
}

// The pointer is good only until the object changes: adding a member may move all entries, and
// erasing one shifts those behind it.
const JsonValue* JsonObject::find(std::string_view key) const {
    const auto at = position(key);
    return at ? &entries_[*at].second : nullptr;
}

JsonValue* JsonObject::find(std::string_view key) {
    const auto at = position(key);
    return at ? &entries_[*at].second : nullptr;
}

const JsonValue& JsonObject::operator[](std::string_view key) const {
    const JsonValue* value = find(key);
    // A missing name and a stored null look the same here; find() tells them apart.
    return value ? *value : nullValue();
}

JsonValue& JsonObject::operator[](std::string_view key) {
    if (JsonValue* value = find(key)) return *value;
    // Unlike the const form, this adds a missing name with a null value, so merely reading through
    // it changes the object.
    return set(std::string(key), JsonValue());
}

void JsonObject::reserve(std::size_t count) { entries_.reserve(count); }

// Both have to go, or the index would point at entries that no longer exist. The vectors keep
// their capacity, which the parser's recycling relies on.
void JsonObject::clear() {
    entries_.clear();
    index_.clear();
}

void JsonObject::setAll(std::span<Entry> members) {
    // An upper bound: repeated names make the result smaller.
    const std::size_t most = entries_.size() + members.size();
    entries_.reserve(most);
    // An index big enough for every member at once: each one is hashed once, never again in a rebuild.
    if (most > kIndexThreshold && most * 2 > index_.size()) rebuildIndex(most);
    // The members are moved from, so the caller may only destroy or overwrite them afterwards.
    for (Entry& member : members) set(std::move(member));
}

// Finds the entry with this name. If there is none and an index exists, `slot` is the free slot
// the name would take; without an index `slot` is left alone, and added() does not use it.
JsonObject::Entry* JsonObject::existing(std::string_view key, std::size_t& slot) {
    if (index_.empty()) {
        for (Entry& entry : entries_) {
            if (entry.first == key) return &entry;
        }
        return nullptr;
    }
    // One probe finds the key or the free slot it would take.
    const std::size_t mask = index_.size() - 1;
    for (slot = std::hash<std::string_view>{}(key)&mask; index_[slot] != 0; slot = (slot + 1) & mask) {
        Entry& entry = entries_[index_[slot] - 1];
        if (entry.first == key) return &entry;
    }
    return nullptr;
}

// Second half of adding a member: called right after the entry was appended, with the slot from
// existing(). Nothing may touch the index in between, or the slot may no longer be the right one.
JsonValue& JsonObject::added(std::size_t slot) {
    if (index_.empty()) {
        // The ninth member brings the first index.
        if (entries_.size() > kIndexThreshold) rebuildIndex();
    } else if (entries_.size() * 2 <= index_.size()) {
        // The new entry is already counted, so the size is its position plus one, the form the
        // slots use.
        index_[slot] = static_cast<std::uint32_t>(entries_.size());
    } else {
        // More than half full: the 17th member meets 32 slots and moves the index to 64. The
        // rebuild also enters the new entry, so the slot found earlier is not needed.
        rebuildIndex();
    }
    return entries_.back().second;
}

JsonValue& JsonObject::set(std::string key, JsonValue value) {
    std::size_t slot = 0;
    if (Entry* entry = existing(key, slot)) {
        // Only the value changes, so the member keeps its place in the order.
        entry->second = std::move(value);
        return entry->second;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    return added(slot);
}

JsonValue& JsonObject::set(Entry&& member) {
    std::size_t slot = 0;
    // The name is moved only when the member is really added; for an existing one just the value
    // is taken.
    if (Entry* entry = existing(member.first, slot)) {
        entry->second = std::move(member.second);
        return entry->second;
    }
    entries_.push_back(std::move(member));
    return added(slot);
}

bool JsonObject::erase(std::string_view key) {
    const auto at = position(key);
    if (!at) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
    // All entries behind the erased one have moved down by one, so the stored positions are wrong.
    // At 8 members or fewer this leaves no index.
    rebuildIndex();
    return true;
}

std::vector<std::string> JsonObject::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) out.push_back(entry.first);
    return out;
}

bool JsonObject::operator==(const JsonObject& other) const {
    // With equal sizes and unique names, finding each of our members on the other side is enough.
    // The order of the members does not count.
    if (size() != other.size()) return false;
    for (const Entry& entry : entries_) {
        const JsonValue* theirs = other.find(entry.first);
        if (theirs == nullptr || !(*theirs == entry.second)) return false;
    }
    return true;
}

// ---- JsonOpaque --------------------------------------------------------------------------------------------------

std::string JsonOpaque::description() const {
    if (describe_ != nullptr && object_ != nullptr) return describe_(object_.get());
    return "<opaque object>";
}

// ---- JsonValue ---------------------------------------------------------------------------------------------------

JsonValue::JsonValue(const JsonValue& other) = default;
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) = default;
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue JsonValue::fromDate(Date date) { return JsonValue(date.timeIntervalSinceReferenceDate()); }

JsonValue JsonValue::fromBytes(const Bytes& bytes) { return JsonValue(base64Encode(bytes)); }

std::expected<JsonValue, std::string> JsonValue::parse(std::string_view json) {
    Parser parser(json);
    JsonValue root;
    // The root may be half built at this point and is dropped; only the message goes out.
    if (!parser.parseDocument(root)) return std::unexpected(std::move(parser.error));
    return root;
}

std::expected<JsonValue, std::string> JsonValue::parse(const Bytes& json) {
    // A view of the same bytes, so nothing is copied before parsing.
    return parse(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

// Returns the tree with each streamed array replaced by what the stream's end() returned. After an
// error the stream may already have seen elements, so a caller that needs all or nothing has to
// undo them itself.
std::expected<JsonValue, std::string> parseStreamingArrays(std::string_view json, std::span<const JsonPathStep> path,
                                                           JsonArrayStream& stream) {
    Parser parser(json, path, stream);
    JsonValue root;
    if (!parser.parseDocument(root)) return std::unexpected(std::move(parser.error));
    return root;
}

std::optional<bool> JsonValue::asBool() const {
    if (const bool* value = std::get_if<bool>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<std::int64_t> JsonValue::asInt64() const {
    if (const auto* integer = std::get_if<std::int64_t>(&storage_)) return *integer;
    // A double counts when it is exactly a 64-bit integer, so 1e2 reads as 100 and 1.5 gives
    // nothing.
    if (const auto* floating = std::get_if<double>(&storage_)) return text::exactInt64(*floating);
    return std::nullopt;
}

std::optional<double> JsonValue::asDouble() const {
    // Integers beyond 2^53 may be rounded here; asInt64() gives them exactly.
    if (const auto* integer = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*integer);
    if (const auto* floating = std::get_if<double>(&storage_)) {
        // An infinity or NaN is treated as no number. rawDouble() returns it, and
        // isOutOfRangeNumber() tells it from a value of another kind.
        if (std::isfinite(*floating)) return *floating;
    }
    return std::nullopt;
}

std::optional<double> JsonValue::rawDouble() const {
    // Only for values stored as doubles: an integer gives nothing here, unlike in asDouble().
    if (const auto* floating = std::get_if<double>(&storage_)) return *floating;
    return std::nullopt;
}

bool JsonValue::isOutOfRangeNumber() const {
    const auto* floating = std::get_if<double>(&storage_);
    return floating != nullptr && !std::isfinite(*floating);
}

std::optional<std::string> JsonValue::asString() const {
    if (const std::string* value = ifString()) return *value;
    return std::nullopt;
}

std::optional<Date> JsonValue::asDate() const {
    // Goes through asDouble() because a date on a whole second is written without a fraction and
    // comes back as an integer.
    const auto seconds = asDouble();
    if (!seconds) return std::nullopt;
    return Date::fromReferenceSeconds(*seconds);
}

std::optional<Bytes> JsonValue::asBytes() const {
    if (const std::string* value = ifString()) return base64Decode(*value);
    return std::nullopt;
}

const JsonValue& JsonValue::operator[](std::string_view key) const {
    const JsonValue* value = find(key);
    // A value that is not an object also yields the shared null, so lookups can be chained through
    // missing levels without a check at each one.
    return value ? *value : nullValue();
}

const JsonValue& JsonValue::operator[](std::size_t index) const {
    const JsonArray* array = ifArray();
    if (array == nullptr || index >= array->size()) return nullValue();
    return (*array)[index];
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const JsonObject* object = ifObject();
    return object ? object->find(key) : nullptr;
}

std::size_t JsonValue::size() const {
    if (const JsonArray* array = ifArray()) return array->size();
    if (const JsonObject* object = ifObject()) return object->size();
    // Scalars have no size, and neither do strings: their length is not reported here.
    return 0;
}

JsonValue& JsonValue::member(std::string_view key) {
    // Any other kind of value is replaced by an empty object and its content is lost. set() does
    // the same, and push_back() does so with an array.
    if (!isObject()) storage_ = JsonObject{};
    return (*ifObject())[key];
}

JsonValue& JsonValue::set(std::string key, JsonValue value) {
    if (!isObject()) storage_ = JsonObject{};
    return ifObject()->set(std::move(key), std::move(value));
}

void JsonValue::push_back(JsonValue value) {
    if (!isArray()) storage_ = JsonArray{};
    ifArray()->push_back(std::move(value));
}

std::expected<std::string, std::string> JsonValue::write(const JsonWriteOptions& options) const {
    std::string out;
    std::string error;
    Writer writer(options, out, error);
    // Text written before the failure is discarded, so a caller gets either a whole document or a
    // message.
    if (!writer.write(*this, 0)) return std::unexpected(std::move(error));
    return out;
}

// ---- JsonTextWriter ------------------------------------------------------------------------------------------

JsonTextWriter::Level& JsonTextWriter::innermost() {
    // Needs at least one open level. The first kNearLevels levels live in the writer itself, the
    // deeper ones in farLevels_, whose last entry is the innermost.
    return depth_ <= kNearLevels ? nearLevels_[depth_ - 1] : farLevels_.back();
}

void JsonTextWriter::enter(Level level) {
    // depth_ is still the count before this level, and so the index of its place.
    if (depth_ < kNearLevels) {
        nearLevels_[depth_] = level;
    } else {
        farLevels_.push_back(level);
    }
    ++depth_;
}

void JsonTextWriter::leave() {
    // Tested before the count goes down: a depth above kNearLevels means that the innermost level
    // was pushed onto farLevels_.
    if (depth_ > kNearLevels) farLevels_.pop_back();
    --depth_;
}

// The gate that keys, values and containers pass before writing. It sets the comma they need and
// returns false once an error is held, which is what makes a failure stick.
bool JsonTextWriter::beginElement() {
    if (!error_.empty()) return false;
    if (afterKey_) {
        // The comma was settled when the key was written, so its value takes none. In
        // {"a":1,"b":2} only the second key adds one.
        afterKey_ = false;
        return true;
    }
    if (depth_ != 0) {
        Level& level = innermost();
        if (level.written) out_.push_back(',');
        level.written = true;
    }
    return true;
}

namespace {

// A writer makes one document, most of them a record or a request body of a kilobyte or so: room for that and a
// few levels up front spares growing the text step by step from empty.
constexpr std::size_t kInitialTextCapacity = 1024;

}  // namespace

void JsonTextWriter::beginObject() {
    if (!beginElement()) return;
    if (depth_ == 0 && out_.empty()) out_.reserve(kInitialTextCapacity);
    out_.push_back('{');
    // Entered after beginElement(), which had to mark the enclosing level; the new level starts
    // with nothing written, so its first member gets no comma.
    enter({true, false});
}

void JsonTextWriter::endObject() {
    // Ignored after a failure or with nothing open, so depth_ cannot drop below zero.
    if (!error_.empty() || depth_ == 0) return;
    leave();
    out_.push_back('}');
}

void JsonTextWriter::beginArray() {
    if (!beginElement()) return;
    if (depth_ == 0 && out_.empty()) out_.reserve(kInitialTextCapacity);
    out_.push_back('[');
    enter({false, false});
}

void JsonTextWriter::endArray() {
    if (!error_.empty() || depth_ == 0) return;
    leave();
    out_.push_back(']');
}

void JsonTextWriter::key(std::string_view name) {
    if (!beginElement()) return;
    // Most names need no escaping and are done in one step. When this returns false nothing has
    // been written, so the slower way can start afresh.
    if (!appendPlainQuoted(out_, name, escapeSlashes_, ':')) {
        JsonWriteOptions options;
        options.escapeSlashes = escapeSlashes_;
        Writer(options, out_, error_).writeString(name);
        out_.push_back(':');
    }
    // Tells beginElement() that the next call writes this member's value. A key must therefore be
    // followed by a value.
    afterKey_ = true;
}

void JsonTextWriter::null() {
    if (beginElement()) out_ += "null";
}

void JsonTextWriter::value(bool flag) {
    if (beginElement()) out_ += flag ? "true" : "false";
}

void JsonTextWriter::integer(std::int64_t number) {
    if (!beginElement()) return;
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

void JsonTextWriter::floating(double number) {
    if (!beginElement()) return;
    JsonWriteOptions options;
    // A number that is not finite sets error_. A comma may already stand in the text by then, but
    // finish() does not hand that text out.
    Writer(options, out_, error_).writeDouble(number);
}

void JsonTextWriter::value(std::string_view text) {
    if (!beginElement()) return;
    if (appendPlainQuoted(out_, text, escapeSlashes_)) return;
    JsonWriteOptions options;
    options.escapeSlashes = escapeSlashes_;
    Writer(options, out_, error_).writeString(text);
}

void JsonTextWriter::value(const JsonValue& json) {
    if (!beginElement()) return;
    JsonWriteOptions options;
    options.escapeSlashes = escapeSlashes_;
    // Starting at the current depth makes the open levels count towards the nesting limit too.
    Writer(options, out_, error_).write(json, depth_);
}

void JsonTextWriter::rawValue(std::string_view json) {
    // Appended unchecked: the caller must pass exactly one complete JSON value.
    if (beginElement()) out_.append(json);
}

void JsonTextWriter::rawMembers(std::string_view members) {
    // The emptiness test has to come first, since beginElement() would already have written a
    // comma and marked the level. The text is members without braces, such as "a":1, and belongs
    // directly inside an open object.
    if (!members.empty() && beginElement()) out_.append(members);
}

// Moves the result out, so it is to be called once, at the end. Nothing is closed here: each begin
// call needs its end call before.
std::expected<std::string, std::string> JsonTextWriter::finish() {
    if (!error_.empty()) return std::unexpected(std::move(error_));
    return std::move(out_);
}

bool JsonValue::operator==(const JsonValue& other) const {
    const Kind mine = kind();
    const Kind theirs = other.kind();
    if (mine == Kind::integer && theirs == Kind::floating) {
        // The number kind depends on how a literal was spelled, so 2 and 2.0 are compared by value
        // and are equal.
        return sameNumber(std::get<std::int64_t>(storage_), std::get<double>(other.storage_));
    }
    if (mine == Kind::floating && theirs == Kind::integer) {
        return sameNumber(std::get<std::int64_t>(other.storage_), std::get<double>(storage_));
    }
    // Different kinds are unequal here; equal kinds compare their contents, down through arrays
    // and objects. NaN is not equal to itself.
    return storage_ == other.storage_;
}

const char* toString(JsonValue::Kind kind) {
    switch (kind) {
        case JsonValue::Kind::null: return "null";
        case JsonValue::Kind::boolean: return "boolean";
        case JsonValue::Kind::integer: return "integer";
        case JsonValue::Kind::floating: return "floating";
        case JsonValue::Kind::string: return "string";
        case JsonValue::Kind::array: return "array";
        case JsonValue::Kind::object: return "object";
        case JsonValue::Kind::opaque: return "opaque";
    }
    // Reached only for a number that is none of the enum's values.
    return "unknown";
}

}  // namespace qor::platform
