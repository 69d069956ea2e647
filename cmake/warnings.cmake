# One warning list for our own code; any warning fails the build.
add_library(zorp_warnings INTERFACE)
target_compile_options(zorp_warnings INTERFACE -Wall -Wextra -Werror -Wshadow -Wno-missing-field-initializers)

# Our own targets link zorp_warnings; third-party code (GoogleTest, SDL) does not.
function(zorp_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
