// Rows: the pages "FM Transmitter" and "RDS". The RDS values live in the RDS
// encoder and pass through its getters and setters: a row reads the
// encoder's value in every pass and hands the item's value over in the
// items-to-engine pass (PI, PTY and the texts only when they differ).
#include <cstdio>
#include <cstring>
#include <vector>

#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"
#include "composite/spectrum_analyser.h"
#include "engine/engine.h"
#include "stage/history_ring16.h"
#include "filters/fft_emphasis_filter.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::FmEnab;
using table_switch::FmPreOn;
using table_switch::FmPreOut;
using table_switch::FmEncSte;
using table_switch::FmEncRds;
using table_switch::COMPOS;

// Ids of rows registered below, used only in other rows' visibility tests.
constexpr int32_t FmOverdr = 159;
constexpr int32_t VwRf = 2168;
constexpr int32_t FmRdsTp = 120;
constexpr int32_t FmRdsRad = 125;

// Two keys (0 and 1); the count of 2 is passed to the pre-emphasis time row.
const ChoiceOption preemphasis_options[] = {
    {0, "50", "50 \xB5s", 0},
    {1, "75", "75 \xB5s", 0},
};

// Three modes, keys 0 to 2; the count of 3 is passed to the oversampling row.
const ChoiceOption mpx_oversampling_options[] = {
    {0, "Never", "Never oversample (Non-compliant FM)", 0},
    {1, "Follow main Quality setting", "Depending on main Quality setting (Non-compliant FM)", 0},
    {2, "Always", "Always use oversampling", 0},
};

// Keys 0 to 31, giving 32 options, the count passed to the PTY row.
const ChoiceOption programme_type_options[] = {
    {0, "0", "None", 0},
    {1, "1", "News", 0},
    {2, "2", "Current Affairs (Affairs)", 0},
    {3, "3", "Information (Info)", 0},
    {4, "4", "Sport", 0},
    {5, "5", "Education (Educate)", 0},
    {6, "6", "Drama", 0},
    {7, "7", "Cultures (Culture)", 0},
    {8, "8", "Science", 0},
    {9, "9", "Varied Speech (Varied)", 0},
    {10, "10", "Pop Music (Pop M)", 0},
    {11, "11", "Rock Music (Rock M)", 0},
    {12, "12", "Easy Listening (Easy M)", 0},
    {13, "13", "Light Classics M (Light M)", 0},
    {14, "14", "Serous Classics (Classics)", 0},
    {15, "15", "Other Music (Other M)", 0},
    {16, "16", "Weather & Metr (Weather)", 0},
    {17, "17", "Finance", 0},
    {18, "18", "Children's Progs (Children)", 0},
    {19, "19", "Social Affairs (Social)", 0},
    {20, "20", "Religion", 0},
    {21, "21", "Phone In", 0},
    {22, "22", "Travel & Touring (Travel)", 0},
    {23, "23", "Leasure & Hobby (Leasure)", 0},
    {24, "24", "Jazz Music (Jazz)", 0},
    {25, "25", "Country Music (Country)", 0},
    {26, "26", "National Music (Nation M)", 0},
    {27, "27", "Oldies Music (Oldies)", 0},
    {28, "28", "Folk Music (Folk M)", 0},
    {29, "29", "Documentary (Document)", 0},
    {30, "30", "Alarm Test (TEST)", 0},
    {31, "31", "Alarm - Alarm ! (Alarm !)", 0},
};

// The alternative-frequency options: key 0 none; 1..204 FM 87.6..107.9 MHz;
// then long and medium wave in kHz, in 9 kHz steps, from four starting
// points (so "153".."234" and "801".."882" occur twice; the key decides).
constexpr int af_option_count = 360;

// Each option's texts point into this object's own texts array, so the table must live as long as
// the options are used.
struct AfOptions {
    char texts[af_option_count][12] = {};
    ChoiceOption options[af_option_count] = {};

