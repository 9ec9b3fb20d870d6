/*
 * Tests assert_log. A true condition creates no file. Each false condition appends one prefixed
 * line to the file at assert_log_path(), which has mode 0600. The call stays silent when the
 * folder is missing and never writes through a symbolic link at the log path. TempLogFolder points
 * the log into a temporary folder for each test.
 */
#include "stage/assert_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_log_folder.h"

TEST(AssertLog, TrueConditionWritesNothing) {
    TempLogFolder folder;
    assert_log(true, "never");
    EXPECT_NE(access(folder.log_path().c_str(), F_OK), 0);
}

TEST(AssertLog, FalseConditionsAppendOneLineEach) {
    TempLogFolder folder;
    EXPECT_EQ(assert_log_path(), folder.log_path());
    assert_log(false, "claim_ss: result != NULL");
    assert_log(false, "endpos1 must be >= 0 (#2)");
    EXPECT_EQ(folder.log_text(),
              "Aurivox: ASSERT failed: claim_ss: result != NULL\n"
              "Aurivox: ASSERT failed: endpos1 must be >= 0 (#2)\n");
    struct stat st {};
    ASSERT_EQ(stat(folder.log_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AssertLog, MissingFolderIsSilent) {
    // TMPDIR names a folder that does not exist, so the log cannot be opened.
    ScopedEnv env("TMPDIR", "/nonexistent-aurivox-folder/deeper");
    assert_log(false, "lost");  // must neither crash nor throw
    SUCCEED();
}

TEST(AssertLog, NeverFollowsASymbolicLink) {
    TempLogFolder folder;
    const std::string target = folder.path() + "/target";
    { std::ofstream(target) << "keep\n"; }
    // The log path is made a link to a file with known content, which must be unchanged
    // afterwards.
    ASSERT_EQ(symlink(target.c_str(), folder.log_path().c_str()), 0);
    assert_log(false, "through a link");
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep\n");
}
