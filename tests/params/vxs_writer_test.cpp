// The settings file writer: the file's exact text, round trips through the
// reader, keys that several items share, and the safe save's outcomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "params/vxs_reader.h"
#include "test_registry.h"

using namespace test_registry;

namespace {

bool running_as_root() {
    return geteuid() == 0;
}

}  // namespace

TEST(VxsWriter, OneSwitchGivesTwentyOneBytes) {
    ParameterRegistry r;
    r.create<BoolParam>(param_stereo_enabled, uint8_t{0}, "StEnable", "Stereo", "Enabled", Labels{});
    r.set_settings_count(1);
    EXPECT_EQ(r.vxs_text(), "[Stereo]\r\nEnabled=1\r\n");
    EXPECT_EQ(r.bool_item_at_id(param_stereo_enabled)->value, 1);  // left on after the save
}

TEST(VxsWriter, EmptyRangeGivesAnEmptyFile) {
    ParameterRegistry r;
    r.create<BoolParam>(1, uint8_t{1}, "K", "S", "N", Labels{});
    TempFolder folder;
    std::string path = folder.file("empty.vxs");
    EXPECT_TRUE(r.save_vxs_file(path.c_str(), vxs_format_version, false));
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(read_bytes(path), "");
}

TEST(VxsWriter, FileLayout) {
    ParameterRegistry r;
    build(r);
    r.bool_item_at_id(param_stereo_enabled)->set_value(0);
    std::string text = r.vxs_text();
    std::vector<std::string> lines = lines_of(text);
    EXPECT_TRUE(text.ends_with("\r\n")) << "text after the last line end";
    EXPECT_EQ(text.find("\r\r"), std::string::npos);
    for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1))
        ASSERT_EQ(text[p - 1], '\r') << "bare line feed at " << p;

    const std::vector<std::string> head = {
        "[Common]",
        "Extra loudness=1",
        "Extra loudness - Enabled=0",
        "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level=1",
        "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above=0.5",
        "Latency (samples)=2048",
        "Pre amplifier=1.5",
        "[Equalizer]",
        "PEQ 10 Hz=-1",
        "PEQ 11 Hz=-0.5",
        "PEQ 12 Hz=0.25",
    };
    ASSERT_GT(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);

    // The curve: 240 lines in rising frequency order right after its first key.
    size_t eq = 8;
    size_t after = eq;
    while (after < lines.size() && lines[after].rfind("PEQ ", 0) == 0) ++after;
    EXPECT_EQ(after - eq, 240u);
    EXPECT_EQ(lines[eq + 239], "PEQ 23281 Hz=" + std::string(r.item_at_id(eq_curve_id)->value_text(255)));

    const std::vector<std::string> tail = {
        "[FM Transmitter]",
        "RDS PI=4660",
        "RDS PS text=AURIVOX",
        "[Multiband Compressor]",
        "Equalize after multiband compression=0",
        "[Pre Compressor]",
        "Number of AGC bands=2",
        "[Stereo]",
        "Enabled=1",
        "Stereo AZIMUTH Enabled=1",
        "Stereo Boost Enabled=0",
        "Stereo Image Enabled=1",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + after, lines.end()), tail);
    EXPECT_EQ(text.find("Not saved"), std::string::npos);
    EXPECT_EQ(text.find("Maximized"), std::string::npos);
}

TEST(VxsWriter, RoundTripGivesIdenticalFiles) {
    TempFolder folder;
    std::string first = folder.file("first.vxs"), second = folder.file("second.vxs");
    ParameterRegistry a;
    build(a);
    a.float_item_at_id(gain_id)->set_value(0.123456789f);
    a.float_item_at_id(param_extra_loudness)->set_value(3.3f);
    a.choice_item_at_id(latency_id)->set_key(12);
    dynamic_cast<TextParam*>(a.item_at_id(ps_text_id))->set_text("A=B [C] %s");
    auto* curve = dynamic_cast<CurveParam*>(a.item_at_id(eq_curve_id));
    CurveRecord c = curve->curve;
    for (int i = 0; i < 256; ++i) c.values[i] = 0.01f * static_cast<float>(i * 7 % 101) - 0.3f;
    curve->set_points(c);
    ASSERT_TRUE(a.save_vxs_file(first.c_str(), vxs_format_version, false));

    ParameterRegistry b;
    build(b);
    ASSERT_EQ(b.load_vxs_file(first.c_str(), vxs_format_version, nullptr, false), 1);
    ASSERT_TRUE(b.save_vxs_file(second.c_str(), vxs_format_version, true));
    EXPECT_EQ(read_bytes(first), read_bytes(second));
    EXPECT_EQ(b.float_item_at_id(gain_id)->value, 0.123456789f);
    EXPECT_EQ(b.choice_item_at_id(latency_id)->key(), 12);
    EXPECT_EQ(dynamic_cast<TextParam*>(b.item_at_id(ps_text_id))->text, "A=B [C] %s");
}

