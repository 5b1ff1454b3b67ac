#pragma once
// A small compact JSON writer for the records Brindle sends to its page. It appends straight into one
// growing string, so a snapshot of many megabytes is written in a single pass without intermediate
// values. Keys and structure come from the program; only string values carry outside text, and those
// are always escaped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

// A long shared text that a writer left out of its output: it belongs at offset `at`, between the two
// quotes written there.
struct JsonCut {
    std::size_t at = 0;
    std::shared_ptr<const std::string> text;
};

// Shared texts shorter than this are always written out: cutting them saves nothing.
inline constexpr std::size_t MIN_CUT_BYTES = 4096;

class JsonWriter {
  public:
    explicit JsonWriter(std::string& out) : out_(out) {}
    // A writer that leaves long shared texts out of `out` and lists them in `cuts` (see shared_string).
    JsonWriter(std::string& out, std::vector<JsonCut>& cuts) : out_(out), cuts_(&cuts) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // Writes the separating comma when needed, then "key": ; the value follows with one of the calls below.
    void key(std::string_view name);

    void string(std::string_view text);
    void optional_string(const std::optional<std::string_view>& text);
    // A string value held in a shared immutable text (null writes null). A writer with a list of cuts
    // writes only the quotes of a long text that needs no escaping and records the text as a cut, so a
    // payload of many image data URLs is written without copying them; otherwise it is written like
    // `string`.
    void shared_string(const std::shared_ptr<const std::string>& text);
    void unsigned_integer(std::uint64_t value);
    void boolean(bool value);
    void null();

  private:
    void open(char bracket);
    void close(char bracket);
    void before_value();

    std::string& out_;
    std::vector<JsonCut>* cuts_ = nullptr;
    bool first_ = true;
    bool after_key_ = false;
};

// Appends `text` as a JSON string literal: quotes, backslashes and control characters are escaped with
// the short forms where JSON has them and \u00XX otherwise; everything else, U+2028 and U+2029 included,
// is copied as UTF-8.
void append_json_string(std::string& out, std::string_view text);

// Whether `text` can be written between two quotes as it is. The answer for a shared text is kept for
// the texts asked about lately, so a history of image data URLs is scanned once, not at every emit.
bool needs_no_json_escape(const std::shared_ptr<const std::string>& text);

} // namespace brindle
