// Rows: the warnings, the last entries of the table. Seven of them carry the
// answer "don't show again" of a hidden switch on the page "Scheduler": the
// switch's engine setting is copied into the warning, and a host's answer
// (its trigger) is handed back to the switch, whose own row passes it to the
// engine in a later push.
#include "engine/engine.h"
#include "params/table_pass.h"

namespace {

// Text of row 10431. Its "don't show again" answer goes to switch 417, and its suppression follows
// the engine setting GlobWMul.
const char* const performance_message =
    "Turning multicore processing off will reduce the performance, and may cause the sound to stutter.\n"
    "\nYou should only turn it off if you have a good reason for it!";
// Text of row 10429. Its answer is kept by switch 497, and its suppression is read from GlobWFmQ.
const char* const fm_processing_message =
    "Pre-emphasis is needed for FM broadcasts, but it reduces the audio quality.\n"
    "\nIf you don't use an FM transmitter, turn FM processing off to get brighter highs.";
// Text of row 10430, with answer switch 496. The listed delays halve each time the latency halves:
// 4096 samples give 0.093 s and 512 give 0.012 s.
const char* const low_latency_message =
    "Lowering the latency reduces the audio quality.\n"
    "Only lower the latency if you need a smaller audio delay.\n"
    "\n- Latency 4096 samples: Best quality, delay 0.093 seconds\n"
    "- Latency 2048 samples: Slightly reduced quality, delay 0.046 seconds\n"
    "- Latency 1024 samples: Clearly reduced quality, delay 0.023 seconds\n"
    "- Latency   512 samples: Bad quality, delay 0.012 seconds";
// Row 10428 shows this text only when the registry is not a standalone copy. The other edition
// shows the next text under the same id and the same answer switch, 541.
const char* const transmitter_sync_message =
    "FM Transmitter synchronization should only be used if you are feeding FM transmitters with streaming "
    "audio. It slightly speeds up or slows down the playback speed to keep the average buffer filling (hence "
    "the delay) very constant. This ensures that the sound card buffer doesn't starve or overflow, and if "
    "you use the same settings for multiple transmitters, when synchronization is reached RDS AF switches "
    "will be unnoticeable.\n"
    "\nIf you use this when playing audio from a file, which always arrives at maximum speed, it will just "
    "continue to speed up in an attempt to get the buffer less full.";
// Row 10428's text for a standalone copy, with the same window size and answer switch as the
// transmitter text.
const char* const sound_card_sync_message =
    "Sound card synchronization should only be used if you are using a different sound card for input than "
    "for output. It slightly speeds up or slows down the speed of the input signal to match the output sample "
    "rate. This ensures that the sound card output buffer doesn't starve or overflow after a while.\n"
    "\nWarning: This only synchronizes the input to ONE of the outputs, so you could still have issues if "
    "you use different sound cards for different outputs. If synchronizes to FM output if that's enabled, "
    "otherwise it synchronizes to Normal output. Does not work with ASIO outputs!";
// Text of row 10434. That row is a notice with no answer switch, so it is never suppressed.
const char* const fm_calibration_message =
    "FM Calibration has been superseded by FM Tilt calibration in the main FM sound card section. Using FM "
    "Calibration should not be necessary unless there are problems in the signal path (bad sound card, bad "
    "link to transmitter, bad transmitter).\n"
    "\nYou need reliable measurement equipment to measure FM signal deviation!\n"
    "The Volume setting in the main FM sound card settings should be set such that the deviation of the signal "
    "is as close as possible to 75 kHz (it's best to test this with a tone around 400 Hz). You can use a "
    "lower level if you need to adjust a transmitter that may have listeners, the beep tones generated in "
    "the next steps will be loud!\n"
    "\n1. Tick the 'Vol test' checkbox for each frequency and adjust the volume so the measured deviation "
    "of the FM signal is the same (75 kHz) for each frequency.\n"
    "\n2. Tick the 'Phase test' checkbox of the 19 kHz pilot tone and adjust it so that you hear as little "
    "audio as possible on a good quality FM receiver.\n"
    "\n3. Now tick each 'Phase test' check box and adjust the phase until you hear silence on the left channel "
    "on a good quality FM receiver. You may need to *very* slightly adjust the volume levels as well, but "
    "they should still have the correct amount of deviation. Start at 640 Hz and go up from there to 10 kHz, "
    "then adjust the lower frequencies from 320 Hz downwards. Finally adjust the high frequencies.\n"
    "\nWARNING: The adjustments in steps 2 and 3 may cause spikes in the signal that is broadcast. There "
    "is currently no reliable way to determine whether the corrections match the exact behavior of the path "
    "between Aurivox and the transmitter output. Normally you should only need to make very small adjustments, "
    "and then the problem is also small, but if you need large phase adjustments it's probably a good idea "
    "to check the equipment first.\n"
    "\nAdjustments at low frequencies can cause artifacts, and should be avoided whenever possible (use FM "
    "Tilt Correction in the main FM sound card window for those). Also, this filter causes additional latency.\n"
    "\nWhen finished, use the 3 test modes to check that you receive silence on the right channel in each "
    "of these test modes. You can also try this before performing the calibrations, there should be a clear "
    "improvement in stereo separation.";
// Text of row 10432, which has the largest window of the table (640 by 420) and answer switch 498.
// The same guidance appears twice, in two languages, separated by blank lines.
const char* const bs412_message =
    "ITU-R.BS412 is a mandatory standard for FM broadcasts in some European countries.\n"
    "\nThe Aurivox BS412 limiter works best if the audio that is fed to it is already very constant in level. "
    "So avoid filters like Bass Boost and extreme equalizer settings in Multiband.\n"
    "\nBS412 allows 3 dB louder stereo sounds than mono sounds, so you might want to enable or increase Stereo "
    "Boost. The AGC is aware of this and acts slightly differently when BS412 is enabled.\n"
    "\nAdjust the BS412 input level slider such that the black line (BS412 output level over 60 seconds) "
    "stays close to 0 dB, but the red and green/pink line should not drop too far either (the closer they "
    "stay to 0 dB, the more constant the sound is). As a rule of thumb, green/pink line drops below -2 dB "
    "should be rare.\n\n\n"
    "\n\n\nITU-R.BS412 ist in einigen europäischen Ländern verpflichted für FM Ausstrahlungen.\n"
    "\nDie Aurivox BS412 Begrenzer funktioniert am besten, wenn die zugeführte Audio schon sehr konstant "
    "in Pegel ist. Also vermeiden Sie bitte Filter wie Bass Boost und extreme Equalizer-Einstellungen in "
    "Multiband.\n\nBS412 erlaubt 3 dB lautere stereo Sounds als mono Sounds (die AGC beachtet dieses!), also "
    "viellecht möchten Sie Stereo Boost ativieren oder verstärken.\n"
    "\nPassen Sie den BS412 Eingangspegel ('input level') an, so dass die schwarze Linie (BS412 Ausgangspegel "
    "über 60 Sekunden) nahe zu 0 dB bleibt, aber die rote und grün/rosa Linie sollte nicht zu weit fallen "
    "(je näher zu 0 dB sie bleiben, desto mehr konstant der Sound ist). Als Faustregel gilt, die grün/rosa "
    "Linie sollte selten unter -2 dB fallen.";
// Text of row 10433, a notice with no answer switch.
const char* const remote_interface_message =
    "Remote web access is currently experimental. Most importantly, no access protection has been implemented "
    "yet. So, unless the network is protected otherwise, *anyone* can access and modify Aurivox settings "
    "when remote access is enabled.\n"
    "\nAURIVOX NEEDS TO BE RESTARTED TO ACTIVATE CHANGES TO THESE SETTINGS!";
// Text of row 10520. Its answer is kept by switch 2162, and its suppression is read from GlobWCom.
const char* const composite_clipper_message =
    "For best audio quality on FM, enable the Composite Clipper!\n"
    "\nNotes:\n- It uses more processing power\n"
    "\nGo to Configuration -> FM Transmitter -> Composite to configure it.";
// Text of row 10501. Its answer goes to switch 1883, and its suppression is read from GlobMBRS.
const char* const multiband_bands_message =
    "You have changed the number of bands for the multiband compressor.\n"
    "\nDo you want to load the default band frequencies for the new number of bands? If you choose yes, you "
    "will loose the currently selected frequencies.";

// A warning whose answer is kept by the switch `answer_id`, suppressed while
// the engine setting is on.
TablePass::Row<WarningItem> answered(TablePass& t, int32_t id, uint8_t& setting, int32_t answer_id, uint8_t option_b,
                                     int32_t width, int32_t height, const char* title, const char* message,
                                     uint8_t option_a) {
    // Adds one warning row bound to `setting` and wires its two transfer functions. The options
    // are handed to add as option_b first and option_a last, which differs from this function's
    // own parameter order.
    return t.add<WarningItem>(id, setting, option_b, width, height, title, message, option_a)
        .transfer(
            [&](WarningItem& w) {
                // Only a pending trigger is handed on. When take_trigger returns false, the answer
                // switch keeps whatever value it already holds.
                if (!w.take_trigger()) return;
                // The answer switch is looked up by id on every transfer. An id with no bool item
                // in the registry is skipped, so the answer goes nowhere.
                if (BoolParam* answer = t.registry.bool_item_at_id(answer_id)) answer->set_value(w.suppressed());
            },
            [&](WarningItem& w) { w.set_suppressed(setting); })
        .unchanged()
        .level(0);
}

// A warning without an answer: never suppressed; a trigger is taken and dropped.
TablePass::Row<WarningItem> notice(TablePass& t, int32_t id, uint8_t option_b, int32_t width, int32_t height,
                                   const char* title, const char* message, uint8_t option_a) {
    // The row is bound to a zero setting rather than an engine field. Its transfer functions hold
    // the suppressed state at 0 and discard any trigger, so answering the notice changes no
    // switch.
    return t.add<WarningItem>(id, uint8_t{0}, option_b, width, height, title, message, option_a)
        .transfer([](WarningItem& w) { w.take_trigger(); }, [](WarningItem& w) { w.set_suppressed(0); })
        .unchanged()
        .level(0);
}

}  // namespace

