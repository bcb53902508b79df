# zorv_embed_text(<out.cpp> <namespace> <name>=<file>...): a generated C++ file that holds each
# file's bytes as `const std::string_view <name>` in <namespace>, rebuilt when a file changes.
function(zorv_embed_text out namespace)
  set(files)
  foreach(item IN LISTS ARGN)
    string(REGEX REPLACE "^[^=]*=" "" f "${item}")
    list(APPEND files ${f})
  endforeach()
  string(REPLACE ";" "|" inputs "${ARGN}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAMESPACE=${namespace}
            -DINPUTS=${inputs} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Embedding the page scripts of ${namespace}"
    VERBATIM)
endfunction()
