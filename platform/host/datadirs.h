// Where the programs find the data files they are installed with (FONT.DAT), beside the
// current directory: share/zorp under the installation's prefix, found from the running
// executable (../share/zorp from bin/), then the executable's own directory (the build
// directory). Both follow the executable when an installed tree is moved.
#pragma once
#include <string>
#include <vector>

namespace platform {

// The directories in the order they are searched after the current one; none when the
// executable can't be found.
std::vector<std::string> installedDataDirs();

}  // namespace platform
