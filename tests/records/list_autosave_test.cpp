// The lists reach their files shortly after each change, with no write for
// a list that did not change, and never while a worker would wait for it.

#include "platform/code_page.h"
#include "platform/file_io.h"
#include "records/list_autosave.h"
#include "records/locks.h"
#include "support/pump.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tumoli::records;
using tumoli::test::ReadFile;
using tumoli::test::TempDir;

namespace {
std::string Saved(const TempDir& dir, const char* name) {
    return tumoli::platform::GbkToUtf8(ReadFile(dir / name));
}
} // namespace

TEST(ListAutoSave, WritesOnlyTheListsThatChanged) {
    TempDir dir;
    FileLists lists;
    lists.HistoryList = {"sent"};
    ListAutoSave save;
    save.Start(dir.Path(), lists, 60000); // looks only when told to here
    EXPECT_EQ(save.SaveChanged(), 0u);    // what was loaded counts as written
    {
        std::lock_guard lock(TaskLock());
        lists.CurrentList.push_back("新的");
        lists.HuishouList.push_back("gone");
    }
    EXPECT_EQ(save.SaveChanged(), 2u);
    EXPECT_EQ(Saved(dir, "Current.btd"), "新的\r\n");
    EXPECT_EQ(Saved(dir, "Huishou.btd"), "gone\r\n");
    EXPECT_FALSE(tumoli::platform::FileExists(dir / "History.btd"));
    EXPECT_FALSE(tumoli::platform::FileExists(dir / "BtDevList.btd"));
    EXPECT_EQ(save.SaveChanged(), 0u);
    {
        std::lock_guard lock(TaskLock());
        lists.CurrentList.clear();
    }
    EXPECT_EQ(save.SaveChanged(), 1u);
    EXPECT_EQ(Saved(dir, "Current.btd"), "");
    save.Stop();
    save.Stop(); // twice is harmless
}

TEST(ListAutoSave, ItsOwnThreadSavesSoonAfterAChange) {
    TempDir dir;
    FileLists lists;
    ListAutoSave save;
    save.Start(dir.Path(), lists, 50);
    {
        std::lock_guard lock(TaskLock());
        lists.CurrentList.push_back("a");
    }
    EXPECT_TRUE(tumoli::test::PumpUntil([&] { return Saved(dir, "Current.btd") == "a\r\n"; }));
    save.Stop();
    // Stopped: later changes wait for the shutdown's save.
    {
        std::lock_guard lock(TaskLock());
        lists.CurrentList.push_back("b");
    }
    tumoli::test::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Saved(dir, "Current.btd"), "a\r\n");
}

// Another write of the lists (the session's save) holds the thread's looks
// off: none of them writes during it, so none can put an older copy in
// place after it.
TEST(ListAutoSave, AHeldWriteKeepsTheLooksWaiting) {
    TempDir dir;
    FileLists lists;
    ListAutoSave save;
    save.Start(dir.Path(), lists, 20);
    {
        const auto hold = save.HoldWrites();
        {
            std::lock_guard lock(TaskLock());
            lists.CurrentList.push_back("a");
        }
        tumoli::test::PumpUntil([] { return false; }, 200);
        EXPECT_FALSE(tumoli::platform::FileExists(dir / "Current.btd"));
    }
    EXPECT_TRUE(tumoli::test::PumpUntil([&] { return Saved(dir, "Current.btd") == "a\r\n"; }));
    save.Stop();
}
