# One warning list for our own code; any warning fails the build.
# Our own targets link zorp_warnings; third-party code (GoogleTest, SDL) does not.
add_library(zorp_warnings INTERFACE)
target_compile_options(zorp_warnings INTERFACE -Wall -Wextra -Werror -Wshadow -Wno-missing-field-initializers)
