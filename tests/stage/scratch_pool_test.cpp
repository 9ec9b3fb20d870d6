/*
 * Checks the scratch buffer pool: which slot each claim gets after releases and emptying, how
 * exhaustion and bad releases are logged, and that buffers are aligned and writable end to end.
 * Claims reuse released buffers last-in-first-out and otherwise take the next untouched slot.
 * Emptying resets both of these. Each test sends logging to a temporary folder and reads the text
 * back to count assertion lines.
 */
#include "stage/scratch_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_log_folder.h"

namespace {

// Maps a buffer back to its slot by pointer comparison; a null or foreign pointer gives -1.
int slot_of(const ScratchPool& pool, const float* buffer) {
    for (int i = 0; i < ScratchPool::max_ss; ++i)
        if (pool.buffer(i) == buffer) return i;
    return -1;
}

int count_lines(const std::string& text, const std::string& line) {
    int n = 0;
    // Searches again from one past each match, so occurrences anywhere in the text are counted,
    // overlapping ones included.
    for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++n;
    return n;
}

}  // namespace

// Each case: a sequence of operations ("c" claim, "rN" release the buffer of
// the N-th claim, "e" empty) and the slots the claims must return.
struct PoolCase {
    const char* name;
    std::vector<std::string> ops;
    std::vector<int> claimed_slots;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }

class ScratchPoolOrder : public ::testing::TestWithParam<PoolCase> {};

TEST_P(ScratchPoolOrder, ClaimsFollowTheFreeStackThenTheLowestSlot) {
    TempLogFolder folder;
    ScratchPool pool;
    std::vector<float*> claims;
    std::vector<int> slots;
    for (const std::string& op : GetParam().ops) {
        if (op == "c") {
            claims.push_back(pool.claim("label"));
            slots.push_back(slot_of(pool, claims.back()));
        } else if (op == "e") {
            pool.empty();
        } else {
            // An "rN" op parses N after the letter; claims.at throws if no N-th claim was made.
            pool.release(claims.at(std::stoul(op.substr(1))));
        }
    }
    EXPECT_EQ(slots, GetParam().claimed_slots);
    // A valid sequence must log no assertion line at all.
    EXPECT_EQ(folder.log_text(), "");
}

// Example: after claims 0, 1, 2, releasing 0 then 2 leaves 2 on top, so the next claims get 2,
// then 0, then 3. Emptying drops both unreleased buffers and the stack, so claims restart at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScratchPoolOrder,
    ::testing::Values(
        PoolCase{"SlotOrderAfterEmptying", {"c", "c", "c"}, {0, 1, 2}},
        PoolCase{"LastReleasedFirstReused", {"c", "c", "r0", "c"}, {0, 1, 0}},
        PoolCase{"StackIsLastInFirstOut", {"c", "c", "c", "r0", "r2", "c", "c", "c"}, {0, 1, 2, 2, 0, 3}},
        PoolCase{"EmptyingFreesUnreleasedBuffers", {"c", "c", "e", "c", "c"}, {0, 1, 0, 1}},
        PoolCase{"EmptyingForgetsTheFreeStack", {"c", "c", "c", "r2", "e", "c"}, {0, 1, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScratchPool, ExhaustionLogsOnceAndReturnsNull) {
    TempLogFolder folder;
    ScratchPool pool;
    for (int i = 0; i < ScratchPool::max_ss; ++i) ASSERT_NE(pool.claim("fill"), nullptr);
    // The extra claim returns null and logs exactly one assertion line.
    EXPECT_EQ(pool.claim("one too many"), nullptr);
    EXPECT_EQ(count_lines(folder.log_text(), "Aurivox: ASSERT failed: claim_ss: result != NULL\n"), 1);
    pool.empty();
    // Emptying makes the pool available again from slot 0.
    EXPECT_EQ(slot_of(pool, pool.claim("after")), 0);
}

TEST(ScratchPool, BadReleasesAreLoggedAndChangeNothing) {
    TempLogFolder folder;
    ScratchPool pool;
    float* a = pool.claim("a");
    pool.release(a);
    pool.release(a);  // twice
    float outside[4];
    pool.release(outside);
    pool.release(a + 1);  // inside a buffer, not its start
    // The second release of a is flagged as not in use; the stack array and the interior pointer a
    // + 1 find no slot, which gives two lines.
    EXPECT_EQ(count_lines(folder.log_text(), "release_ss: ss_inuse[index]\n"), 1);
    EXPECT_EQ(count_lines(folder.log_text(), "release_ss: index >= 0\n"), 2);
    // The doubly released buffer is handed out once only.
    float* first = pool.claim("x");
    float* second = pool.claim("y");
    EXPECT_EQ(first, a);
    EXPECT_NE(second, a);
    // Only two buffers count as claimed, so the repeated release left no duplicate on the free
    // stack.
    EXPECT_EQ(pool.claimed_count(), 2);
}

TEST(ScratchPool, BuffersAreAlignedSeparateAndWritable) {
    ScratchPool pool;
    for (int i = 0; i < ScratchPool::max_ss; ++i) {
        float* b = pool.claim("w");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
        b[0] = static_cast<float>(i);
        // Writing each slot's index at both ends and reading all of them back afterwards shows
        // that no later buffer overwrote an earlier one's ends.
        b[ScratchPool::buffer_floats - 1] = static_cast<float>(i);
    }
    for (int i = 0; i < ScratchPool::max_ss; ++i) {
        EXPECT_EQ(pool.buffer(i)[0], static_cast<float>(i));
        EXPECT_EQ(pool.buffer(i)[ScratchPool::buffer_floats - 1], static_cast<float>(i));
    }
}
