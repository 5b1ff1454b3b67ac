#include "lib/link_commands.hpp"

#include "lib/external_url.hpp"

namespace brindle {

std::expected<void, std::string> open_external_url(const AppHandle& app, std::string_view url) {
    const auto address = checked_external_url(url);
    if (!address) {
        return std::unexpected(address.error());
    }
    const auto started = app.platform().process_runner->start_open(*address);
    if (!started) {
        return std::unexpected("Failed to open URL: " + started.error());
    }
    return {};
}

} // namespace brindle
