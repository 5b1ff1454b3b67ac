# brindle_embed(target dir files...) turns each file into a byte array in a generated source, so the
# executable carries its images and page without reading anything from disk at run time. Each file
# "a-b.png" becomes `brindle::embedded::a_b_png` (a std::span<const unsigned char>).
function(brindle_embed target dir)
  set(out_cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  set(out_hpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_gen/${target}.hpp)
  set(inputs)
  foreach(name IN LISTS ARGN)
    list(APPEND inputs ${dir}/${name})
  endforeach()
  add_custom_command(
    OUTPUT ${out_cpp} ${out_hpp}
    COMMAND ${CMAKE_COMMAND} -DOUT_CPP=${out_cpp} -DOUT_HPP=${out_hpp} -DDIR=${dir}
            "-DNAMES=${ARGN}" -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_files.cmake
    DEPENDS ${inputs} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_files.cmake
    VERBATIM)
  add_library(${target} STATIC ${out_cpp})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/${target}_gen)
endfunction()
