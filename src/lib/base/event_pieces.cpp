/*
 * Splits the JSON at each cut, in ascending order of `at`: cuts at 3 and 7 in ten bytes give [0,3)
 * with the first shared text, [3,7) with the second and [7,10) with none.
 */
#include "lib/base/event_pieces.hpp"

namespace brindle {

ShellResult emit_in_pieces(Shell& shell, std::string_view name, std::string_view json,
                           const std::vector<JsonCut>& cuts) {
    std::vector<Shell::PayloadPiece> pieces;
    pieces.reserve(cuts.size() + 1);
    std::size_t from = 0;
    for (const JsonCut& cut : cuts) {
        pieces.push_back({json.substr(from, cut.at - from), cut.text});
        from = cut.at;
    }
    pieces.push_back({json.substr(from), nullptr});
    return shell.emit_app_event_pieces(name, pieces);
}

} // namespace brindle
