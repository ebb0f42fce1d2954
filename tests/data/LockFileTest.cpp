// The lock file the table engine, the in-use rule and the instance guard share: byte-range
// locks between open descriptions, gone when their holder ends.
#include "util/FileLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "TempFolder.h"
#include "util/FileUtil.h"

using namespace kv;

TEST(LockFile, RangesConflictBetweenHoldersAndEndWithTheirHolder) {
    kv::test::TempFolder dir;
    const std::string path = dir / "t.lock";
    LockFile missing;
    EXPECT_EQ(missing.Open(path, false), ENOENT);
    LockFile a, b;
    ASSERT_EQ(a.Open(path, true), 0);
    ASSERT_EQ(b.Open(path, false), 0);
    EXPECT_EQ(a.Set(0, 1, F_RDLCK), 0);
    EXPECT_EQ(b.Set(0, 1, F_RDLCK), 0);  // shared use
    EXPECT_EQ(b.Set(0, 1, F_WRLCK), EAGAIN);
    EXPECT_EQ(b.Set(5, 1, F_WRLCK), 0);  // another byte: another record
    EXPECT_TRUE(a.HeldByOther(5, 1, F_WRLCK));
    EXPECT_FALSE(a.HeldByOther(6, 1, F_WRLCK));
    {
        LockFile moved = std::move(b);
        EXPECT_FALSE(b.IsOpen());
        EXPECT_TRUE(a.HeldByOther(5, 1, F_WRLCK));
    }
    EXPECT_FALSE(a.HeldByOther(5, 1, F_WRLCK));  // ended with its holder
    EXPECT_EQ(a.Set(0, 0, F_WRLCK), 0);          // the whole file: in use
    EXPECT_TRUE(FileInUse(path));
}