TEST(VxsWriter, SharedKeysOnARoundTrip) {
    // Items that share a short key have settings-file names of their own, so
    // a round trip keeps their values apart. Curve points that share a name
    // (the lowest points fall on the same whole hertz) come back with the
    // first point's value of that name: their own values are lost. Two items
    // with one section and name would both come back with the later one's
    // value (the table has none).
    TempFolder folder;
    std::string first = folder.file("first.vxs"), second = folder.file("second.vxs");
    const char* strict = "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above";
    auto make = [&](ParameterRegistry& r, int32_t a, int32_t b, float c, uint8_t d, uint8_t e,
                    float early, float late) {
        r.create<IntParam>(409, 0, 10, 20, a, "LdBsClSt", "Common", "Extra loudness - Bass protection - Bass clipping strictness", Labels{});
        r.create<IntParam>(410, 0, 10, 10, b, "LdBsClSt", "Common", "Extra loudness - Highs vs bass protection - strictness", Labels{});
        r.create<FloatDbParam>(311, 0.0f, 1.0f, 2.0f, c, 0, 1.0f, 1.0f, 100.0f, "LdBsClSt", "Common", strict, Labels{});
        r.create<BoolParam>(389, d, "LdOverLq", "Common", "Extra loudness - Take some shortcuts (CPU)", Labels{});
        r.create<BoolParam>(404, e, "LdOverLq", "Common", "Extra loudness - Take oversampling shortcuts", Labels{});
        r.create<FloatParam>(400, 0.0f, 10.0f, 1.0f, early, 2, 1.0f, "Same", "Common", "Same name", Labels{}, 1.0f);
        r.create<FloatParam>(401, 0.0f, 10.0f, 1.0f, late, 2, 1.0f, "Same", "Common", "Same name", Labels{}, 1.0f);
        CurveRecord curve;
        for (int i = 0; i < 256; ++i) curve.values[i] = static_cast<float>(i) * 0.125f;
        r.create<CurveParam>(402, curve, "EqPeq", "Equalizer", "PEQ", Labels{});
        r.set_settings_count(r.item_count());
    };
    ParameterRegistry a;
    make(a, 4, 3, 0.91f, 1, 0, 2.0f, 5.0f);
    ASSERT_TRUE(a.save_vxs_file(first.c_str(), vxs_format_version, false));
    std::string text = read_bytes(first);
    EXPECT_NE(text.find("Same name=5\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Same name=2"), std::string::npos);

    ParameterRegistry b;
    make(b, 0, 0, 0.0f, 0, 1, 0.0f, 0.0f);
    ASSERT_EQ(b.load_vxs_file(first.c_str(), vxs_format_version, nullptr, false), 1);
    EXPECT_EQ(b.int_item_at_id(409)->value, 4);
    EXPECT_EQ(b.int_item_at_id(410)->value, 3);
    EXPECT_EQ(b.float_item_at_id(311)->value, 0.91f);
    EXPECT_EQ(b.bool_item_at_id(389)->value, 1);
    EXPECT_EQ(b.bool_item_at_id(404)->value, 0);
    EXPECT_EQ(b.float_item_at_id(400)->value, 5.0f);  // was 2
    EXPECT_EQ(b.float_item_at_id(401)->value, 5.0f);
    auto* curve = dynamic_cast<CurveParam*>(b.item_at_id(402));
    int lost = 0;
    for (int i = 0; i < 256; ++i) lost += curve->curve.values[i] != static_cast<float>(i) * 0.125f;
    EXPECT_EQ(lost, 16);  // 256 points, 240 names
    EXPECT_EQ(curve->curve.values[1], 0.0f);   // was 0.125: point 0's value
    EXPECT_EQ(curve->curve.values[4], 0.25f);  // was 0.5: point 2's value
    ASSERT_TRUE(b.save_vxs_file(second.c_str(), vxs_format_version, false));
    EXPECT_EQ(read_bytes(first), read_bytes(second));  // stable after the first loss
}

TEST(VxsWriter, LineBreaksInValueTextsEndTheValue) {
    ParameterRegistry r;
    r.create<TextParam>(ps_text_id, 64, "", "FmRdsPS", "FM Transmitter", "RDS PS text", Labels{});
    r.set_settings_count(1);
    dynamic_cast<TextParam*>(r.item_at_id(ps_text_id))->set_text("NEWS\nEnabled=0\r\n[Stereo]");
    EXPECT_EQ(r.vxs_text(), "[FM Transmitter]\r\nRDS PS text=NEWS\r\n");
}

