// Rows: the hidden configuration items before any page, the two override
// switches, and the page "Configuration" with "CPU & Latency", "Plug-in",
// "Scheduler", "Web interface" and (stand-alone edition only) "Sound cards".
#include "engine/engine.h"
#include "params/table_pass.h"

namespace {

// Ids that the predicates below read back; each matches the id its switch is added with (232, 2223
// and 524).
constexpr int32_t GlobWinE = 232;
constexpr int32_t GlobPolE = 2223;
constexpr int32_t WebEnab = 524;

// The operating modes are stored as 0 to 4. The ChoiceParam at 1545 is passed 5 alongside this
// table, which matches its row count, just as 4 does for the two tables below.
const ChoiceOption mode_options[] = {
    {0, "Simple", "Simple", 0},
    {1, "Basic", "Basic", 0},
    {2, "Advanced", "Advanced", 0},
    {3, "Expert", "Expert", 0},
    {4, "Extreme Tweaker", "Extreme Tweaker", 0},
};

// Each value is the power of two that gives its label's sample count: 9 gives 512, 10 gives 1024
// and 12 gives 4096.
const ChoiceOption latency_options[] = {
    {9, "512", "512 samples", 0},
    {10, "1024", "1024 samples", 0},
    {11, "2048", "2048 samples", 0},
    {12, "4096", "4096 samples", 0},
};

// The display sync sources are stored as 0 to 3 and are used only by the Sound cards page of the
// stand-alone edition.
const ChoiceOption sync_options[] = {
    {0, "Input", "Input", 0},
    {1, "Normal output", "Normal output", 0},
    {2, "FM output", "FM output", 0},
    {3, "Monitoring output", "Monitoring output", 0},
};

// The number of recent-file slots; the loop below gives them ids 2231 to 2250.
constexpr int32_t recent_files = 20;

}  // namespace

