#include "platform/ResidentMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "TempFolder.h"

using namespace kv;

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kPages = 256;

// The resident size (kB) of the mapping that starts at `at`, from /proc/self/smaps.
long ResidentKb(const void* at) {
    std::ostringstream start;
    start << std::hex << reinterpret_cast<std::uintptr_t>(at) << "-";
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.substr(0, line.find(' ')).find('-') != std::string::npos) {  // a mapping's first line: "begin-end perms ..."
            inside = line.rfind(start.str(), 0) == 0;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            return std::stol(line.substr(4));
        }
    }
    return -1;
}

bool KernelAtLeast(int major, int minor) {
    utsname name{};
    int a = 0, b = 0;
    return ::uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &a, &b) == 2 && (a > major || (a == major && b >= minor));
}

long Touch(const unsigned char* at) {
    long sum = 0;
    for (size_t i = 0; i < kPages; ++i) sum += *static_cast<const volatile unsigned char*>(at + i * kPage);
    return sum;
}

}  // namespace

// A file's pages read into a private read-only mapping go back to the system and come back,
// unchanged, on the next touch. A page of such a mapping the program changed (as a library's
// relocated data) is its own and keeps the change.
TEST(ResidentMemory, PagesOfFilesGoBackAndChangedPagesStay) {
    kv::test::TempFolder dir;
    std::string content(kPages * kPage, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 / kPage + 1);
    const std::string path = dir / "pages";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ASSERT_EQ(::fsync(fd), 0);  // clean pages: a dirty one would wait for its writing first
    auto* read = static_cast<unsigned char*>(::mmap(nullptr, content.size(), PROT_READ, MAP_PRIVATE, fd, 0));
    auto* changed = static_cast<unsigned char*>(::mmap(nullptr, content.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    ASSERT_NE(read, MAP_FAILED);
    ASSERT_NE(changed, MAP_FAILED);
    changed[0] = 0xAB;
    ASSERT_EQ(::mprotect(changed, content.size(), PROT_READ), 0);  // read-only from now on, as relocated data is
    Touch(read);  // `changed` holds its own copy of page 0 only: a page two mappings share is not given back
    ASSERT_GE(ResidentKb(read), static_cast<long>(kPages * kPage / 1024));

    if (!KernelAtLeast(5, 4)) GTEST_SKIP() << "this kernel cannot give pages back (before Linux 5.4)";
    EXPECT_GT(GiveBackStartupPages(), 0);
    EXPECT_LT(ResidentKb(read), static_cast<long>(kPages * kPage / 1024 / 4)) << "the pages stayed";
    EXPECT_EQ(std::memcmp(read, content.data(), content.size()), 0);
    EXPECT_GE(ResidentKb(read), static_cast<long>(kPages * kPage / 1024)) << "read again on touch";
    EXPECT_EQ(changed[0], 0xAB) << "a changed page was dropped";
    EXPECT_EQ(std::memcmp(changed + 1, content.data() + 1, content.size() - 1), 0);
    ::munmap(read, content.size());
    ::munmap(changed, content.size());
    ::close(fd);
}
