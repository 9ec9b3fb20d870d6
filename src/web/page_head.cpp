/*
 * Writes the head and the start of the body of a settings page. This covers a style sheet sized
 * from one of two SkinMetrics sets, the widget script, an optional external skin and the body tag.
 * send_skin_css stores two metrics in the server and then emits its rule groups in a fixed order.
 * Formatted rules go through send_line, and image URLs in the rules start with the skin location
 * or the built-in image path.
 */
#include "web/page_head.h"

#include <cstdarg>
#include <cstdio>

#include "web/text_escaping.h"
#include "web/web_server.h"
#include "web/widget_script.h"

namespace web {

namespace {

// Each banner constant is a complete HTML comment with its own newline, so send_comment_banner
// writes them back to back without adding any.
constexpr std::string_view banner_rule = "<!-- -------------------------------------------------------- -->\n";
constexpr std::string_view banner_empty = "<!--                                                          -->\n";
constexpr std::string_view css_banner = "<!--        CSS definitions - override to make new skin       -->\n";
constexpr std::string_view generated_banner = "<!--                    Generated code                        -->\n";

// The widest column group the style sheet defines.
constexpr int max_columns = 8;

// The skin location as it goes into the pages (percent-encoded where needed).
struct ImageBase {
    // sizeof text - 1 keeps the last byte outside what the BoundedText may fill.
    char text[512];
    ImageBase(std::string_view skin_location) {
        BoundedText out(text, sizeof text - 1);
        // An empty location yields the built-in "/image/", so rules can always be written as the
        // base followed by a file name.
        if (skin_location.empty()) {
            out.append(built_in_image_base);
        } else {
            append_url_prefix(out, skin_location);
        }
    }
};

// One formatted line of the style sheet in one send.
void send_line(WebSink& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void send_line(WebSink& out, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full line would have. When that reaches 1024, the buffer
    // holds only the first 1023 characters, and those are what is sent. A negative return sends
    // nothing.
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    std::size_t length = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
    out.text(std::string_view(line, length));
}

void send_text_rules(WebSink& out, const SkinMetrics& m) {
    out.text("    body { font-family: Arial,Helvetica,sans-serif; }\n");
    out.text("    table { border: 0; table-layout: fixed; }\n");
    out.text("    td { padding:0px; text-align:left; }\n");
    out.text("    th { padding:0px; text-align:left; font-size: 15px; }\n");
    out.text("    tr { vertical-align:top; }\n");
    out.text("    td.test { background-color: #E0E0E0 }\n");
    // %3d pads to three characters, so a size of 11 is written as " 11px". "%%" puts a literal
    // percent sign into the rule.
    send_line(out, "    div.enabled { position:relative; width:100%%; height:100%%; color: #FFFFFF; "
                   "text-overflow:ellipsis; white-space:nowrap; font-size: %3dpx; }\n", m.label_text_size);
    send_line(out, "    div.disabled { position:relative; width:100%%; height:100%%; color: #808080; "
                   "text-overflow:ellipsis; white-space:nowrap; font-size: %3dpx; }\n", m.label_text_size);
    out.text("    div.newline { position: relative; clear: left; }\n");
    out.text("    div.br-jumptonewline-emptyspace { position: relative; clear: left; height: 8px; }\n");
    out.text("    div.br-jumptonewline { position: relative; clear: left; }\n");
}

void send_column_rules(WebSink& out, const SkinMetrics& m, const char* image_base) {
    // Eight column-group widths: normal metrics give 10 + 150n, from 160 to 1210 pixels, and small
    // ones 4 + 128n, from 132 to 1028. Each width gets a plain class and an open-container class.
    for (int n = 1; n <= max_columns; ++n) {
        send_line(out, "    div.column-%d-cols { width: %4dpx; float: left; }\n", n, m.column_width(n));
    }
    send_line(out, "    div.column-horizontal-separator { float: left; width: %3dpx; }\n", m.separator_width);
    for (int n = 1; n <= max_columns; ++n) {
        send_line(out, "    div.hr-container-open-%d-cols { position: relative; float:left; width: %4dpx; "
                       "background-image: url(%sweb__bg_container.png); }\n", n, m.column_width(n), image_base);
    }
}

void send_section_rules(WebSink& out, const SkinMetrics& m, const char* image_base) {
    out.text("    div.hr-container-closed { position: relative; float: left; position: absolute; "
             "visibility: hidden; }\n");
    out.text("    div.hr-top { position: relative; clear: left; height: 20px; z-index: 1; }\n");
    send_line(out, "    div.hr-heading { position: absolute; width:100%%; height: 19px; text-align: center; "
                   "font-size: 13px; font-weight: 1000; color: #000000; "
                   "background-image: url(%sweb__bg_containerHeader.png); }\n", image_base);
    send_line(out, "    div.hr-separatorcontainer { position: relative; clear: left; "
                   "background-image: url(%sweb__bg_container.png); }\n", image_base);
    out.text("    div.hr-separatortop { position: relative; clear: left; height: 0px; }\n");
    send_line(out, "    div.hr-separatorheading { position: relative; top: 0px; width: %3dpx; height: 13px; "
                   "text-align: left; font-size: 11px; font-weight: 500; color: #FFFFFF; z-index: 1; }\n",
              m.column_pitch);
    out.text("    div.hr-empty-space-below { position: relative; width: 100%; height: 10px; float: left; }\n");
    send_line(out, "    div.filter-subcontainer { position: absolute; width:100%%; height: 100%%; z-index: 0; "
                   "left: %3dpx; top: 5px; }\n", m.filter_shift);
    send_line(out, "    div.filter-container { position: relative; float: left; "
                   "background-image: url(%sweb__bg_small.png); padding-left: 3px; width: 100%%; }\n", image_base);
    out.text("    div.filter-content { position: relative; float: left; top: 3px; }\n");
}

void send_box_rules(WebSink& out, const SkinMetrics& m) {
    // Box width is column_pitch - box_width_reduction: 150 for normal and 126 for small boxes,
    // with heights of 54 and 38.
    send_line(out, "    div.box { position: relative; left: 5px; top: 0px; width: %3dpx; height: %3dpx; "
                   "float: left; }\n", m.box_width(), m.box_height);
    out.text("    div.box-background { position: absolute; top: 0px; width: 100%; height: 100%; }\n");
    out.text("    img.box-background-image { width: 100%; height: 100%; z-index:-10; }\n");
    send_line(out, "    div.box-text { position: absolute; left: 5%%; top: %3dpx; width: 90%%; overflow:hidden; "
                   "text-align: center; }\n", m.box_text_top);
    out.text("    div.content { position: absolute; top: 0px; width: 100%; height: 100%; }\n");
    out.text("    div.content-checkbox { }\n");
    out.text("    img.content-checkbox-gui { width: 100%; height: 100%; z-index:-1; }\n");
}

void send_slider_rules(WebSink& out, const SkinMetrics& m) {
    send_line(out, "    div.content-slider { position: absolute; left: 0px; top: %3dpx; width: 100%%; "
                   "height: 100%%; }\n", m.slider_top);
    out.text("    div.content-slider-gui { position: absolute; left: 5%; top: 0px; width: 90%; }\n");
    // Back image and bar share the same top and height, so the bar lies over the back. z-index 2
    // to 5 stacks back, bar, value text and the capture image on top.
    send_line(out, "    img.content-slider-gui-back { position: absolute; top: %3dpx; width: 100%%; height: %3dpx; "
                   "z-index:2; }\n", m.slider_image_top, m.slider_image_height);
    send_line(out, "    img.content-slider-gui-bar { position: absolute; top: %3dpx; height: %3dpx; z-index:3; }\n",
              m.slider_image_top, m.slider_image_height);
    send_line(out, "    div.content-slider-value-text { position: absolute; left: 0px; top: %3dpx; width: 93%%; "
                   "z-index:4; overflow:hidden; text-align: %s; }\n", m.value_text_top, m.value_text_align);
    // Only the small metrics set slider_title_text, so only small pages get this rule.
    if (m.slider_title_text) {
        out.text("    div.content-slider-title-text { position: absolute; right: 0px; top:   6px; width: 93%; "
                 "z-index:4; overflow:hidden; text-align: left; }\n");
    }
    send_line(out, "    img.content-slider-capture { position: absolute; top: %3dpx; width: 100%%; height: %3dpx; "
                   "z-index:5; }\n", m.capture_top, m.capture_height);
}

void send_field_rules(WebSink& out, const SkinMetrics& m) {
    send_line(out, "    div.content-enum { position: absolute; left: 0px; top: %3dpx; width: 100%%; "
                   "text-align: center; }\n", m.choice_top);
    out.text(" select.content-enum-gui { width: 90%; }\n");
    // The three entry kinds share one rule template with the same top offset.
    for (const char* kind : {"string", "hex", "dec"}) {
        send_line(out, "    div.content-%s { position: absolute; left: 0px; top: %3dpx; width: 100%%; "
                       "text-align: center; }\n", kind, m.entry_top);
        send_line(out, "  input.content-%s-gui { width: 90%%; }\n", kind);
    }
}

}  // namespace

void send_comment_banner(WebSink& out, std::string_view title_line) {
    // title_line must carry its own comment delimiters and newline, as the banner constants do.
    out.text(banner_rule);
    out.text(banner_empty);
    out.text(title_line);
    out.text(banner_empty);
    out.text(banner_rule);
}

void send_skin_css(WebServer& server, WebSink& out, bool small_buttons) {
    const SkinMetrics& m = box_metrics(small_buttons);
    // Stored before any output because send_page_head sends the widget script after this, and that
    // script reads these two values from the server. A script sent first would see values left
    // from an earlier call.
    server.column_pitch = m.column_pitch;
    server.box_width_reduction = m.box_width_reduction;
    ImageBase image_base(server.skin_location);

    send_comment_banner(out, css_banner);
    out.text("<style type=\"text/css\">\n");
    send_text_rules(out, m);
    send_column_rules(out, m, image_base.text);
    send_section_rules(out, m, image_base.text);
    send_box_rules(out, m);
    send_slider_rules(out, m);
    send_field_rules(out, m);
    out.text("</style>\n");
    out.text("\n\n\n\n");
}

void send_page_head(WebServer& server, WebSink& out, bool small_buttons) {
    // Read once. The ImageBase below is built from the same value, a second time after
    // send_skin_css built its own.
    const std::string_view skin_location = server.skin_location;
    out.text("<HTML>\n");
    out.text("<HEAD>\n");
    out.text("<TITLE>Aurivox settings overview</TITLE>\n");
    send_skin_css(server, out, small_buttons);
    send_widget_script(server, out, small_buttons);
    // The skin's script and sheet come after the built-in ones, so its rules of equal specificity
    // override the built-in style, and its script runs after the widget script.
    if (!skin_location.empty()) {
        ImageBase skin(skin_location);
        out.text("<script type=\"text/javascript\" src=\"");
        out.text(skin.text);
        out.text("skin.js\"></script>\n");
        out.text("<link rel=\"stylesheet\" type=\"text/css\" href=\"");
        out.text(skin.text);
        out.text("skin.css\" />\n");
    }
    out.text("</HEAD>\n");
    // The body handlers call block_slide, mouse_up and slider_place_all, names the page's scripts
    // must provide. Touch moves are cancelled only while block_slide is true, and the context menu
    // is always suppressed.
    out.text("<BODY bgcolor=#000000 ontouchmove=\"if (block_slide) {event.preventDefault(); return false;}\" "
             "onmouseup=\"mouse_up();\" onresize=\"slider_place_all();\" oncontextmenu=\"return false;\">\n");
    // 776 = 7 x 54 x 2 + 20, the figure in the line's own comment; the one-pixel-high image keeps
    // the page at least that wide.
    out.text("<img border=1 src=\"/image/web__s.gif\" width=776 height=1><BR> "
             "<!-- demand minimum width 7x54*2 + 20 -->\n");
    out.text("\n");
    send_comment_banner(out, generated_banner);
}

}  // namespace web
