// Replacing a file by a whole new content in one step: the new content is
// written to a TemporaryFile beside the target (open, locked and watched for
// an interrupt from its creation, with the target's permissions and group),
// put on the disk, and renamed over the target, and the folder synced. The
// result file's header and ringflow-plot's picture are both put in place so.
#include "platform/platform.h"

namespace ringflow {

Replacement replacecontent(const std::string& target, HeldFile& held, const char* bytes, std::size_t size) {
    TemporaryFile replacement;  // removed again on every way out but the rename
    if (!replacement.create(target, held)) return {ReplacementStep::create, replacement.failure()};
    if (!writeheld(replacement.file(), bytes, size) || !syncheld(replacement.file()))
        return {ReplacementStep::write, {}};
    if (!replacement.replace(target, held)) return {ReplacementStep::rename, replacement.failure()};
    return {};
}

}  // namespace ringflow