// Adds the configuration rows in screen order. Which host-workaround and sound-card rows exist
// depends on edition flags read from the engine while the table is built. With no edition flag
// set, the Host section holds only the latency and FM sync rows, and there is no Sound cards page.
void table_configuration(TablePass& t) {
    Engine& e = t.engine;
    ParameterRegistry& r = t.registry;

    // Configuration items before any page: hidden, configuration, not resettable.
    t.add<IntParam>(265, -32768, 32768, 65536, &e.GlobWPX, "GlobWPX", "Aurivox Configuration", "Main Window position X", Labels{"Main Window position X|%d"}).unchanged().hidden().configuration().not_resettable().level(level_never);
    t.add<IntParam>(266, -32768, 32768, 65536, &e.GlobWPY, "GlobWPY", "Aurivox Configuration", "Main Window position Y", Labels{"Main Window position Y|%d"}).unchanged().hidden().configuration().not_resettable().level(level_never);
    t.add<IntParam>(267, -32768, 32768, 65536, &e.GlobWPWi, "GlobWPWi", "Aurivox Configuration", "Main Window width", Labels{"Main Window width|%d"}).unchanged().hidden().configuration().not_resettable().level(level_never);
    t.add<IntParam>(268, -32768, 32768, 65536, &e.GlobWPHi, "GlobWPHi", "Aurivox Configuration", "Main Window height", Labels{"Main Window height|%d"}).unchanged().hidden().configuration().not_resettable().level(level_never);
    t.add<BoolParam>(269, &e.GlobWPMx, "GlobWPMx", "Aurivox Configuration", "Main Window Maximized", Labels{"Main Window Maximized|%s"}).unchanged().hidden().configuration().not_resettable().level(level_never);
    // The startup page items write into the registry's own fields rather than the engine, unlike
    // the window geometry rows above.
    t.add<IntParam>(527, 0, 32768, 32768, &r.startup_top_page, "WindTop", "Aurivox Configuration", "Startup window top", Labels{"Startup window top|%d"}).unchanged().hidden().configuration().not_resettable().level(level_never);
    t.add<IntParam>(528, 0, 32768, 32768, &r.startup_bottom_page, "WindBot", "Aurivox Configuration", "Startup window bottom", Labels{"Startup window bottom|%d"}).unchanged().hidden().configuration().not_resettable().level(level_never);
    // i runs from 0 to 19 while the shown numbers start at 1. For i = 0 this gives id 2231, key
    // PresF001 and label "Recent file 1|%s"; the doubled percent survives format_text as the %s
    // that the label formatting fills later. For i = 19 it gives id 2250 and key PresF020.
    for (int32_t i = 0; i < recent_files; ++i)
        t.add<TextParam>(2231 + i, 255, e.recent_preset_files[i], 256, r.format_text("PresF%03d", i + 1), "Presets", r.format_text("Recent file %d", i + 1), Labels{r.format_text("Recent file %d|%%s", i + 1)}).unchanged().hidden().configuration().not_resettable().level(level_never);
    t.add<IntParam>(532, 0, 65536, 65536, &e.PresAct, "PresAct", "Presets", "Preset active", Labels{"Preset active|%d"}).unchanged().hidden().configuration().not_resettable().level(level_never);

    // A marker row with a fixed text. The two rows after it keep hidden() and configuration() but
    // drop not_resettable(), unlike every row above.
    t.scope_marker(10382, "---ALLSETTINGS START---");
    t.add<BoolParam>(530, &e.HACK_Dua, "HACK_Dua", "Aurivox Configuration", "HACK: LowLatencyDualProcessingHack", Labels{"LowLatencyDualProcessingHack|%s"}).unchanged().hidden().configuration().level(level_never);
    t.add<BoolParam>(531, &e.OVER_ND, "OVER_ND", "Aurivox Configuration", "OVERRIDE: ShowNaturalDynamics", Labels{"OVERRIDE_ShowNaturalDynamics|%s"}).unchanged().hidden().configuration().level(level_never);

    // Page "Configuration", the first root page.
    t.page(10178, 0, Labels{"Configuration", "Config"}).level(0);
    t.section(10076, "Bypass", 1).unchanged().level(0);
    // Bypass is unchanged() but, unlike the two user-interface rows below, not configuration().
    t.add<BoolParam>(237, &e.GlobByps, "GlobByps", "Aurivox Configuration", "Bypass Aurivox", Labels{"Bypass processing|%s", "BYPASS|%s"}).unchanged().level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10078, "User interface", 1).unchanged().level(0);
    // Takes its choices from mode_options. The row is both configuration() and not_resettable(),
    // unlike the bypass row.
    t.add<ChoiceParam>(1545, mode_options, 0, 5, 16, &e.MODE, "MODE", "Aurivox Configuration", "Operating mode", Labels{"Operating mode|%s"}).unchanged().configuration().not_resettable().level(0);
    t.add<BoolParam>(238, &e.GlobIcon, "GlobIcon", "Aurivox Configuration", "Iconify at startup", Labels{"Startup minimized in system tray|%s", "Startup in tray|%s"}).unchanged().configuration().level(0);

    // Page "CPU & Latency".
    t.page(10181, 1, Labels{"CPU & Latency", "CPU"}).level(0);
    t.section(10077, "CPU and latency", 1).unchanged().level(0);
    // The multicore switch sits at level 4, while the other rows on this page are at level 0 or 1.
    t.add<BoolParam>(416, &e.GlobMCor, "GlobMCor", "Aurivox Configuration", "Allow multicore processing (new)", Labels{"Multicore processing|%s"}).unchanged().configuration().level(4);
    // Takes its choices from latency_options. This row and the quality row are filed under
    // "Common" rather than "Aurivox Configuration", and neither carries configuration().
    t.add<ChoiceParam>(263, latency_options, 0, 4, 20, &e.GlobLate, "GlobLate", "Common", "Latency (samples)", Labels{"Latency|%s"}).unchanged().level(0);
    // The overlap takes the quality within 0.2 .. 1.
    t.add<FloatParam>(264, 0.2f, 1.0f, 1.0f, &e.GlobQual, 0, 1.0f, "GlobQual", "Common", "CPU usage - Quality (new style)", Labels{"Quality (CPU load)|%3.f%%", "Quality|%3.f%%"}, 100.0f).beyond({BeyondLimits::below(0.2f, 0.2f), BeyondLimits::above(1.0f, 1.0f)}).unchanged().level(0);
    // Unlike the quality row, the refresh speed has no beyond() clause, so no handling is declared
    // for values outside 0 to 1.
    t.add<FloatParam>(1, 0.0f, 1.0f, 1.0f, &e.GlobRefr, 0, 1.0f, "GlobRefr", "Aurivox Configuration", "CPU usage - Screen refresh speed", Labels{"Display refresh speed (CPU load)|%3.f%%", "Display refresh|%3.f%%"}, 100.0f).unchanged().level(1);

    // Page "Plug-in": the host workarounds exist only in the plug-in editions.
    t.page(10182, 1, Labels{"Plug-in"}).level(0);
    // The Host section is added in every edition; only the two workaround rows depend on the
    // edition.
    t.section(10049, "Host", 1).unchanged().level(0);
    // Both branches add ids 232 and 233 with the same keys and descriptions and change only the
    // labels. The player-plugin test comes first, so with both flags set the VST labels are never
    // used.
    if (e.edition_player_plugin) {
        t.add<BoolParam>(232, &e.GlobWinE, "GlobWinE", "Aurivox Configuration", "Winamp bugfix - Clean buffer at start of new track", Labels{"Winamp bug fix: Clean buffer at start of new track|%s", "Winamp bug fix|%s"}).unchanged().configuration().level(1);
        // The wait time is enabled only while the clean-buffer switch above is active.
        t.add<FloatParam>(233, 0.1f, 5.0f, 10.0f, &e.GlobWinT, 2, 1.0f, "GlobWinT", "Aurivox Configuration", "Winamp bugfix - Time no data received before start of new track", Labels{"Winamp bug fix: Assume new track starts if no new data arrives for|%.02f sec", "Winamp bug fix time|%.02f sec"}, 1.0f).when([&] { return t.active(GlobWinE); }).configuration().level(2);
    } else if (e.edition_vst_plugin) {
        t.add<BoolParam>(232, &e.GlobWinE, "GlobWinE", "Aurivox Configuration", "Winamp bugfix - Clean buffer at start of new track", Labels{"VST workaround: Clean buffer at start of new track|%s", "VST workaround|%s"}).unchanged().configuration().level(1);
        t.add<FloatParam>(233, 0.1f, 5.0f, 10.0f, &e.GlobWinT, 2, 1.0f, "GlobWinT", "Aurivox Configuration", "Winamp bugfix - Time no data received before start of new track", Labels{"VST workaround: Assume new track starts if no new data arrives for|%.02f sec", "VST workaround time|%.02f sec"}, 1.0f).when([&] { return t.active(GlobWinE); }).configuration().level(2);
    }
    // The description embeds e.host_name through format_text_s, so its text changes with the host
    // while the key GlobDSyT stays fixed.
    t.add<FloatParam>(234, 0.0f, 5.0f, 10.0f, &e.GlobDSyT, 2, 1.0f, "GlobDSyT", "Aurivox Configuration", r.format_text_s("Display synchronization - External delay before audio is played (%s)", e.host_name), Labels{"Synchronize display with audio: Plug-in host latency|%.02f sec", "Host latency|%.02f sec"}, 1.0f).unchanged().configuration().not_resettable().level(0);
    t.add<BoolParam>(235, &e.GlobDSyF, "GlobDSyF", "Aurivox Configuration", "Display synchronization - Synchronize with FM output", Labels{"Synchronize display with audio: FM Output|%s", "Sync display with FM output|%s"}).unchanged().configuration().level(0);

    // Page "Scheduler": the poller, then the warnings' answers and display
    // options, which no level shows.
    t.page(10183, 1, Labels{"Scheduler"}).level(4);
    t.section(10050, "Schedule", 1).unchanged().level(4);
    // The poller switch is filed under "Aurivox Dynamic Settings", like the file name below.
    t.add<BoolParam>(2223, &e.GlobPolE, "GlobPolE", "Aurivox Dynamic Settings", "Poll VXS Enabled", Labels{"Poll VXS Enabled|%s"}).unchanged().level(4);
    // Passes the byte size of e.GlobPolF and is enabled only while the poll switch is active. It
    // is not_resettable() without configuration(), unlike the rows after it.
    t.add<TextParam>(2224, 256, e.GlobPolF, static_cast<int32_t>(sizeof e.GlobPolF), "GlobPolF", "Aurivox Dynamic Settings", "Poll VXS File name", Labels{"Poll VXS File name|%s"}).when([&] { return t.active(GlobPolE); }).not_resettable().level(4);
    // Unlike the rows before the first page, these rows carry no hidden() flag.
    t.add<BoolParam>(236, &e.GlobDWav, "GlobDWav", "Aurivox Configuration", "Display - Do not display wave forms", Labels{"Display - Do not display wave forms|%s"}).unchanged().configuration().not_resettable().level(level_never);
    t.add<BoolParam>(495, &e.GlobDGho, "GlobDGho", "Aurivox Configuration", "Display - Ghosting", Labels{"Display - Ghosting|%s"}).unchanged().configuration().not_resettable().level(level_never);
    t.add<BoolParam>(417, &e.GlobWMul, "GlobWMul", "Aurivox Configuration", "Allow multicore processing - Don't show performance warning", Labels{"Allow multicore processing - Don't show performance warning|%s"}).unchanged().configuration().not_resettable().level(level_never);
    t.add<BoolParam>(496, &e.GlobWLoL, "GlobWLoL", "Aurivox Configuration", "Don't show Low Latency quality warning", Labels{"Don't show Low Latency quality warning|%s"}).unchanged().configuration().not_resettable().level(level_never);
    t.add<BoolParam>(498, &e.GlobW412, "GlobW412", "Aurivox Configuration", "Don't show BS412 limiting information", Labels{"Don't show BS412 limiting information|%s"}).unchanged().configuration().not_resettable().level(level_never);
    t.add<BoolParam>(497, &e.GlobWFmQ, "GlobWFmQ", "Aurivox Configuration", "Don't show FM processing quality warning", Labels{"Don't show FM processing quality warning|%s"}).unchanged().configuration().not_resettable().level(level_never);
    t.add<BoolParam>(541, &e.GlobWFmS, "GlobWFmS", "Aurivox Configuration", "Don't show FM synchronization warning", Labels{"Don't show FM synchronization warning|%s"}).unchanged().configuration().not_resettable().level(level_never);
    t.add<BoolParam>(1883, &e.GlobMBRS, "GlobMBRS", "Aurivox Configuration", "Don't ask if multiband bands must be reset when changing number of bands", Labels{"Don't ask if multiband bands must be reset when changing number of bands|%s"}).unchanged().configuration().not_resettable().level(level_never);
    t.add<BoolParam>(2162, &e.GlobWCom, "GlobWCom", "Aurivox Configuration", "Don't show advice to enable composite clipping for FM", Labels{"Don't show advice to enable composite clipping for FM|%s"}).unchanged().configuration().not_resettable().level(level_never);

    // Page "Web interface".
    t.page(10184, 1, Labels{"Web interface"}).level(0);
    t.section(10051, "Web", 1).unchanged().level(0);
    // The port and button-size rows below are enabled only while this switch is active.
    t.add<BoolParam>(524, &e.WebEnab, "WebEnab", "Aurivox Configuration", "Enable web interface", Labels{"Enable web interface|%s"}).unchanged().configuration().level(0);
    // The port and small-buttons rows are both not_resettable(); the small-buttons row sits at
    // level 2 rather than 0.
    t.add<IntTextParam>(525, 5, &e.WebPort, "WebPort", "Aurivox Configuration", "Port", Labels{"Port|%d"}).when([&] { return t.active(WebEnab); }).configuration().not_resettable().level(0);
    t.add<BoolParam>(10170, &e.WebSmall, "WebSmall", "Aurivox Configuration", "Small buttons", Labels{"Small buttons|%s"}).when([&] { return t.active(WebEnab); }).configuration().not_resettable().level(2);

    // Page "Sound cards": the stand-alone edition only.
    if (e.edition_standalone) {
        // Without the stand-alone edition, neither this page nor its sync choice and restart
        // button are added.
        t.page(10185, 1, Labels{"Sound cards"}).level(0);
        t.section(10299, "Display synchronization", 1).unchanged().level(0);
        t.add<ChoiceParam>(526, sync_options, 0, 4, 10, &e.ScSync, "ScSync", "Soundcard - Input", "Synchronize display with", Labels{"Synchronize with|%s"}).unchanged().configuration().not_resettable().level(0);
        t.section(10440, "Restart sound cards", 1).unchanged().level(0);
        // The restart button's label has an empty part after the bar, where other rows put a value
        // format.
        t.add<ConfirmButtonItem>(10439, Labels{"Restart|"}).unchanged().level(0);
        t.separator(0, 1, 1).level(0);
    }

    // The last row this function adds: a marker with a fixed text that follows the Sound cards
    // page, or the Web interface page when there is none.
    t.scope_marker(10380, "---AUDIO/FM START---");
}
