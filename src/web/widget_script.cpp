/*
 * Writes the two script blocks a settings page carries, each after its banner. The first defines
 * the functions that build widget markup: boxes, buttons, sliders, and text, hex, decimal and
 * choice fields. It is fixed text except for three parts: the image base URL (the built-in base or
 * the server's skin location), the box width worked out from the skin metrics, and, with small
 * buttons, a spacer after each box and a title under each slider. The second holds the page's
 * state and handlers. Clicks and slider moves queue id=value pairs, and a 30 ms timer posts them
 * one request at a time. Each reply, five |-separated fields per changed item, is applied through
 * updateAll and update.
 */
#include "web/widget_script.h"

#include <cstdio>

#include "web/page_head.h"
#include "web/text_escaping.h"
#include "web/web_server.h"

namespace web {

namespace {

// Passed to send_comment_banner ahead of each of the two script blocks.
constexpr std::string_view generation_banner =
    "<!--    Widget generation code - override to make new skin    -->\n";
constexpr std::string_view behaviour_banner =
    "<!--      Remaining JavaScript code. Controls behavior.       -->\n";

// Every slider and section image is named from img_base_url, so a skin location replaces them all
// at once.
constexpr std::string_view image_names = R"js(var img_sliderbar = img_base_url + "web__sliderbar.png";
var img_sliderback = img_base_url + "web__sliderback.png";
var img_sliderbar_disabled = img_base_url + "web__sliderbar-disabled.png";
var img_sliderback_disabled = img_base_url + "web__sliderback-disabled.png";
var img_closed = img_base_url + "web__widget_closed.png";
var img_opened = img_base_url + "web__widget_opened.png";

)js";

// BoxIn up to its one formatted line (the box width), then the rest of it.
constexpr std::string_view box_in_start = R"js(function BoxIn(id, style, text, enabled, half_height, width_prc) {
    var w = 0;
    if (width_prc)
)js";

// The rest of BoxIn: w stays 0 when width_prc is 0. The returned text leaves three divisions open
// (the box, external_<id> and content_<id>) for the widget's content, and BoxOut closes them. The
// bg_<id> image and the external_<id> class are what update later changes.
constexpr std::string_view box_in_end =
    R"js(    var s = '<div class="box' + (half_height ? '-half' : '') + '" width="' + w + '" style="width:' + w +
            '">';
    s += '<div id="external_' + id + '" class="' + enabled + '">';
    s += '<div class="box-background"><img id="bg_' + id + '" src="' + img_base_url + 'web__widget_' + style +
         '.png" class="box-background-image"></div>';
    s += '<div class="box-text"' + (half_height ? ' style="visibility: hidden;"' : '') + '>' + text + '</div>';
    s += '<div class="content" id="content_' + id + '"' + (half_height ? ' style="top:-20px;"' : '') + '>';
    return s;
}

)js";

// Closes exactly the three divisions BoxIn leaves open.
constexpr std::string_view box_out_normal = R"js(function BoxOut() {
    return '</div></div></div>';
}

)js";

// Small-button form: after closing the box it adds a 2-pixel spacer floated beside it.
constexpr std::string_view box_out_small = R"js(function BoxOut() {
    return '</div></div></div>' +
           '<div style="position: relative; left: 0px; top:  0px; float: left; width: 2px;">&nbsp;</div>';
}

)js";

// Both buttons are the empty image laid over the box. WidgetButton queues id=value through clck.
// WidgetOpenButton only toggles a section in the page and sends nothing.
constexpr std::string_view buttons = R"js(function WidgetButton(id, value) {
    return '<img src="' + img_empty + '" class="content-checkbox-gui" onclick="clck(' + id + ', ' + value +
           ');">';
}

function WidgetOpenButton(id) {
    return '<img id="img_hropen_' + id + '" src="' + img_empty + '" class="content-checkbox-gui" ' +
           'onclick="clck_openclose(' + id + ');">';
}

)js";

