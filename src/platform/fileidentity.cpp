// The identity of a file, for telling whether two names reach one file.
//
// POSIX: device and inode number from stat. Windows: the inode field of stat
// is always 0 there, so the volume serial number and the 64-bit file index
// that GetFileInformationByHandle gives are used instead.
#include "platform/platform.h"
#include "platform/windowsnames.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ringflow {

#ifdef _WIN32

std::optional<FileIdentity> fileidentity(const std::string& name) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!fileinformation(name, info)) return std::nullopt;
    FileIdentity identity;
    identity.volume = info.dwVolumeSerialNumber;
    identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return identity;
}

#else

std::optional<FileIdentity> fileidentity(const std::string& name) {
    if (name.find('\0') != std::string::npos) return std::nullopt;
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    FileIdentity identity;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.file = static_cast<std::uint64_t>(info.st_ino);
    return identity;
}

#endif

}  // namespace ringflow
