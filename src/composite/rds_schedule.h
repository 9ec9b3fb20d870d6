// The frames of one RDS text kind: fixed-width frame texts, each with its
// minimum number of complete transmissions and minimum display time. The
// frame splitter fills it from one parsed schedule item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RdsSchedule {
public:
    // An item's text holds at most 8191 characters, which split into at
    // most one frame per character and one more (a word frame behind every
    // blank, a scroll frame for every position).
    static constexpr int32_t reserved_frames = 8192;

    // Frames `width` characters wide, filled out with `pad` (8 and blanks
    // for PS, 64 and carriage returns for RadioText). Room for the largest
    // item is taken here, so that splitting items while the RDS stream runs
    // allocates nothing.
    RdsSchedule(int32_t width_, char pad_) : width(width_), pad(pad_) {
        frames.reserve(static_cast<size_t>(reserved_frames) * static_cast<size_t>(width > 0 ? width : 0));
        frame_kinds.reserve(reserved_frames);
        seconds.reserve(reserved_frames);
        transmissions.reserve(reserved_frames);
    }

    // Drops every frame; width, pad and the room taken stay.
    void clear() {
        frames.clear();
        frame_kinds.clear();
        seconds.clear();
        transmissions.clear();
        frame_count = 0;
    }

    // Frame `index` (`width` characters), or the empty text when `index`
    // names no frame.
    std::string_view frame(int32_t index) const {
        if (index < 0 || index >= frame_count) return {};
        return std::string_view(frames).substr(static_cast<size_t>(index) * width, width);
    }

    int32_t width;
    char pad;
    int32_t frame_count = 0;
    std::string frames;               // frame_count frames of `width` characters, back to back
    std::vector<int32_t> frame_kinds;  // 0 a static frame, n >= 1 the n-th frame of a scrolling run
    std::vector<float> seconds;        // minimum display time; -1 none
    std::vector<int32_t> transmissions;  // minimum complete transmissions; -1 none
};