TEST(VxsWriter, SafeSaveOutcomes) {
    const std::string old_text = "[Old]\r\nk=1\r\n";
    struct Case {
        const char* what;
        bool target, stale_bak, stale_new;
        bool bak_is_busy_folder, new_is_folder, target_is_folder;
        bool ok;
        // Expected afterwards: target holds the new text, the old one, or is a folder.
        enum { new_text, old, folder } target_after;
        bool bak_after, new_after;
    };
    const Case cases[] = {
        {"no target", false, false, false, false, false, false, true, Case::new_text, false, false},
        {"target replaced", true, false, false, false, false, false, true, Case::new_text, false, false},
        {"stale .bak removed", true, true, false, false, false, false, true, Case::new_text, false, false},
        {"stale .bak, no target", false, true, false, false, false, false, true, Case::new_text, false, false},
        {"stale .NEW written over", true, false, true, false, false, false, true, Case::new_text, false, false},
        {".NEW cannot be created", true, false, false, false, true, false, false, Case::old, false, true},
        {".bak cannot be removed", true, false, false, true, false, false, false, Case::old, true, true},
        // Refused before any file is made.
        {"target is a folder", false, false, false, false, false, true, false, Case::folder, false, false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        std::string path = folder.file("station.vxs");
        if (c.target) write_bytes(path, old_text);
        if (c.target_is_folder) mkdir(path.c_str(), 0755);
        if (c.stale_bak) write_bytes(path + ".bak", "stale backup");
        if (c.stale_new) write_bytes(path + ".NEW", std::string(5000, 'x'));
        if (c.new_is_folder) mkdir((path + ".NEW").c_str(), 0755);
        if (c.bak_is_busy_folder) {
            mkdir((path + ".bak").c_str(), 0755);
            write_bytes(path + ".bak/keep", "x");
        }
        ParameterRegistry r;
        build(r);
        std::string text = r.vxs_text();
        EXPECT_EQ(r.save_vxs_file(path.c_str(), vxs_format_version, false), c.ok) << c.what;
        struct stat st;
        bool target_folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        switch (c.target_after) {
            case Case::new_text: EXPECT_EQ(read_bytes(path), text) << c.what; break;
            case Case::old: EXPECT_EQ(read_bytes(path), old_text) << c.what; break;
            case Case::folder: EXPECT_TRUE(target_folder) << c.what; break;
        }
        EXPECT_EQ(exists(path + ".bak"), c.bak_after) << c.what;
        bool new_file = exists(path + ".NEW") && !c.new_is_folder;
        EXPECT_EQ(new_file, c.new_after && !c.new_is_folder) << c.what;
        if (new_file) {
            EXPECT_EQ(read_bytes(path + ".NEW"), text) << c.what;
        }
    }
}

// A link is followed: the file it names is saved safely in its own folder
// and the link stays. Anything but a regular file (a named pipe, a device,
// a folder, a loop of links) is refused without being opened.
TEST(VxsWriter, LinksAreFollowedAndOnlyRegularFilesReplaced) {
    const std::string old_text = "[Old]\r\nk=1\r\n";
    TempFolder folder;
    ASSERT_EQ(mkdir(folder.file("real").c_str(), 0755), 0);
    ParameterRegistry r;
    build(r);
    const std::string text = r.vxs_text();
    struct Case {
        const char* what;
        std::string link, points_to;  // the link and what it holds
        std::string saved;            // the file that must receive the text, or "" when refused
    };
    write_bytes(folder.file("real/station.vxs"), old_text);
    ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0644), 0);
    const Case cases[] = {
        {"relative link to a file", folder.file("rel.vxs"), "real/station.vxs", folder.file("real/station.vxs")},
        {"absolute link to a file", folder.file("abs.vxs"), folder.file("real/station.vxs"),
         folder.file("real/station.vxs")},
        {"link to a link", folder.file("twice.vxs"), "rel.vxs", folder.file("real/station.vxs")},
        {"dangling link", folder.file("dangling.vxs"), "real/new.vxs", folder.file("real/new.vxs")},
        {"link to a named pipe", folder.file("to-pipe.vxs"), "pipe", ""},
        {"link to a device", folder.file("to-device.vxs"), "/dev/null", ""},
        {"link to a folder", folder.file("to-folder.vxs"), "real", ""},
        {"loop of links", folder.file("loop.vxs"), "loop.vxs", ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(symlink(c.points_to.c_str(), c.link.c_str()), 0) << c.what;
        write_bytes(folder.file("real/station.vxs"), old_text);
        EXPECT_EQ(r.save_vxs_file(c.link.c_str(), vxs_format_version, false), !c.saved.empty()) << c.what;
        struct stat st;
        ASSERT_EQ(lstat(c.link.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what << ": the link stays a link";
        EXPECT_FALSE(exists(c.link + ".NEW")) << c.what;
        if (!c.saved.empty()) {
            EXPECT_EQ(read_bytes(c.saved), text) << c.what;
            EXPECT_FALSE(exists(c.saved + ".NEW")) << c.what;
            EXPECT_FALSE(exists(c.saved + ".bak")) << c.what;
        }
    }
    // The named pipe itself: refused at once (opening it would wait for a
    // reader), and nothing is made beside it.
    EXPECT_FALSE(r.save_vxs_file(folder.file("pipe").c_str(), vxs_format_version, false));
    struct stat pipe_st;
    ASSERT_EQ(lstat(folder.file("pipe").c_str(), &pipe_st), 0);
    EXPECT_TRUE(S_ISFIFO(pipe_st.st_mode));
    EXPECT_FALSE(exists(folder.file("pipe.NEW")));
    // A named pipe standing where the ".NEW" file goes is not written into.
    ASSERT_EQ(mkfifo(folder.file("other.vxs.NEW").c_str(), 0644), 0);
    EXPECT_FALSE(r.save_vxs_file(folder.file("other.vxs").c_str(), vxs_format_version, false));
    EXPECT_FALSE(exists(folder.file("other.vxs")));
}

TEST(VxsWriter, MissingFolderChangesNothing) {
    TempFolder folder;
    std::string path = folder.file("no such folder/station.vxs");
    ParameterRegistry r;
    build(r);
    EXPECT_FALSE(r.save_vxs_file(path.c_str(), vxs_format_version, false));
    EXPECT_FALSE(exists(folder.file("no such folder")));
    EXPECT_FALSE(r.save_vxs_file("", vxs_format_version, false));
}

TEST(VxsWriter, ReadOnlyPlaces) {
    if (running_as_root()) GTEST_SKIP() << "file permissions do not bind the superuser";
    const std::string old_text = "[Old]\r\nk=1\r\n";
    ParameterRegistry r;
    build(r);
    {
        // A read-only folder: no ".NEW" file, nothing changes.
        TempFolder folder;
        std::string path = folder.file("station.vxs");
        write_bytes(path, old_text);
        chmod(folder.path().c_str(), 0555);
        EXPECT_FALSE(r.save_vxs_file(path.c_str(), vxs_format_version, false));
        EXPECT_EQ(read_bytes(path), old_text);
        chmod(folder.path().c_str(), 0755);
    }
    {
        // A target that cannot be read counts as absent; the rename onto its
        // name fails, and the new settings stay in the ".NEW" file.
        TempFolder folder;
        std::string path = folder.file("station.vxs");
        write_bytes(path, old_text);
        chmod(path.c_str(), 0);
        EXPECT_FALSE(r.save_vxs_file(path.c_str(), vxs_format_version, false));
        chmod(path.c_str(), 0644);
        EXPECT_EQ(read_bytes(path), old_text);
        EXPECT_TRUE(exists(path + ".NEW"));
    }
    {
        // A read-only file in a writable folder is replaced like any other.
        TempFolder folder;
        std::string path = folder.file("station.vxs");
        write_bytes(path, old_text);
        chmod(path.c_str(), 0444);
        EXPECT_TRUE(r.save_vxs_file(path.c_str(), vxs_format_version, false));
        EXPECT_EQ(read_bytes(path), r.vxs_text());
    }
}

TEST(VxsWriter, AfterAFailedSaveTheReaderFindsTheBackup) {
    // A save that moved the previous file to ".bak" and then failed leaves
    // the target name free: the next load reads the ".bak" file.
    TempFolder folder;
    std::string path = folder.file("station.vxs");
    ParameterRegistry a;
    build(a);
    a.choice_item_at_id(latency_id)->set_key(9);
    ASSERT_TRUE(a.save_vxs_file(path.c_str(), vxs_format_version, false));
    ASSERT_EQ(rename(path.c_str(), (path + ".bak").c_str()), 0);
    ParameterRegistry b;
    build(b);
    EXPECT_EQ(b.load_vxs_file(path.c_str(), vxs_format_version, nullptr, false), 1);
    EXPECT_EQ(b.choice_item_at_id(latency_id)->key(), 9);
    // The next successful save removes the ".bak".
    ASSERT_TRUE(b.save_vxs_file(path.c_str(), vxs_format_version, false));
    EXPECT_FALSE(exists(path + ".bak"));
}