    AfOptions() {
        // Worked examples: key 1 gives 87.6 and key 204 gives 107.9. Keys 205 to 214 give 153 to
        // 234, and 215 to 229 restart at 153 and reach 279. Keys 230 to 269 give 531 to 882, and
        // 270 to 359 give 801 to 1602.
        for (int k = 0; k < af_option_count; ++k) {
            char* text = texts[k];
            if (k == 0) {
                std::snprintf(text, sizeof texts[k], "0");
            } else if (k <= 204) {
                // %.1f rounds away the floating error of 87.5 + 0.1 * k; for example, key 3 prints
                // as 87.8.
                std::snprintf(text, sizeof texts[k], "%.1f", 87.5 + 0.1 * k);
            } else {
                int base = k < 215 ? 153 + 9 * (k - 205)
                         : k < 230 ? 153 + 9 * (k - 215)
                         : k < 270 ? 531 + 9 * (k - 230)
                                   : 801 + 9 * (k - 270);
                std::snprintf(text, sizeof texts[k], "%d", base);
            }
            // Key 0's long text is "--.-"; every other key uses the same text for both its short
            // and long forms.
            options[k] = {k, text, k == 0 ? "--.-" : text, 0};
        }
    }
};

// A function-local static, built on the first call and reused by all 25 AF rows.
const ChoiceOption* af_options() {
    static const AfOptions table;
    return table.options;
}

// A yes/no RDS flag: the encoder's value in, the item's value out on every push.
TablePass::Row<BoolParam> rds_flag(TablePass& t, RdsEncoder& rds, int32_t id, const char* key, const char* name,
                                   const Labels& labels, uint8_t (RdsEncoder::*get)() const,
                                   uint8_t (RdsEncoder::*set)(uint8_t)) {
    // The initial value comes from the encoder's getter. In the items-to-engine pass, the setter
    // is called every time, without comparing first. The other direction copies the getter's value
    // back into the row.
    return t.add<BoolParam>(id, (rds.*get)(), key, "FM Transmitter", name, labels)
        .transfer([&](BoolParam& b) { (rds.*set)(b.value); }, [&](BoolParam& b) { b.set_value((rds.*get)()); })
        .not_resettable();
}

// A schedule text: handed over only when its first 8192 characters differ
// from the encoder's (which keeps at most 8191 of them).
TablePass::Row<TextParam> rds_text(TablePass& t, RdsEncoder& rds, int32_t id, const char* key, const char* name,
                                   const Labels& labels, int32_t width, bool (RdsEncoder::*get)(char*) const,
                                   bool (RdsEncoder::*set)(const char*, int)) {
    // The getter fills this buffer of text_buffer_size characters, and current points at it. Both
    // the starting text and the comparison use it.
    std::vector<char> buffer(RdsGroupSource::text_buffer_size);
    const char* current = buffer.data();
    (rds.*get)(buffer.data());
    // As long as the encoder gives a text back: a longer one would run on
    // air while the item, the pages and an export hold its first 8191
    // characters.
    constexpr int32_t longest = RdsGroupSource::text_buffer_size - 1;
    return t.add<TextParam>(id, longest, current, key, "FM Transmitter", name, labels)
        .transfer(
            [&](TextParam& p) {
                // strncmp stops at the first difference or the terminator. Identical texts
                // therefore skip the setter, so an unchanged PS or RadioText is not handed over
                // again.
                if (std::strncmp(p.text.c_str(), current, RdsGroupSource::text_buffer_size) != 0)
                    (rds.*set)(p.text.c_str(), 0);
            },
            [&](TextParam& p) { p.set_text(current); })
        .width(width)
        .not_resettable();
}

// Takes the RDS status display's one-shot bytes: the PS and RadioText frame
// changes and the clock text's update.
OneShotDisplay::Source rds_status_source(RdsEncoder& rds) {
    // Reads and clears the flags on each call, so each change is reported once. Both channels'
    // frame flags and the clock-text flag are cleared even when an earlier one has already made
    // the result true.
    return [source = rds.group_source] {
        bool changed = false;
        for (RdsChannel* c : {&source->channels[0], &source->channels[1]}) {
            changed = changed || c->frame_changed;
            c->frame_changed = 0;
        }
        changed = changed || source->channels[2].clock_text_updated;
        source->channels[2].clock_text_updated = 0;
        return changed;
    };
}

}  // namespace

