// The maintenance log's table on the host: a folder that does not exist yet is made through the
// installed retry and the open is tried once more.
#include "maint/MaintLog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "data/Installation.h"

using namespace kv;
using kv::test::TempFolder;

TEST(MaintLog, HostFolderMadeThroughTheRetry) {
    TempFolder tmp;
    TInstallation& g = Installation();
    const TInstallation saved = g;
    g.sourceMode = '3';
    g.hostRootPath = tmp / "host";
    const std::string folder = g.hostRootPath + "/system/logs/kvfile/";

    SetMaintLogFolderRetry({});
    EXPECT_ANY_THROW(InitMaintLogFile());
    EXPECT_EQ(MaintLogTable(), nullptr);

    std::string asked;
    SetMaintLogFolderRetry([&](const std::string& f, const std::function<void()>& open) {
        try {
            open();
        } catch (const std::exception&) {
            asked = f;
            std::filesystem::create_directories(f);
            open();
        }
    });
    InitMaintLogFile();
    EXPECT_EQ(asked, folder);
    ASSERT_NE(MaintLogTable(), nullptr);
    EXPECT_TRUE(MaintLogTable()->Active());

    CloseMaintLog();
    SetMaintLogFolderRetry({});
    g = saved;
}