// WidgetSlider up to its value text; the small form adds the title text.
constexpr std::string_view slider_start = R"js(function WidgetSlider(id, value, stepsize, txt, title, enabled) {
    v[id] = value;
    v_step[id] = stepsize;
    var s = '<div class="content-slider"><div class="content-slider-gui">';
    s += '<img id="sliderbar_' + id + '" src="' + (enabled ? img_sliderbar : img_sliderbar_disabled) +
         '" style="width:' + (value * 100) + '%;" class="content-slider-gui-bar">';
    s += '<img id="sliderback_' + id + '" src="' + (enabled ? img_sliderback : img_sliderback_disabled) +
         '" class="content-slider-gui-back">';
    s += '</div>';
    s += '<img id="slider_' + id + '" src="' + img_empty + '" class="content-slider-capture"' +
         ' onmousedown="mouse_down(event, ' + id + '); return false;"' +
         ' onmousemove="slider_drag(event, ' + id + '); return false;"' +
         ' ontouchstart="block_slide = true;" ontouchend="block_slide = false;"' +
         ' ontouchmove="touch_move(event, ' + id + '); return false;"' +
         ' onclick="slider_click(event, ' + id + ');">';
    s += '</div>';
    s += '<div id="text_' + id + '" class="content-slider-value-text">' + txt + '</div>';
)js";

// Small buttons only: the title line uses the same id text_<id> as the value text. getElementById
// returns the first match, so a type-2 change in update still rewrites the value text.
constexpr std::string_view slider_title =
    R"js(    s += '<div id="text_' + id + '" class="content-slider-title-text">' + title + '</div>';
)js";

// Closes WidgetSlider after its optional title line.
constexpr std::string_view slider_end = R"js(    return s;
}

)js";

// Text, hex and decimal fields and choice lists all carry the id slider_<id>, which clck_slider
// reads when the value changes. The digits argument caps how many characters can be typed.
constexpr std::string_view fields = R"js(function WidgetString(id, value) {
    return '<div class="content-string"><input type="text" class="content-string-gui" id="slider_' + id +
           '" value="' + value + '" onchange="clck_slider(' + id + ');"></div>';
}

function WidgetHex(id, value, digits) {
    return '<div class="content-hex"><input type="text" class="content-hex-gui" id="slider_' + id +
           '" value="' + value + '" maxlength="' + digits + '" onchange="clck_slider(' + id + ');"></div>';
}

function WidgetDec(id, value, digits) {
    return '<div class="content-dec"><input type="text" class="content-dec-gui" id="slider_' + id +
           '" value="' + value + '" maxlength="' + digits + '" onchange="clck_slider(' + id + ');"></div>';
}

function WidgetEnum(id, options) {
    return '<div class="content-enum"><select class="content-enum-gui" id="slider_' + id +
           '" onchange="clck_slider(' + id + ');">' + options + '</select></div>';
}
)js";

// The behaviour block: state, then every handler in a fixed order.
constexpr std::string_view behaviour_state = R"js(var down_left = 0;
var down_right = 0;
var down_left_id = 0;
var down_right_id = 0;
var down_right_motion = 0;
var down_right_tickdelay = 0;
var down_right_tickcount = 0;
var block_slide = 0;
var v = new Array();
var v_step = new Array();
var url_cat = "";
// The server takes at most 256 pairs a request.
var url_cat_pairs = 0;
var url_request_waiting = false;
// Full batches that could not be posted while a request was waiting; the
// next ticks post them, oldest first, before url_cat.
var url_backlog = new Array();

)js";

