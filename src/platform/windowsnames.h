// Windows only: file names given in UTF-8 turned into the wide names of the
// system, and what the system says about the file a name leads to. Shared by
// the platform files that open or look up a file by name.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <optional>
#include <string>

namespace ringflow {

// The UTF-16 name for a UTF-8 name; nothing when the bytes are not valid
// UTF-8 (the name then goes to the narrow, ANSI calls) or hold a NUL.
std::optional<std::wstring> widename(const std::string& name);

// The information of the file that the name leads to, symbolic links
// followed; false when no file can be reached by it. The handle behind it
// asks for no access and shares everything, so a file that another program
// holds open can still be looked at, and FILE_FLAG_BACKUP_SEMANTICS lets it
// reach a directory too.
bool fileinformation(const std::string& name, BY_HANDLE_FILE_INFORMATION& info);

}  // namespace ringflow

#endif
