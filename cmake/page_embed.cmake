# brindle_embed_page(<target> DIR <dir> SYMBOL <name> [DEPENDS <files or targets>...])
#
# Compresses every file of the page folder <dir> with Brotli at build time (the generator program
# brindle_embed_page, built from src/shell/gtk/embed_page_tool.cpp) into a static library <target>. Its
# header <target>.hpp declares `std::span<const brindle::gtk::PageFile> brindle::gtk::embedded::<name>()`.
# A missing folder gives a plain page that says the page was not built, so the build never fails for it.
# The library is rebuilt when anything in DEPENDS changes (the page's build stamp, or its files).
function(brindle_embed_page target)
  cmake_parse_arguments(ARG "" "DIR;SYMBOL" "DEPENDS" ${ARGN})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${target}_gen)
  file(MAKE_DIRECTORY ${gen})
  add_custom_command(
    OUTPUT ${gen}/${target}.cpp ${gen}/${target}.hpp
    COMMAND brindle_embed_page ${ARG_SYMBOL} ${gen}/${target}.cpp ${gen}/${target}.hpp ${ARG_DIR}
    DEPENDS brindle_embed_page ${ARG_DEPENDS}
    COMMENT "Embedding the page from ${ARG_DIR}"
    VERBATIM)
  add_library(${target} STATIC ${gen}/${target}.cpp)
  target_include_directories(${target} PUBLIC ${gen} ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
endfunction()
