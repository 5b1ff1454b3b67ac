#pragma once
// A small compact JSON writer for the records Brindle sends to its page. It appends straight into one
// growing string, so a snapshot of many megabytes is written in a single pass without intermediate
// values. Keys and structure come from the program; only string values carry outside text, and those
// are always escaped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindle {

class JsonWriter {
  public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // Writes the separating comma when needed, then "key": ; the value follows with one of the calls below.
    void key(std::string_view name);

    void string(std::string_view text);
    void optional_string(const std::optional<std::string_view>& text);
    void unsigned_integer(std::uint64_t value);
    void boolean(bool value);
    void null();

  private:
    void open(char bracket);
    void close(char bracket);
    void before_value();

    std::string& out_;
    bool first_ = true;
    bool after_key_ = false;
};

// Appends `text` as a JSON string literal: quotes, backslashes and control characters are escaped with
// the short forms where JSON has them and \u00XX otherwise; everything else, U+2028 and U+2029 included,
// is copied as UTF-8.
void append_json_string(std::string& out, std::string_view text);

} // namespace brindle
