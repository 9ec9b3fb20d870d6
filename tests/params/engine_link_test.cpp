// What a settings load and the push that follows it do to the engine itself.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "test_registry.h"

using namespace test_registry;

TEST(SettingsAndEngine, StereoRuleAndPushReachTheEngine) {
    Engine engine(1);
    ParameterRegistry r;
    build(r);
    TempFolder folder;
    std::string path = folder.file("station.vxs");
    write_bytes(path, "[Stereo]\nEnabled=0\n");
    engine.StEnable = 0;
    engine.StAzimEn = engine.StImagEn = engine.StBoosEn = 1;
    engine.settings_changed = 0;
    VxsLoadRequest request;
    request.load(&engine, r, path.c_str());
    EXPECT_EQ(engine.StEnable, 1);
    EXPECT_EQ(engine.StAzimEn, 0);
    EXPECT_EQ(engine.StImagEn, 0);
    EXPECT_EQ(engine.StBoosEn, 0);
    EXPECT_EQ(engine.settings_changed, 1);
    EXPECT_EQ(r.agc_start_gain_pending, 0);

    // Without a file the stereo switch is switched on all the same.
    engine.StEnable = 0;
    testing::internal::CaptureStderr();
    request.load(&engine, r, folder.file("missing.vxs").c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(engine.StEnable, 1);
}

// The console defaults are written into the engine after the registry was
// built; a load that reads no file must not push the items' older values
// over them.
TEST(SettingsAndEngine, ALoadWithoutAFileLeavesTheConsoleDefaults) {
    Engine engine(1);
    ParameterRegistry r(engine);
    engine.apply_console_defaults();
    TempFolder folder;
    VxsLoadRequest request;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(request.load(&engine, r, folder.file("missing.vxs").c_str()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(engine.MainPreA, 4.0f);
    EXPECT_EQ(engine.StAzimEn, 1);
    EXPECT_EQ(engine.AgEnable, 1);
    EXPECT_EQ(engine.MbEnable, 1);

    // A file that is read decides: the pre-amplifier it names.
    const std::string path = folder.file("pre2.vxs");
    write_bytes(path, "[Common]\nPre amplifier=2\n");
    EXPECT_TRUE(request.load(&engine, r, path.c_str()));
    EXPECT_EQ(engine.MainPreA, 2.0f);
}

TEST(SettingsAndEngine, TheProgramsRegistryTakesTheEditionFlag) {
    Engine engine(1);
    engine.edition_standalone = 1;
    ParameterRegistry r(engine);
    EXPECT_EQ(r.standalone_copy, 1);
}
