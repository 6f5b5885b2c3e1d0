// A group other than the test's own that a file of the test can be given,
// for the checks that a replaced file keeps its group: any group for root,
// else one of the user's supplementary groups; 0 when the user is in none.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace othergroup {

inline gid_t find() {
    if (::geteuid() == 0) return 4242;
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
    groups.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
    gid_t other = 0;
    for (gid_t g : groups)
        if (g != ::getegid()) other = g;
    return other;
}

}  // namespace othergroup
