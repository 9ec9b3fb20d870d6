// One RDS schedule text (PS or RadioText): the source as last set and the
// working copy, parsed one item at a time. Items are separated by '/'; an
// item is an optional timing prefix, ':' and the text to show, with
// scroll and word markers (< > |) and escapes for the local time and date
// (\T \D), file contents (\F parsed, \R verbatim) and the current track (\W).
#pragma once

#include <cstdint>
#include <string>

class RdsClock;

class RdsText {
public:
    // Output limits of one item: the timing prefix and the text.
    static constexpr size_t timing_limit = 255;
    static constexpr size_t item_text_limit = 8191;
    // The most a file escape reads of its file.
    static constexpr size_t file_limit = 8191;
    // File escapes spliced into one item at most: a file that names itself
    // would otherwise be spliced in for ever. Further \F escapes of the item
    // insert nothing.
    static constexpr int splice_limit = 16;
    // The working copy never grows beyond this by splicing (its tail is cut),
    // so a file that splices itself in behind every item cannot grow it
    // without end.
    static constexpr size_t working_limit = 65536;
    // Time and date field widths beyond this are taken as this.
    static constexpr int field_width_limit = 64;
    static constexpr const char* current_track_text =
        "ERROR: CURRENT TRACK INFO IS ONLY AVAILABLE IN THE WINAMP PLUGIN VERSION OF AURIVOX";

    // File names longer than this insert nothing (no file system takes
    // them), so the name's buffer keeps its room.
    static constexpr size_t name_limit = 4096;

    // One parsed item. Both texts have room for the longest item from the
    // start (the colon hands the text's buffer to the timing), so parsing
    // into a reused item allocates nothing.
    struct Item {
        Item() {
            timing.reserve(item_text_limit);
            text.reserve(item_text_limit);
        }
        std::string timing;
        std::string text;
        int32_t step = 0;  // > 0 scroll forward, < 0 backward
        int32_t bars = 0;  // 1 packs words into frames, 2 one word per frame
    };

    RdsText();

    // A fresh working copy of the source (at most working_limit
    // characters of it), parsed from its start.
    void restart();
    // Replaces the source (an absent or empty text is kept as one blank). The
    // working copy restarts only when nothing has been parsed since the last
    // restart (or never was); otherwise the new source waits for the next one.
    void set_source(const char* text);
    // The next item of the working copy into `item`; false (with step and
    // bars 0) when the working copy is used up. Time and date escapes read
    // `clock` once per item.
    bool next_item(Item& item, const RdsClock& clock);

    std::string source = " ";  // never empty
    uint8_t single_item = 0;   // the last item was the whole text, without file or track escapes
    std::string working;
    int32_t position = 0;
    uint8_t never_set = 1;
    uint8_t ended_at_slash = 0;  // the last item ended at '/': more items followed it

private:
    struct Parse;
    void time_field(Parse& p, bool date);
    void file_or_track(Parse& p);
    // Buffers of the parse, with their room taken at construction: the
    // parse runs on the RDS bit clock, where nothing may allocate.
    std::string file_bytes_;  // the file an escape read
    std::string file_name_;   // the name an escape gives
    std::string spliced_;     // the working copy being rebuilt around a spliced file
};
