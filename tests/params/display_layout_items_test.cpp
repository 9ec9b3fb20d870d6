// Meter and status displays (what take_changed tells each observer) and the
// layout and notice items.
#include <gtest/gtest.h>

#include "params/display_items.h"
#include "params/layout_items.h"

namespace {

// One set of text buffers at namespace scope; every item in these tests is given its address.
ItemTextBuffers buffers;

// A ring of the engine's meter history layout, made here.
struct Ring {
    // Three rows of 1200 entries. With a negative tick the tests read row 0 back as win1 and row 2
    // as win3.
    float values[3][1200] = {};
    int write_index = 0;
    int read_index = 0;
    // A negative tick makes read_meter_window show only the newest entry and leave read_index
    // where it was.
    float tick_seconds = 0.0f;
    float current_value = -1.0f;
};

}  // namespace

TEST(MeterDisplays, DifferenceTestHasHysteresisThatTightensAtTheEnds) {
    struct Case { float reported, candidate; bool differ; };
    // Away from the ends a step of 0.004 does not count but 0.006 does. Near 0 or 1, steps of
    // 0.002 and 0.003 already count. A reported -1 differs from any value.
    const Case cases[] = {
        {0.5f, 0.504f, false}, {0.5f, 0.506f, true}, {0.002f, 0.004f, true},
        {0.999f, 0.996f, true}, {0.5f, 0.5f, false}, {0.5f, 0.496f, false}, {-1.0f, 0.3f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meter_values_differ(c.reported, c.candidate), c.differ)
            << c.reported << " vs " << c.candidate;
}

TEST(MeterDisplays, WindowWrapsAndAdvancesTheSharedReadPosition) {
    // The window runs from read_index 1195 over 1196 to 1199, then wraps to 0 and 1: seven
    // entries. Entry 2, just below write_index 3, is left for the next read.
    Ring ring;
    for (int i = 0; i < 1200; ++i) ring.values[0][i] = 0.1f;
    ring.values[0][1197] = 0.8f;  // inside the window
    ring.values[0][1] = 0.7f;     // inside
    ring.values[0][2] = 0.9f;     // the newest entry: next window
    ring.values[1][1199] = 0.05f;
    ring.read_index = 1195;
    ring.write_index = 3;
    ring.current_value = 0.33f;
    // With argument 1 the test expects the largest entry of the window (0.8, not the later 0.9);
    // with 0 it expects the smallest (0.1).
    MeterWindow peak = read_meter_window(meter_ring(ring), 1, 0.0f);
    EXPECT_EQ(peak.win1, 0.8f);
    EXPECT_EQ(peak.cur, 0.33f);
    // The shared read position moves up to the held-back newest entry, so the next window starts
    // there.
    EXPECT_EQ(ring.read_index, 2);
    ring.read_index = 1195;
    MeterWindow low = read_meter_window(meter_ring(ring), 0, 0.0f);
    EXPECT_EQ(low.win2, 0.0f);
    EXPECT_EQ(low.win1, 0.1f);
}

TEST(MeterDisplays, NegativeRateShowsTheNewestEntryOnly) {
    Ring ring;
    ring.tick_seconds = -1.0f;
    // With write_index 0 the newest entry wraps back to index 1199.
    ring.write_index = 0;
    ring.values[0][1199] = 0.6f;
    ring.values[2][1199] = 0.2f;
    ring.read_index = 17;
    MeterWindow w = read_meter_window(meter_ring(ring), 1, 0.0f);
    EXPECT_EQ(w.win1, 0.6f);
    EXPECT_EQ(w.win3, 0.2f);
    EXPECT_EQ(ring.read_index, 17);
}

TEST(MeterDisplays, MonoMeterReportsAgainstThePreviousCallsValues) {
    Ring ring;
    // A fresh display starts with saved 0 and every reported value at -1.
    MonoMeterDisplay m(&buffers, 10038, 0.0f, meter_ring(ring), 0, 1, 10);
    EXPECT_EQ(m.saved, 0);
    EXPECT_TRUE(m.take_changed(2));   // the style differs from -1
    EXPECT_FALSE(m.take_changed(2));  // nothing new
    // Another observer compares its reported -1 values with the values its
    // previous call computed, so it sees the change at its second call.
    EXPECT_FALSE(m.take_changed(9));
    EXPECT_TRUE(m.take_changed(9));
    EXPECT_FALSE(m.take_changed(9));
    ring.values[0][0] = 0.5f;
    ring.write_index = 1;
    int changes = 0;
    // The peak written at index 0 must be reported by exactly one of these four calls, not by
    // every one.
    for (int i = 0; i < 4; ++i) changes += m.take_changed(2);
    EXPECT_EQ(changes, 1);  // the new peak is reported once
    m.set_option();
    EXPECT_EQ(m.layout_byte_2, 1);
}

TEST(MeterDisplays, StereoInputMeterHoldsAClip) {
    Ring a, b;
    // The second ring stands for the input's right channel; set_source(1) is expected to give
    // source_aux 16.
    StereoMeterDisplay s(&buffers, 10301, -30.0f, meter_ring(a), meter_ring(b), 0, 1, 0, "IN ");
    s.set_source(1);
    EXPECT_EQ(s.source_aux, 16);
    // Three calls take up the start-up changes, so the following call reports nothing.
    for (int i = 0; i < 3; ++i) s.take_changed(2);
    EXPECT_FALSE(s.take_changed(2));
    a.values[0][0] = 0.99996f;  // a clip on the input's left channel
    a.write_index = 1;
    for (int i = 0; i < 2; ++i) s.take_changed(2);
    // Only the clipped side's hold is raised; the right side's stays 0.
    EXPECT_EQ(s.hold_a, 30.0f);
    EXPECT_EQ(s.hold_b, 0.0f);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(s.take_changed(2));  // held from then on
}

TEST(StatusDisplays, TimedDisplaysRefreshOncePerIntervalAndFollowTheirLeader) {
    int length = 48000, write = 0;
    float rate = 44100.0f;
    // The display reads the ring length, write position and rate through these pointers, so
    // changing them below moves its clock.
    HistoryRingRef history{&length, &write, &rate};
    TimedDisplay leader(&buffers, 10388, history, nullptr, nullptr, 1, 0.025f);
    TimedDisplay follower_a(&buffers, 10389, history, nullptr, &leader, 0, 0.025f);
    TimedDisplay follower_b(&buffers, 10390, history, nullptr, &leader, 0, 0.025f);
    // Worked number: 0.025 s at 44100 Hz is 1102.5 positions, and 2000 is more than that.
    write = 2000;  // more than 1102 positions since the start (-1)
    EXPECT_TRUE(leader.take_changed(2));
    // The followers refresh on the leader's interval, not on their own.
    EXPECT_TRUE(follower_a.take_changed(5));
    EXPECT_TRUE(follower_b.take_changed(9));
    // Only 500 positions have passed since 2000, so neither the leader nor a follower refreshes.
    write = 2500;
    EXPECT_FALSE(leader.take_changed(2));
    EXPECT_FALSE(follower_a.take_changed(2));
    write = 100;  // wrapped: 100 + 48000 - 2000 positions
    EXPECT_TRUE(leader.take_changed(2));
    EXPECT_TRUE(leader.is_fast());
    MpxSpectrumDisplay mpx(&buffers, 10251, history, 62000.0f, 1);
    EXPECT_EQ(mpx.interval, -8192.0f);
    EXPECT_TRUE(mpx.is_fast());
}

TEST(StatusDisplays, OneShotSourcesFanOutToEveryObserver) {
    uint8_t updated = 0;
    FmHissDisplay d(&buffers, 10322, &updated);
    EXPECT_EQ(d.height, 100);
    EXPECT_FALSE(d.take_changed(2));
    // The flag is the single shared source. The first observer that sees it clears it, and each
    // other observer still gets one report of its own.
    updated = 1;
    EXPECT_TRUE(d.take_changed(2));
    EXPECT_EQ(updated, 0);
    EXPECT_FALSE(d.take_changed(2));
    EXPECT_TRUE(d.take_changed(9));
    uint8_t first = 0, second = 1;
    Bs412GraphDisplay g(&buffers, 10500, &first, &second, 0, 1, 300, 9.0f);
    // The graph clears the second flag when it reports a change.
    EXPECT_TRUE(g.take_changed(0));
    EXPECT_EQ(second, 0);
}

TEST(StatusDisplays, MultibandGraphCountsBandChanges) {
    uint8_t updated = 0;
    uint8_t bands[9] = {};
    int32_t band_count = 5;
    int graph_updates = 0;
    MultibandGraphDisplay m(&buffers, 10477, [&] { ++graph_updates; }, &updated, bands, &band_count);
    EXPECT_FALSE(m.take_changed(2));
    // Entries beyond band_count are not compared, so index 6 changes nothing while index 4 does.
    bands[6] = 1;  // beyond the band count
    EXPECT_FALSE(m.take_changed(2));
    bands[4] = 1;
    EXPECT_TRUE(m.take_changed(2));
    EXPECT_EQ(graph_updates, 3);
}

TEST(StatusDisplays, DeclipperDisplayTakesItsFlagForTheFirstObserverOnly) {
    uint8_t flag = 1;
    DeclipperDisplay leader(&buffers, 10262, &flag, nullptr, nullptr, nullptr, nullptr, 0, 0,
                            nullptr, 0);
    DeclipperDisplay follower(&buffers, 10263, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                              &leader, 0);
    // The leader takes the shared flag on its first call. The follower, which has no flag of its
    // own, reports through its leader, and after that nobody does.
    EXPECT_TRUE(leader.take_changed(2));
    EXPECT_TRUE(follower.take_changed(4));
    EXPECT_FALSE(leader.take_changed(9));
    EXPECT_FALSE(follower.take_changed(4));
}

TEST(StatusDisplays, RfSpectrumFollowsTheGenerationCounter) {
    int32_t generation = 0;
    float a[256], b[256];
    for (int i = 0; i < 256; ++i) a[i] = b[i] = 1.0f;
    RfSpectrumDisplay r(&buffers, 10521, &generation, a, b);
    EXPECT_TRUE(r.take_changed(2));
    EXPECT_FALSE(r.take_changed(9));
    // reset zeroes both 256-entry arrays and makes the next call report a change.
    r.reset();
    EXPECT_EQ(a[255], 0.0f);
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_TRUE(r.take_changed(2));
}

TEST(LayoutItems, DescriptionsAndFlags) {
    SectionButton levels(&buffers, 10134, "Levels", 1, 2, -1);
    // The title comes back with a "|" after it.
    EXPECT_STREQ(levels.description(0), "Levels|");
    EXPECT_EQ(levels.saved, 0);
    levels.set_columns(4);
    EXPECT_EQ(levels.column_count, 4);
    // A null title gives no labels and a null description.
    SectionButton untitled(&buffers, 10135, nullptr, 1, 1, -1);
    EXPECT_EQ(untitled.labels.count, 0);
    EXPECT_EQ(untitled.description(0), nullptr);
    // A separator keeps id -1 whatever id it is given.
    SeparatorItem sep(&buffers, 123, 0, 1, 3);
    EXPECT_EQ(sep.id, -1);
    EXPECT_STREQ(sep.description(0), "");
    ScopeMarker marker(&buffers, 10379, "---AUDIO END---");
    EXPECT_STREQ(marker.description(0), "---AUDIO END---");
    EXPECT_EQ(marker.value_text(0), nullptr);
    ConfirmButtonItem restart(&buffers, 10430, Labels{"Restart|"});
    EXPECT_STREQ(restart.description(2), "");  // no label-count test
    PanelLayoutItem panel(&buffers, 10600);
    EXPECT_EQ(panel.width, 30);
    RangeLabelItem range(&buffers, 5, Labels{"%d-%d Hz"});
    TextLabelItem text(&buffers, 5, Labels{"%s"});
    NumberLabelItem number(&buffers, 5, Labels{"%d"});
    // The label items ignore the 5 they are given and take fixed ids 10419 to 10421.
    EXPECT_EQ(range.id, 10419);
    EXPECT_EQ(text.id, 10420);
    EXPECT_EQ(number.id, 10421);
}

TEST(LayoutItems, WarningsStartHiddenAndRaised) {
    WarningItem w(&buffers, 10428, 0, 1, 350, 160, "Title", "Message", 0);
    EXPECT_EQ(w.shown, 0);
    EXPECT_EQ(w.width, 0);
    EXPECT_TRUE(w.take_changed(2));
    EXPECT_TRUE(w.take_changed(9));
    // take_trigger returns the trigger and clears it, so a second call gives 0.
    EXPECT_EQ(w.take_trigger(), 0);
    w.trigger = 1;
    EXPECT_EQ(w.take_trigger(), 1);
    EXPECT_EQ(w.take_trigger(), 0);
    w.set_suppressed(1);
    EXPECT_EQ(w.suppressed(), 1);
    // set_suppressed changes the current state, not initial_suppressed.
    EXPECT_EQ(w.initial_suppressed, 0);
}
