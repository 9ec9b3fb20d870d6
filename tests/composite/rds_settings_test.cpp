// The RDS encoder's station settings and schedule texts: defaults, the
// channels each setter writes, the text buffers' bounds and when a replaced
// text takes effect.
#include <gtest/gtest.h>

#include <string>

#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"

// A fresh encoder: every channel starts with PI 0xFFFF and with the compressed, music and
// CP1252-input flags set. Each channel's group counter points at the one count kept by the group
// source.
TEST(RdsSettings, DefaultsInEveryChannel) {
    RdsEncoder rds;
    for (const RdsChannel& c : rds.group_source->channels) {
        EXPECT_EQ(c.pi, 0xFFFF);
        EXPECT_EQ(c.tp, 0);
        EXPECT_EQ(c.ta, 0);
        EXPECT_EQ(c.pty, 0);
        for (int32_t af : c.af) EXPECT_EQ(af, 0);
        EXPECT_EQ(c.di_stereo, 0);
        EXPECT_EQ(c.di_artificial_head, 0);
        EXPECT_EQ(c.di_compressed, 1);
        EXPECT_EQ(c.di_dynamic_pty, 0);
        EXPECT_EQ(c.music, 1);
        EXPECT_EQ(c.cp1252_input, 1);
        EXPECT_EQ(c.char_pos, 99999);
        EXPECT_EQ(c.frame_index, -1);
        EXPECT_EQ(c.group_counter, &rds.group_source->group_count);
    }
    EXPECT_EQ(rds.get_radiotext_on(), 1);
    EXPECT_EQ(rds.get_clock_time(), 1);
    EXPECT_EQ(rds.group_source->buffer_block, 9999);
    // Channel 0 (PS) has a schedule 8 characters wide and channel 1 (radiotext) one 64 wide.
    // Channel 2 has no schedule.
    EXPECT_EQ(rds.group_source->channels[0].schedule->width, 8);
    EXPECT_EQ(rds.group_source->channels[1].schedule->width, 64);
    EXPECT_EQ(rds.group_source->channels[2].schedule, nullptr);
}

TEST(RdsSettings, SettersWriteEveryChannelGettersReadThePsChannel) {
    RdsEncoder rds;
    RdsGroupSource& s = *rds.group_source;
    // set_pi hands back the value it stored, here 0x1234.
    EXPECT_EQ(rds.set_pi(0x1234), 0x1234);
    rds.set_pty(31);
    rds.set_tp(1);
    rds.set_ta(1);
    rds.set_music(0);
    rds.set_artificial_head(1);
    rds.set_compressed(0);
    rds.set_dynamic_pty(1);
    // The AF list has entries 0 to 24. Index 25 and index -1 are ignored, and get_af(25) reads 0
    // rather than failing.
    rds.set_af(0, 215);
    rds.set_af(24, 359);
    rds.set_af(25, 7);   // no entry 25: nothing is written
    rds.set_af(-1, 7);
    rds.set_stereo(1);
    for (const RdsChannel& c : s.channels) {
        EXPECT_EQ(c.pi, 0x1234);
        EXPECT_EQ(c.pty, 31);
        EXPECT_EQ(c.tp, 1);
        EXPECT_EQ(c.ta, 1);
        EXPECT_EQ(c.music, 0);
        EXPECT_EQ(c.di_artificial_head, 1);
        EXPECT_EQ(c.di_compressed, 0);
        EXPECT_EQ(c.di_dynamic_pty, 1);
        EXPECT_EQ(c.di_stereo, 1);
        EXPECT_EQ(c.af[0], 215);
        EXPECT_EQ(c.af[24], 359);
    }
    EXPECT_EQ(rds.get_af(25), 0);
    // set_cp1252 writes only channels 0 and 1, so channel 2 keeps its default of 1.
    rds.set_cp1252(0);
    EXPECT_EQ(s.channels[0].cp1252_input, 0);
    EXPECT_EQ(s.channels[1].cp1252_input, 0);
    EXPECT_EQ(s.channels[2].cp1252_input, 1) << "the clock-time channel keeps its own";
    EXPECT_EQ(rds.get_cp1252(), 0);
    // Changing channel 0 alone shows that get_pi reads channel 0, not whichever channel was
    // written last.
    s.channels[0].pi = 77;  // the getter reads the PS channel
    EXPECT_EQ(rds.get_pi(), 77);
    rds.set_radiotext_on(0);
    rds.set_clock_time(0);
    EXPECT_EQ(s.radiotext_on, 0);
    EXPECT_EQ(s.clock_time_on, 0);
}

// An empty or null text is stored as a single space. A 9000-character source is kept whole, but
// the copy written to the output buffer stops at 8191 characters. Index 2 has no text, so get_text
// fails and leaves an empty string; set_text fails for index 5.
TEST(RdsSettings, TextsAreBoundedAndNeverEmpty) {
    RdsEncoder rds;
    char out[RdsGroupSource::text_buffer_size];
    EXPECT_TRUE(rds.set_ps_text(""));
    EXPECT_TRUE(rds.get_ps_text(out));
    EXPECT_STREQ(out, " ");
    rds.set_radiotext(nullptr);
    EXPECT_EQ(rds.group_source->text(1), " ");
    std::string long_text(9000, 'R');
    rds.set_radiotext(long_text.c_str());
    EXPECT_EQ(rds.group_source->text(1).size(), 9000u) << "the source is kept whole";
    EXPECT_TRUE(rds.get_radiotext(out));
    EXPECT_EQ(std::string(out), std::string(8191, 'R'));
    EXPECT_FALSE(rds.group_source->get_text(2, out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(rds.group_source->set_text(5, "x"));
}

TEST(RdsSettings, AReplacedTextWaitsForItsRestart) {
    RdsEncoder rds;
    RdsGroupSource& s = *rds.group_source;
    rds.set_ps_text("2s:A/2s:B");
    // While position is still 0 a new source replaces the working copy at once. Setting position
    // to 5 below simulates parsing already under way.
    EXPECT_EQ(s.texts[0].working, "2s:A/2s:B") << "nothing parsed yet: taken at once";
    // Once parsing has begun the working copy runs on.
    s.texts[0].position = 5;
    rds.set_ps_text("NEW");
    EXPECT_EQ(s.texts[0].working, "2s:A/2s:B");
    EXPECT_EQ(s.texts[0].source, "NEW");
    EXPECT_EQ(s.restart_pending[0], 0) << "PS never restarts early";

    // A radiotext restart is flagged only after exactly one frame with no further item (frames 1,
    // more_items 0). Two frames, a following item, or no frame leave it unflagged.
    struct Case { int32_t frames; uint8_t more_items; uint8_t pending; };
    const Case cases[] = {{1, 0, 1}, {2, 0, 0}, {1, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        RdsEncoder r;
        RdsGroupSource& g = *r.group_source;
        r.set_radiotext("60s:Old");
        g.texts[1].position = 3;
        g.texts[1].ended_at_slash = c.more_items;
        g.schedules[1].frame_count = c.frames;
        r.set_radiotext("60s:New");
        EXPECT_EQ(g.restart_pending[1], c.pending) << c.frames << " " << int(c.more_items);
        // restart() takes up the new source whether or not a restart was flagged.
        g.texts[1].restart();
        EXPECT_EQ(g.texts[1].working, "60s:New");
    }
}
