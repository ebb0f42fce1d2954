#include "platform/ResidentMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21  // Linux 5.4; older C libraries lack the name
#endif

namespace kv {

int GiveBackStartupPages() {
    std::ifstream maps("/proc/self/maps");
    int given = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode >> path;
        // Private read-only mappings of files only: a page of them written since (a library's
        // relocated data) is the program's own and stays; shared and writable ones are left alone.
        if (path.empty() || path[0] != '/' || permissions[1] != '-' || permissions[3] != 'p') continue;
        const size_t dash = range.find('-');
        if (dash == std::string::npos) continue;
        const std::uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_PAGEOUT) == 0) ++given;
    }
    return given;
}

}  // namespace kv