// Applies one change record. With update_type 0 only the enabled look changes; 1 replaces
// content_<id> and 2 replaces text_<id>, each with the result of evaluating the unescaped txt. The
// | and % that emit_widget sends as %7C and %25 are restored here, so a | in the call cannot split
// the record. An on or off background keeps its kind and gains or loses -disabled:
// web__widget_on.png with enabled 0 becomes web__widget_on-disabled.png. A nonempty style then
// replaces the background outright.
constexpr std::string_view behaviour_update = R"js(function update(id, enabled, update_type, style, txt) {
    if (update_type != 0) {
        var target = document.getElementById((update_type == 2 ? "text_" : "content_") + id);
        if (target)
            target.innerHTML = eval(unescape(txt));
    }
    var external = document.getElementById("external_" + id);
    if (external) {
        external.className = (enabled == 1) ? "enabled" : "disabled";
        var bar = document.getElementById("sliderbar_" + id);
        if (bar)
            bar.src = (enabled != 0) ? img_sliderbar : img_sliderbar_disabled;
        var back = document.getElementById("sliderback_" + id);
        if (back)
            back.src = (enabled != 0) ? img_sliderback : img_sliderback_disabled;
        var bg = document.getElementById("bg_" + id);
        if (bg) {
            var suffix = (enabled == 0) ? "-disabled" : "";
            var kinds = ["web__widget_on", "web__widget_off"];
            for (var k = 0; k < kinds.length; k++) {
                var base = img_base_url + kinds[k];
                if (bg.src.indexOf(base + ".png") >= 0 || bg.src.indexOf(base + "-disabled.png") >= 0) {
                    bg.src = base + suffix + ".png";
                    break;
                }
            }
        }
    }
    if (style != "") {
        var background = document.getElementById("bg_" + id);
        if (background)
            background.src = img_base_url + "web__widget_" + style + ".png";
    }
}

)js";

// clck joins pairs with & while the batch stays under 4096 characters and 256 pairs, the server's
// web_max_pairs. Otherwise it tries to post the batch at once through tick, parks it in
// url_backlog if a request is still waiting, and starts a new batch. So the 257th pair opens a
// second batch. updateAll applies nothing for an empty reply or for a field count that is not a
// multiple of five. loadXMLDoc clears url_request_waiting in finally, so a throwing update or a
// non-200 reply never stalls the queue.
constexpr std::string_view behaviour_clicks = R"js(function clck_openclose(id) {
    var opened = document.getElementById("hr-open-" + id);
    var closed = document.getElementById("hr-closed-" + id);
    var button = document.getElementById("img_hropen_" + id);
    if (!opened || !closed)
        return;
    // A section is open until this function hides it: the style sheet shows
    // the open division without a visibility of its own.
    if (opened.style.visibility != "hidden") {
        opened.style.visibility = "hidden";
        opened.style.position = "absolute";
        closed.style.visibility = "visible";
        closed.style.position = "relative";
        if (button)
            button.src = img_closed;
    } else {
        opened.style.visibility = "visible";
        opened.style.position = "relative";
        closed.style.visibility = "hidden";
        closed.style.position = "absolute";
        if (button)
            button.src = img_opened;
    }
}

function clck(id, val) {
    var pair = id + "=" + val;
    if (url_cat != "" && pair.length + url_cat.length + 1 < 4096 && url_cat_pairs < 256) {
        url_cat += "&" + pair;
        url_cat_pairs++;
        return;
    }
    if (url_cat != "") {
        tick();
        if (url_cat != "")
            url_backlog.push(url_cat);
    }
    url_cat = pair;
    url_cat_pairs = 1;
}

function clck_slider(id) {
    var field = document.getElementById("slider_" + id);
    if (field)
        clck(id, escape(field.value));
}

function clck_slider2(id) {
    clck(id, escape(v[id]));
}

function updateAll(txt) {
    if (txt == "")
        return;
    var parts = txt.split("|");
    if (parts.length % 5 != 0) {
        alert("Bad number of strings received - aborting - " + txt);
        return;
    }
    for (var i = 0; i < parts.length; i += 5)
        update(parts[i], parts[i + 1], parts[i + 2], parts[i + 3], parts[i + 4]);
}

