/*
 * Decides from the environment whether the caret probe's diagnostic log is on, and writes one
 * probe's lines to a sink as a block. position_log_switched_on reads the variable and hands it to
 * position_log_enabled; append_position_log adds the header.
 */
#include "lib/overlay/probe_log.hpp"

#include "platform/ascii_text.hpp"
#include "platform/utf8.hpp"

namespace brindle {

bool position_log_enabled(const char* value) {
    // An unset variable reaches here as null, and bytes that are not valid UTF-8 are refused
    // before lower-casing. Both leave the log off, as does an empty value.
    if (value == nullptr || !is_valid_utf8(value)) {
        return false;
    }
    // Only ASCII letters are folded, so "TRUE" and "On" both switch the log on.
    const std::string lowered = ascii_lower(value);
    return lowered == "1" || lowered == "on" || lowered == "yes" || lowered == "true";
}

bool position_log_switched_on(Environment* environment) {
    if (environment == nullptr) {
        return false;
    }
    const auto value = environment->variable(POSITION_LOG_VARIABLE);
    return position_log_enabled(value ? value->c_str() : nullptr);
}

void append_position_log(DiagnosticLog& sink, std::uint64_t now_ms, const std::optional<AnchorRect>& result,
                         const ProbeLines& lines) {
    ProbeLines block;
    // The header plus every line, so the block is built with a single allocation.
    block.reserve(lines.size() + 1);
    block.push_back("---- " + std::to_string(now_ms) + " result=" + rect_or_none(result) + " ----");
    block.insert(block.end(), lines.begin(), lines.end());
    // The header goes first and the whole block is handed to the sink in one call.
    sink.append_lines(block);
}

} // namespace brindle
