#pragma once
// The caret probe's optional diagnostic log. The environment switches it on; each probe then appends one
// block to the sink it is handed: a header with the time and the result, then the probe's lines. Where
// the sink writes (on Linux "$XDG_STATE_HOME/brindle/ax-position.log") is the platform's business.

#include "lib/overlay/anchor_rect.hpp"
#include "lib/overlay/probe_text.hpp"
#include "platform/diagnostic_log.hpp"
#include "platform/environment.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindle {

inline constexpr std::string_view POSITION_LOG_VARIABLE = "BRINDLE_AX_POSITION_LOG";

// Whether a value of BRINDLE_AX_POSITION_LOG switches the log on: "1", "on", "yes" or "true" once ASCII
// letters are lower-cased; nothing else, no value included.
bool position_log_enabled(const char* value);

// Whether `environment` switches the log on; without an environment it is off.
bool position_log_switched_on(Environment* environment);

// Appends one probe's block to `sink`: "---- <now_ms> result=<rect or none> ----", then every line.
void append_position_log(DiagnosticLog& sink, std::uint64_t now_ms, const std::optional<AnchorRect>& result,
                         const ProbeLines& lines);

} // namespace brindle