function loadXMLDoc(url) {
    url_request_waiting = true;
    var request = new XMLHttpRequest();
    request.onreadystatechange = function() {
        if (request.readyState != 4)
            return;
        try {
            if (request.status == 200)
                updateAll(request.responseText);
        } finally {
            url_request_waiting = false;
        }
    };
    request.open("POST", "/" + url, true);
    // The server takes changes only with this header, which pages of other
    // sites cannot send.
    request.setRequestHeader("X-Aurivox-Change", "1");
    request.send(null);
}

)js";

// v[id] holds each slider's position as a fraction from 0 to 1, and v_step[id] holds its step.
// slider_fraction spreads the middle 90% of the capture width over the whole bar: with width 200,
// x=110 gives (110-100)/.9+100 ≈ 111.1, a fraction of about 0.556, and any x up to 10 gives 0.
// slider_place redraws the bar and queues id=v[id]. A right press steps once toward the side
// pressed (below 0.4 down, above 0.6 up, between keeps the last direction). tick2 repeats the step
// after 25 ticks, about 0.75 s, then every tick.
constexpr std::string_view behaviour_sliders = R"js(function slider_place(id) {
    var bar = document.getElementById("sliderbar_" + id);
    if (bar)
        bar.style.width = (v[id] * 100) + "%";
    clck_slider2(id);
}

// After a resize: every bar is drawn again at its position; nothing is queued.
function slider_place_all() {
    for (var id in v) {
        var bar = document.getElementById("sliderbar_" + id);
        if (bar)
            bar.style.width = (v[id] * 100) + "%";
    }
}

function safebutton(e) {
    if (e.which)
        return (e.which == 1) ? 0 : ((e.which == 3) ? 2 : -1);
    if (e.button)
        return (e.button == 1) ? 0 : e.button;
    return 0;
}

function slider_click(evt, id) {
    var e = window.event ? window.event : evt;
    var button = safebutton(e);
    var kept, result;
    if (button == 0) {
        kept = down_left;
        down_left = true;
        result = slider_drag(evt, id);
        down_left = kept;
        return result;
    }
    if (button == 2) {
        kept = down_right;
        down_right = true;
        result = slider_move_tick(evt, id);
        down_right = kept;
        return result;
    }
    return false;
}

// The capture image's width, or 0 when it is not laid out.
function slider_width(id) {
    var capture = document.getElementById("slider_" + id);
    return (capture && capture.offsetWidth > 0) ? capture.offsetWidth : 0;
}

// The bar takes the middle 90 percent of the capture image.
function slider_fraction(x, max_x) {
    x = (x - max_x / 2) / .9 + max_x / 2;
    if (x < 0)
        x = 0;
    if (x > max_x)
        x = max_x;
    return x / max_x;
}

function pointer_x(e) {
    var x = e.offsetX;
    if (!x)
        x = e.layerX;
    return x ? x : 0;
}

function slider_drag_internal(x, id) {
    var max_x = slider_width(id);
    if (max_x == 0)
        return;
    v[id] = slider_fraction(x, max_x);
    slider_place(id);
}

function slider_drag(evt, id) {
    var e = window.event ? window.event : evt;
    if (down_left && id == down_left_id)
        slider_drag_internal(pointer_x(e), id);
    return false;
}

function slider_move_tick_internal() {
    var id = down_right_id;
    if (v[id] === undefined)
        return;
    var x = v[id] + down_right_motion * v_step[id];
    if (x < 0)
        x = 0;
    if (x > 1)
        x = 1;
    v[id] = x;
    slider_place(id);
}

function slider_move_tick(evt, id) {
    var e = window.event ? window.event : evt;
    if (!down_right || id != down_right_id)
        return false;
    var max_x = slider_width(id);
    if (max_x == 0)
        return false;
    var x = slider_fraction(pointer_x(e), max_x);
    if (x < .4)
        down_right_motion = -1;
    if (x > .6)
        down_right_motion = 1;
    down_right_id = id;
    down_right_tickdelay = 24;
    down_right_tickcount = 0;
    slider_move_tick_internal();
    return false;
}

