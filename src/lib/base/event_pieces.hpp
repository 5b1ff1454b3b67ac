#pragma once
// Sending an event whose JSON was written with its long shared texts cut out (JsonWriter with cuts): the
// texts between the cuts and the shared texts themselves go to the shell as pieces, so a payload of many
// image data URLs reaches the shell without being copied.

#include "lib/text/json_writer.hpp"
#include "shell/shell.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace brindle {

ShellResult emit_in_pieces(Shell& shell, std::string_view name, std::string_view json,
                           const std::vector<JsonCut>& cuts);

} // namespace brindle