// Each call below adds one row, in this order. Each answered row pairs an engine setting with the
// id of the switch that keeps its answer; for example, row 10431 reads GlobWMul and writes switch
// 417.
void table_warnings(TablePass& t) {
    // Every answered row is given a field of this engine as its setting.
    Engine& e = t.engine;

    // Every answered row except the last one passes 1 for both option arguments.
    answered(t, 10431, e.GlobWMul, 417, 1, 350, 160, "Performance warning", performance_message, 1);
    answered(t, 10429, e.GlobWFmQ, 497, 1, 286, 170, "FM processing warning", fm_processing_message, 1);
    // The largest answered window besides the two-language one: 350 by 196, for the latency table
    // in its text.
    answered(t, 10430, e.GlobWLoL, 496, 1, 350, 196, "Low latency quality warning", low_latency_message, 1);
    // One of the two synchronisation warnings, by the edition the registry was built for.
    if (!t.registry.standalone_copy)
        answered(t, 10428, e.GlobWFmS, 541, 1, 350, 256, "FM Transmitter Synchronization warning", transmitter_sync_message, 1);
    else
        answered(t, 10428, e.GlobWFmS, 541, 1, 350, 256, "Sound card synchronization warning", sound_card_sync_message, 1);
    // The first notice: option_b is 0 and no switch receives an answer.
    notice(t, 10434, 0, 600, 420, "FM Calibration info", fm_calibration_message, 1);
    answered(t, 10432, e.GlobW412, 498, 1, 640, 420, "Important information about BS412 / Wichtige Informationen über BS412", bs412_message, 1);
    // The second notice, with the smallest window in the table (256 by 192).
    notice(t, 10433, 0, 256, 192, "REMOTE INTERFACE WARNING", remote_interface_message, 1);
    answered(t, 10520, e.GlobWCom, 2162, 1, 350, 190, "Composite clipper", composite_clipper_message, 1);
    // The only row that passes 0 for both option arguments.
    answered(t, 10501, e.GlobMBRS, 1883, 0, 356, 136, "Multiband compressor bands", multiband_bands_message, 0);
}