// The FM Transmitter page comes first and registers the RDS status display that the RDS page
// points back to at its end.
void table_fm_rds(TablePass& t) {
    Engine& e = t.engine;
    RdsEncoder& rds = *e.rds_encoder;
    SpectrumAnalyser& analyser = *e.spectrum_analyser;

    // Page "FM Transmitter", below "Configuration".
    t.page(10245, 1, Labels{"FM Transmitter"}).level(0);
    t.section(10056, "General", 1).when([&] { return t.enabled(FmEnab); }).level(0);
    t.add<BoolParam>(109, &e.FmEnab, "FmEnab", "FM Transmitter", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.section(10070, "Pre-emp", 1).when([&] { return t.active(FmEnab); }).level(0);
    t.add<BoolParam>(110, &e.FmPreOn, "FmPreOn", "FM Transmitter", "Pre-emphasize", Labels{"Pre-emphasis|%s"}).when([&] { return t.active(FmEnab); }).level(0);
    t.add<BoolParam>(112, &e.FmPreOut, "FmPreOut", "FM Transmitter", "Output is pre-emphasized", Labels{"Pre-emphasize output|%s"}).when([&] { return t.active(FmPreOn); }).level(0);
    t.add<ChoiceParam>(111, preemphasis_options, 0, 2, 1, &e.preemphasis_filter->time_constant_choice, "FmPreTm", "FM Transmitter", "Pre-emphasis time", Labels{"Pre-emphasis time|%s"}).when([&] { return t.active(FmPreOn); }).level(0);
    t.section(10522, "RF spectrum analyzer", 1).always().level(4);
    // Offered only while FM, the stereo encoder and either a pre-emphasized output or no
    // pre-emphasis are all active. The row itself is hidden.
    t.add<BoolParam>(2168, &e.VwRf, "VwRf", "FM Transmitter", "View RF output", Labels{"Calculate RF spectrum (CPU!)|%s"}).when([&] { return t.active(FmEnab) && t.active(FmEncSte) && (t.active(FmPreOut) || !t.active(FmPreOn)); }).hidden().level(4);
    // The spectrum display appears only while the RF view switch above is active.
    t.add<RfSpectrumDisplay>(10521, &analyser.spectrum_count, analyser.peak_spectrum[0], analyser.peak_spectrum[1]).when([&] { return t.active(VwRf); }).height(150).level(4);
    t.separator(0, 1, 1).level(0);
    t.section(10071, "Stereo", 1).when([&] { return t.active(FmEnab); }).level(0);
    t.add<BoolParam>(113, &e.FmEncSte, "FmEncSte", "FM Transmitter", "Stereo encoder enabled", Labels{"Encode Stereo|%s"}).when([&] { return t.active(FmEnab); }).level(0);
    t.add<FloatParam>(115, 0.0f, 18.0f, 100.0f, &e.FmPilVol, 2, 1.0f, "FmPilVol", "FM Transmitter", "Pilot signal volume", Labels{"Pilot volume|%.2f%%"}, 1.0f).when([&] { return t.active(FmEncSte); }).level(0);
    t.section(10073, "RDS", 1).when([&] { return t.active(FmEnab); }).level(0);
    t.add<BoolParam>(114, &e.FmEncRds, "FmEncRds", "FM Transmitter", "RDS encoder enabled", Labels{"Encode RDS|%s"}).when([&] { return t.active(FmEnab); }).level(0);
    t.add<FloatParam>(116, 0.0f, 9.0f, 100.0f, &e.FmRdsVol, 2, 1.0f, "FmRdsVol", "FM Transmitter", "RDS signal volume", Labels{"RDS volume|%.2f%%"}, 1.0f).when([&] { return t.active(FmEncRds); }).level(0);
    t.section(10075, "Drive", 1).when([&] { return t.active(FmEnab); }).level(0);
    // The overdrive applies only while stereo or RDS encoding is active and COMPOS is not. Range 1
    // to 1.2, printed as 100% to 120%.
    t.add<FloatParam>(159, 1.0f, 1.2f, 10.0f, &e.FmOverdr, 0, 1.0f, "FmOverdr", "FM Transmitter", "FM overdrive volume", Labels{"FM composite limiter overdrive|%.0f%%"}, 100.0f).when([&] { return (t.active(FmEncRds) || t.active(FmEncSte)) && !t.active(COMPOS); }).level(0);
    // The limiter meter appears once the overdrive exceeds 1.01, that is, above 101%.
    t.add<MonoMeterDisplay>(10391, 0.0f, meter_ring(e.meters->composite_limiter[0]), uint8_t{0}, uint8_t{0}, 13).when([&] { return t.enabled(FmOverdr) && t.float_value(FmOverdr) > 1.01f; }).level(0);
    t.add<ChoiceParam>(161, mpx_oversampling_options, 0, 3, 10, &e.FmMpxOv, "FmMpxOv", "FM Transmitter", "MPX Oversampling mode", Labels{"MPX Oversampling mode|%s", "MPX Oversampling|%s"}).when([&] { return t.active(FmEnab); }).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10264, "Output signal", 1).when([&] { return t.active(FmEnab); }).level(0);
    t.add<MpxSpectrumDisplay>(10251, history_ref(*e.mpx_trace), 62000.0f, uint8_t{1}).when([&] { return t.active(FmEnab); }).height(100).level(0);
    t.add<TimedDisplay>(10321, history_ref(*e.mpx_trace), nullptr, nullptr, uint8_t{0}, 0.1f).when([&] { return t.active(FmEnab); }).height(150).level(0);
    t.add<RdsStatusDisplay>(10260, rds_status_source(rds)).when([&] { return t.active(FmEncRds); }).level(0);
    t.alias(10256).height(100).level(0);

    // Page "RDS", below "FM Transmitter": every value not resettable.
    t.page(10246, 2, Labels{"RDS"}).level(0);
    t.separator(0, 1, 6).level(0);
    t.section(10072, "RDS", 6).when([&] { return t.active(FmEnab); }).level(0);
    // The PI is written only when it differs from the encoder's, and it is read back from the
    // encoder in the other direction.
    t.add<HexIntParam>(119, 4, rds.get_pi(), "FmRdsPi", "FM Transmitter", "RDS PI", Labels{"RDS PI|%X", "PI|%X"}).transfer([&](HexIntParam& p) { if (p.value != rds.get_pi()) rds.set_pi(p.value); }, [&](HexIntParam& p) { p.set_value(rds.get_pi()); }).when([&] { return t.active(FmEncRds); }).not_resettable().level(0);
    rds_text(t, rds, 2218, "FmRdsPS", "RDS PS text", Labels{"RDS PS text|%s", "PS text|%s", "PS|%s"}, 300, &RdsEncoder::get_ps_text, &RdsEncoder::set_ps_text).when([&] { return t.active(FmEncRds); }).level(0);
    // The 32 passed here matches programme_type_options. The PTY is written only when the key
    // changes.
    t.add<ChoiceParam>(117, programme_type_options, 0, 32, 64, rds.get_pty(), "FmRdsPty", "FM Transmitter", "RDS PTY", Labels{"PTY|%s"}).transfer([&](ChoiceParam& c) { if (c.key() != rds.get_pty()) rds.set_pty(c.key()); }, [&](ChoiceParam& c) { c.set_key(rds.get_pty()); }).when([&] { return t.active(FmEncRds); }).not_resettable().level(0);
    rds_flag(t, rds, 118, "FmRdsDPt", "RDS Dynamic PTY", Labels{"Dynamic PTY|%s"}, &RdsEncoder::get_dynamic_pty, &RdsEncoder::set_dynamic_pty).when([&] { return t.active(FmEncRds); }).level(0);
    t.separator(1, 0, 0).level(0);
    rds_flag(t, rds, 125, "FmRdsRad", "RDS RadioText Enabled", Labels{"RDS RadioText on|%s", "RadioText on|%s", "RT on|%s"}, &RdsEncoder::get_radiotext_on, &RdsEncoder::set_radiotext_on).when([&] { return t.active(FmEncRds); }).level(0);
    // The RadioText text follows the RadioText switch (125), not the RDS encoder switch.
    rds_text(t, rds, 2219, "FmRdsRT", "RDS RadioText text", Labels{"RDS RadioText|%s", "RadioText|%s", "RT|%s"}, 400, &RdsEncoder::get_radiotext, &RdsEncoder::set_radiotext).when([&] { return t.active(FmRdsRad); }).level(0);
    rds_flag(t, rds, 544, "FmRdsLat", "RDS decode Windows-1252", Labels{"Windows-1252 input|%s", "Windows-1252|%s", "Win-1252|%s"}, &RdsEncoder::get_cp1252, &RdsEncoder::set_cp1252).when([&] { return t.active(FmEncRds); }).level(0);
    t.separator(1, 0, 0).level(0);
    rds_flag(t, rds, 120, "FmRdsTp", "RDS TP", Labels{"RDS TP|%s", "TP|%s"}, &RdsEncoder::get_tp, &RdsEncoder::set_tp).when([&] { return t.active(FmEncRds); }).level(0);
    // TA is offered only while the TP flag is active.
    rds_flag(t, rds, 121, "FmRdsTa", "RDS TA", Labels{"RDS TA|%s", "TA|%s"}, &RdsEncoder::get_ta, &RdsEncoder::set_ta).when([&] { return t.active(FmRdsTp); }).level(0);
    rds_flag(t, rds, 122, "FmRdsMus", "RDS Music", Labels{"RDS Music|%s", "Music|%s"}, &RdsEncoder::get_music, &RdsEncoder::set_music).when([&] { return t.active(FmEncRds); }).level(0);
    rds_flag(t, rds, 123, "FmRdsArt", "RDS Artificial Head", Labels{"RDS Artificial Head|%s", "Artificial Head|%s", "Art Hd|%s"}, &RdsEncoder::get_artificial_head, &RdsEncoder::set_artificial_head).when([&] { return t.active(FmEncRds); }).level(0);
    rds_flag(t, rds, 124, "FmRdsCom", "RDS Compressed", Labels{"RDS Compressed|%s", "Compressed|%s", "Compr|%s"}, &RdsEncoder::get_compressed, &RdsEncoder::set_compressed).when([&] { return t.active(FmEncRds); }).level(0);
    rds_flag(t, rds, 126, "FmRdsClo", "RDS ClockTime Enabled", Labels{"RDS ClockTime|%s", "ClockTime|%s", "Time|%s"}, &RdsEncoder::get_clock_time, &RdsEncoder::set_clock_time).when([&] { return t.active(FmEncRds); }).level(0);
    t.separator(0, 0, 0).level(0);
    // Registers 25 AF rows with ids 127 to 151. Each row's labels come from format_text, where %%
    // leaves a %s for the row. For i = 0 the result is "RDS Alt Freq 1|%s" and "AF 1|%s", with %2d
    // padding the number to two characters.
    for (int i = 0; i < 25; ++i)
        t.add<ChoiceParam>(127 + i, af_options(), 0, af_option_count, 512, rds.get_af(i), "", "FM Transmitter", t.registry.format_text("RDS Alternative frequency %d", i + 1), Labels{t.registry.format_text("RDS Alt Freq %d|%%s", i + 1), t.registry.format_text("Alt Freq %d|%%s", i + 1), t.registry.format_text("AF%2d|%%s", i + 1)}).transfer([&](ChoiceParam& c) { rds.set_af(i, c.key()); }, [&](ChoiceParam& c) { c.set_key(rds.get_af(i)); }).when([&] { return t.active(FmEncRds); }).not_resettable().level(0);
    // Refers to id 10260, the RDS status display registered on the FM Transmitter page, with a
    // width of 500 here.
    t.alias(10260).width(500).level(0);
}
