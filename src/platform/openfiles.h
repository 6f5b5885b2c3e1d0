// Within the platform layer: the identity of a file held open by its native
// handle (a HANDLE on Windows, a descriptor elsewhere), for the files that
// keep one open (heldfiles.cpp); fileidentity.cpp gives it.
#pragma once

#include <optional>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ringflow {

#ifdef _WIN32
std::optional<FileIdentity> identityof(HANDLE handle);
#else
std::optional<FileIdentity> identityof(int fd);
#endif

}  // namespace ringflow
