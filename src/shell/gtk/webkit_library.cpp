#include "shell/gtk/webkit_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace brindle::gtk {

namespace {

// The library of the API version the shell is built against (webkit2gtk-4.1); JavaScriptCore and libsoup
// are its own dependencies, so their functions are found through it as well.
constexpr const char* WEBKIT_LIBRARY_NAME = "libwebkit2gtk-4.1.so.0";

std::optional<WebKitLibrary> loaded;

} // namespace

std::expected<const WebKitLibrary*, std::string> load_webkit() {
    if (loaded) {
        return &*loaded;
    }
    // Global, as it was when linked: whatever the library loads later may rely on its symbols. Never
    // closed, like a linked library.
    void* library = dlopen(WEBKIT_LIBRARY_NAME, RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        const char* why = dlerror();
        return std::unexpected(std::string("cannot load ") + WEBKIT_LIBRARY_NAME + ": " +
                               (why != nullptr ? why : "unknown error"));
    }
    WebKitLibrary table;
#define BRINDLE_WEBKIT_LOOKUP(name)                                                                          \
    table.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                 \
    if (table.name == nullptr) {                                                                             \
        return std::unexpected(std::string(WEBKIT_LIBRARY_NAME) + " has no function " #name);                \
    }
    BRINDLE_WEBKIT_FUNCTIONS(BRINDLE_WEBKIT_LOOKUP)
#undef BRINDLE_WEBKIT_LOOKUP
    loaded = table;
    return &*loaded;
}

const WebKitLibrary& webkit() {
    if (!loaded) {
        std::fputs("Brindle used WebKitGTK before loading it.\n", stderr);
        std::abort();
    }
    return *loaded;
}

} // namespace brindle::gtk
