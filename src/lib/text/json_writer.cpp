#include "lib/text/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brindle {

namespace {

// Escape for every byte below 0x20, '"' and '\\'; 0 means "copy as it is".
constexpr std::array<char, 256> escape_table = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) {
        table[c] = 'u';
    }
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

// True when any of the eight bytes of `word` must be escaped: below 0x20, '"' or '\\'. The classic
// bit tricks are exact about whether such a byte exists (not about which one), which is all the fast
// path needs: a word with a hit is handed to the byte loop.
constexpr bool word_needs_escape(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto has_zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    return (below_space | has_zero_byte(word ^ (ones * '"')) | has_zero_byte(word ^ (ones * '\\'))) != 0;
}

} // namespace

namespace {

// True when none of the bytes of `block` must be escaped.
bool block_is_clean(const char* block, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes per step: a byte needs escaping when it equals '"' or '\\', or when it is at most
    // 0x1F (the unsigned maximum with 0x1F is then 0x1F itself).
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    __m128i hits = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, last_control), last_control);
        hits = _mm_or_si128(hits, _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                                                                     _mm_cmpeq_epi8(bytes, backslash))));
    }
    if (_mm_movemask_epi8(hits) != 0) {
        return false;
    }
#endif
    std::uint64_t word_hits = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, block + i, 8);
        word_hits |= static_cast<std::uint64_t>(word_needs_escape(word));
    }
    for (; i < size; ++i) {
        word_hits |= static_cast<std::uint64_t>(escape_table[static_cast<unsigned char>(block[i])] != 0);
    }
    return word_hits == 0;
}

// Appends `block` with every byte that needs it escaped.
void append_escaped(std::string& out, const char* block, std::size_t size) {
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char escape = escape_table[static_cast<unsigned char>(block[i])];
        if (escape == 0) {
            continue;
        }
        out.append(block + run_start, i - run_start);
        run_start = i + 1;
        out.push_back('\\');
        out.push_back(escape);
        if (escape == 'u') {
            static constexpr char hex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(block[i]);
            out.append("00");
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    out.append(block + run_start, size - run_start);
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    // Long texts (image data URLs above all) rarely need escapes. They are handled in blocks small
    // enough to stay in the first-level cache: each block is checked and then copied while it is still
    // there, so the text is read from memory only once.
    constexpr std::size_t block_size = 4096;
    out.push_back('"');
    for (std::size_t pos = 0; pos < text.size(); pos += block_size) {
        const std::size_t size = std::min(block_size, text.size() - pos);
        const char* block = text.data() + pos;
        if (block_is_clean(block, size)) {
            out.append(block, size);
        } else {
            append_escaped(out, block, size);
        }
    }
    out.push_back('"');
}

namespace {

// The shared texts found clean lately, by identity: the texts are immutable, so the answer holds as long
// as the text lives. Expired entries are dropped as new ones come; the list stays short because the
// history it serves has at most a few dozen texts.
class CleanTexts {
  public:
    bool contains(const std::shared_ptr<const std::string>& text) {
        std::lock_guard guard(lock_);
        return std::ranges::any_of(known_, [&](const std::weak_ptr<const std::string>& known) {
            return !known.owner_before(text) && !text.owner_before(known) && known.lock() == text;
        });
    }

    void add(const std::shared_ptr<const std::string>& text) {
        constexpr std::size_t keep = 64;
        std::lock_guard guard(lock_);
        std::erase_if(known_, [](const std::weak_ptr<const std::string>& known) { return known.expired(); });
        if (known_.size() >= keep) {
            known_.erase(known_.begin());
        }
        known_.push_back(text);
    }

  private:
    std::mutex lock_;
    std::vector<std::weak_ptr<const std::string>> known_;
};

CleanTexts& clean_texts() {
    static CleanTexts texts;
    return texts;
}

} // namespace

bool needs_no_json_escape(const std::shared_ptr<const std::string>& text) {
    if (!text) {
        return false;
    }
    if (clean_texts().contains(text)) {
        return true;
    }
    if (!block_is_clean(text->data(), text->size())) {
        return false;
    }
    clean_texts().add(text);
    return true;
}

void JsonWriter::shared_string(const std::shared_ptr<const std::string>& text) {
    if (!text) {
        null();
        return;
    }
    if (cuts_ == nullptr || text->size() < MIN_CUT_BYTES || !needs_no_json_escape(text)) {
        string(*text);
        return;
    }
    before_value();
    out_.push_back('"');
    cuts_->push_back(JsonCut{out_.size(), text});
    out_.push_back('"');
}

void JsonWriter::open(char bracket) {
    before_value();
    out_.push_back(bracket);
    first_ = true;
}

void JsonWriter::close(char bracket) {
    out_.push_back(bracket);
    first_ = false;
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_) {
        out_.push_back(',');
    }
    first_ = false;
}

void JsonWriter::key(std::string_view name) {
    if (!first_) {
        out_.push_back(',');
    }
    first_ = false;
    append_json_string(out_, name);
    out_.push_back(':');
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

void JsonWriter::optional_string(const std::optional<std::string_view>& text) {
    if (text) {
        string(*text);
    } else {
        null();
    }
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
    before_value();
    out_.append("null");
}

} // namespace brindle
