// The identity of a file, for telling whether two names reach one file.
//
// POSIX: device and inode number from stat. Windows: the inode field of stat
// is always 0 there, so the volume serial number and the 64-bit file index
// that GetFileInformationByHandle gives are used instead.
#include "platform/openfiles.h"
#include "platform/platform.h"
#include "platform/windowsnames.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ringflow {

#ifdef _WIN32

namespace {

FileIdentity identityfrom(const BY_HANDLE_FILE_INFORMATION& info) {
    FileIdentity identity;
    identity.volume = info.dwVolumeSerialNumber;
    identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return identity;
}

}  // namespace

std::optional<FileIdentity> fileidentity(const std::string& name) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!fileinformation(name, info)) return std::nullopt;
    return identityfrom(info);
}

std::optional<FileIdentity> identityof(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return identityfrom(info);
}

#else

namespace {

FileIdentity identityfrom(const struct stat& info) {
    FileIdentity identity;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.file = static_cast<std::uint64_t>(info.st_ino);
    return identity;
}

}  // namespace

std::optional<FileIdentity> fileidentity(const std::string& name) {
    if (holdsnul(name)) return std::nullopt;
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    return identityfrom(info);
}

std::optional<FileIdentity> identityof(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return identityfrom(info);
}

#endif

}  // namespace ringflow
