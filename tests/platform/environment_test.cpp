/*
 * Tests the platform environment helpers: the profile folder taken from USERPROFILE before HOME,
 * path joining, the processor count text taken from NUMBER_OF_PROCESSORS or else the operating
 * system, and the temporary folder taken from TMPDIR. Each block sets the variables it depends on
 * through ScopedEnv, and passing nullptr unsets one.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.h"

namespace {

TEST(Environment, ProfileFolderPrefersUserprofileThenHome) {
    {
        ScopedEnv a("USERPROFILE", "/p/user"), b("HOME", "/home/x");
        EXPECT_EQ(platform::profile_folder(), "/p/user");
    }
    {
        ScopedEnv a("USERPROFILE", nullptr), b("HOME", "/home/x");
        EXPECT_EQ(platform::profile_folder(), "/home/x");
    }
    {
        ScopedEnv a("USERPROFILE", nullptr), b("HOME", nullptr);
        // With neither variable set, the result is an empty string rather than a default folder.
        EXPECT_EQ(platform::profile_folder(), "");
    }
}

TEST(Environment, JoinPath) {
    EXPECT_EQ(platform::join_path("", "f.ini"), "f.ini");
    EXPECT_EQ(platform::join_path("/a", "f.ini"), "/a/f.ini");
    // A trailing separator is not doubled, and an empty folder yields the bare name.
    EXPECT_EQ(platform::join_path("/a/", "f.ini"), "/a/f.ini");
}

TEST(Environment, ProcessorCountFallsBackToOs) {
    {
        ScopedEnv a("NUMBER_OF_PROCESSORS", "1");
        bool set = false;
        EXPECT_EQ(platform::processor_count_text(&set), "1");
        EXPECT_TRUE(set);
    }
    {
        ScopedEnv a("NUMBER_OF_PROCESSORS", nullptr);
        // set starts true, so this case shows the call clears the flag when the variable is unset.
        bool set = true;
        EXPECT_EQ(platform::processor_count_text(&set), std::to_string(platform::os_processor_count()));
        EXPECT_FALSE(set);
        EXPECT_GE(platform::os_processor_count(), 1);
    }
}

TEST(Environment, TempFolder) {
    {
        ScopedEnv a("TMPDIR", "/var/tmp");
        EXPECT_EQ(platform::temp_folder(), "/var/tmp");
    }
    {
        ScopedEnv a("TMPDIR", "");
        // An empty TMPDIR is treated as unset and falls back to /tmp.
        EXPECT_EQ(platform::temp_folder(), "/tmp");
    }
}

}  // namespace
