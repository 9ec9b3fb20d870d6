// The BS.412 limiter's 24-hour history, written entry by entry as the
// limiter writes it.
#include "dynamics/bs412_history.h"

#include <gtest/gtest.h>

namespace {

// At 4 samples a second each sample fills a quarter-second entry.
constexpr float one_entry_rate = 4.0f;

// Entry `k` written with the value k in every series.
void write_entry(Bs412History& h, int k) {
    float v[Bs412History::series_count];
    for (float& x : v) x = static_cast<float>(k);
    h.start_entry(v);
}

}  // namespace

// Every entry written reads what was written and every entry not yet reached
// reads "no data", across the stretches the series are made ready in; once
// the day wraps round the oldest entries are overwritten and none reads
// "no data".
TEST(Bs412History, EntriesReadWhatWasWrittenAndTheRestNoDataAcrossTheDay) {
    Bs412History h;
    h.create();
    int written = 0;
    auto write_up_to = [&](int count) {
        for (; written < count; ++written) {
            if (written > 0) {
                ASSERT_TRUE(h.advance(1.0f, one_entry_rate));
            }
            write_entry(h, written);
        }
    };
    const int within_day = 2 * Bs412History::fill_stretch + 5;
    write_up_to(within_day);
    ASSERT_EQ(h.index, within_day - 1);
    for (int s = 0; s < Bs412History::series_count; ++s) {
        const auto series = static_cast<Bs412History::Series>(s);
        for (int k = 0; k < within_day; ++k) ASSERT_EQ(h.value(series, k), static_cast<float>(k)) << s << " " << k;
        for (int k = within_day; k < Bs412History::entries; k += 997) ASSERT_EQ(h.value(series, k), Bs412History::no_data) << k;
        EXPECT_EQ(h.value(series, Bs412History::entries - 1), Bs412History::no_data);
    }

    write_up_to(Bs412History::entries + 3);
    ASSERT_EQ(h.index, 2);
    for (int s = 0; s < Bs412History::series_count; ++s) {
        const auto series = static_cast<Bs412History::Series>(s);
        for (int k = 0; k < Bs412History::entries; ++k) {
            const float want = static_cast<float>(k < 3 ? Bs412History::entries + k : k);
            ASSERT_EQ(h.value(series, k), want) << s << " " << k;
        }
    }
}
