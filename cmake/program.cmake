# A program (and a fuzz target or a benchmark) is built at the top of the build
# directory, beside FONT.DAT, where the scripts, tests and docs find it.
function(zorp_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