function mouse_down(evt, id) {
    var e = window.event ? window.event : evt;
    var button = safebutton(e);
    if (button == 0) {
        down_left = 1;
        down_left_id = id;
    } else if (button == 2) {
        down_right = 1;
        down_right_id = id;
        slider_move_tick(evt, id);
    }
    return false;
}

function mouse_up() {
    down_left = 0;
    down_right = 0;
}

function touch_move(evt, id) {
    var e = window.event ? window.event : evt;
    if (e.preventDefault)
        e.preventDefault();
    var capture = document.getElementById("slider_" + id);
    if (!capture || !e.targetTouches || e.targetTouches.length < 1)
        return false;
    var left = 0;
    for (var p = capture; p; p = p.offsetParent)
        left += p.offsetLeft;
    slider_drag_internal(e.targetTouches[0].pageX - left, id);
    return false;
}

function tick2() {
    if (!down_right)
        return;
    down_right_tickcount++;
    if (down_right_tickcount > down_right_tickdelay) {
        down_right_tickcount = 0;
        down_right_tickdelay = 0;
        slider_move_tick_internal();
    }
}

function tick() {
    if (url_request_waiting)
        return;
    if (url_backlog.length > 0) {
        loadXMLDoc(url_backlog.shift());
        return;
    }
    if (url_cat != "") {
        var url = url_cat;
        url_cat = "";
        loadXMLDoc(url);
    }
}

)js";

}  // namespace

void send_widget_script(WebServer& server, WebSink& out, bool small_buttons) {
    // A view of the server's string, read without copying while the script is written.
    const std::string_view skin_location = server.skin_location;
    send_comment_banner(out, generation_banner);
    out.text("<script type=\"text/javascript\">\n");
    // The empty image always comes from the server's own path, whatever the skin location.
    out.text("var img_empty = \"/image/web__s.gif\";\n");
    {
        // The img_base_url declaration is assembled in a fixed 600-byte buffer through BoundedText
        // and sent as its view; the closing quote follows separately.
        char line[600];
        BoundedText base(line, sizeof line - 1);
        base.append("var img_base_url = \"");
        if (skin_location.empty()) {
            base.append(built_in_image_base);
        } else {
            append_url_prefix(base, skin_location);
        }
        out.text(base.view());
        out.text("\";\n");
    }
    out.text(image_names);

    out.text(box_in_start);
    // The width line: column_pitch less box_width_reduction, scaled by width_prc percent. With the
    // defaults 150 and 0, a width_prc of 50 gives w = 75. The line is written only when snprintf
    // reports a positive length, and 64 bytes hold it for any int.
    char width_line[64];
    int n = std::snprintf(width_line, sizeof width_line, "      w = %d * width_prc / 100;\n",
                          server.column_pitch - server.box_width_reduction);
    if (n > 0) out.text(std::string_view(width_line, static_cast<std::size_t>(n)));
    out.text(box_in_end);
    // small_buttons chooses both the BoxOut form here and whether the slider title is added below.
    out.text(small_buttons ? box_out_small : box_out_normal);
    out.text(buttons);
    out.text(slider_start);
    if (small_buttons) out.text(slider_title);
    out.text(slider_end);
    out.text(fields);
    out.text("</script>\n");
    out.text("\n\n\n\n");

    send_comment_banner(out, behaviour_banner);
    out.text("<script type=\"text/javascript\">\n");
    // The parts go out as one script in this order, with the timers started only after every
    // function they call is defined.
    out.text(behaviour_state);
    out.text(behaviour_update);
    out.text(behaviour_clicks);
    out.text(behaviour_sliders);
    // Both timers run every 30 ms. tick posts at most one queued batch per run; tick2 repeats a
    // held right-button slide.
    out.text("setInterval(\"tick()\",30);\n");
    out.text("setInterval(\"tick2()\",30);\n");
    out.text("</script>\n");
    out.text("\n");
}

}  // namespace web
