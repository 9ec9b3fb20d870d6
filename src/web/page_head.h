// The head of every settings page: title, the style sheet that lays the page
// out as a grid of fixed-size widget boxes (normal or small), the widget
// script, the optional skin, the body tag and the minimum-width line.
#pragma once

#include <string_view>

#include "web/web_server.h"

namespace web {

// Box and grid sizes in pixels, one set per button size.
struct SkinMetrics {
    int label_text_size;
    int column_pitch;          // width step of the column grid
    int box_width_reduction;   // a box is column_pitch - box_width_reduction wide
    int grid_offset;           // added to every column width
    int separator_width;
    int box_height;
    int box_text_top;
    int slider_top;
    int slider_image_top;      // grid offset - 2
    int slider_image_height;
    int value_text_top;
    const char* value_text_align;
    bool slider_title_text;    // small boxes show the label over the slider
    int capture_top;
    int capture_height;        // bar height + grid offset - 2
    int choice_top;
    int entry_top;             // text, hexadecimal and decimal fields
    int filter_shift;          // -(grid offset / 2)

    int box_width() const { return column_pitch - box_width_reduction; }
    int column_width(int columns) const { return grid_offset + columns * column_pitch; }
};

inline constexpr SkinMetrics normal_box_metrics{11, 150, 0, 10, 10, 54, 8, 18, 8, 22, 30, "center", false,
                                                4, 30, 24, 23, -5};
inline constexpr SkinMetrics small_box_metrics{10, 128, 2, 4, 5, 38, 3, 3, 2, 28, 18, "right", true,
                                               4, 30, 13, 12, -2};

inline const SkinMetrics& box_metrics(bool small_buttons) {
    return small_buttons ? small_box_metrics : normal_box_metrics;
}

// Where the pages take their images from: the skin location when a host set
// one (a URL prefix ending in "/"), else the built-in images.
inline constexpr std::string_view built_in_image_base = "/image/";

// Sends the head and the start of the body of a settings page. A server with
// a skin location loads "skin.js" and "skin.css" from it after the built-in
// style and script, and the images come from there.
void send_page_head(WebServer& server, WebSink& out, bool small_buttons);

// Stores the metrics in the server (the widget script reads them) and sends
// the style block.
void send_skin_css(WebServer& server, WebSink& out, bool small_buttons);

// One of the four comment banners of the head ("CSS definitions", ...).
void send_comment_banner(WebSink& out, std::string_view title_line);

}  // namespace web
