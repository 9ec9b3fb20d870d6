// Turns one parsed schedule item into the frames of an RdsSchedule: one
// static frame, one frame per word (or words packed into a frame), or a
// scrolling run, each frame with its minimum transmissions and display time
// from the item's timing prefix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class RdsSchedule;

class RdsFrameSplitter {
public:
    // PS words are packed into (and centred in) frames of this many characters.
    static constexpr int32_t ps_word_width = 8;

    // Fills `schedule` from the item: its timing prefix, text (blanks
    // at its end may be cut), scroll step (> 0 forward, < 0 backward) and bar
    // count (1 packs words into frames, 2 gives one word per frame).
    // `default_seconds` is the display time of a static frame that the
    // timing leaves alone; it becomes 0 for the only frame of a text that is
    // a single item (so the text is parsed again after each transmission).
    static void load(RdsSchedule& schedule, std::string_view timing, std::string& text, int32_t step, int32_t bars,
              float default_seconds, bool single_item, bool is_ps);

    // The steps of load, each usable alone on `schedule`. None of them
    // allocates while the schedule has room for the item's frames.
    static void split_words(RdsSchedule& schedule, std::string& text, int32_t step, int32_t bars, bool is_ps);
    // A word shorter than 7 characters with blanks in front that centre it
    // in a PS frame, written into `room`; any other word as it is.
    static std::string_view centre_frame(std::string_view word, char (&room)[ps_word_width]);
    static void add_frames(RdsSchedule& schedule, std::string_view text, int32_t step);
    static void apply_timing(RdsSchedule& schedule, std::string_view timing, int32_t first, int32_t last);
};
