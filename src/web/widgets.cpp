/*
 * Turns one parameter item into the text that the page's script renders as a box. widget_texts
 * splits the item's description into label and value text. build_widget_call picks a widget call
 * by the item's type code, writes it into the server's format buffer and returns the box style.
 * emit_widget then either wraps the call between BoxIn and BoxOut in a document.write block (page
 * mode), or sends update type, style and the escaped call as a change record's tail. Option texts,
 * text fields, the box head and the record prefix are built one at a time in the server's item
 * buffer, apart from the format buffer that holds the call.
 */
#include "web/widgets.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "params/choice_params.h"
#include "params/layout_items.h"
#include "params/numeric_params.h"
#include "params/param_item.h"
#include "params/text_param.h"
#include "web/text_escaping.h"
#include "web/web_server.h"

namespace web {

namespace {

// Type codes without a class in this table, which the widgets still know.
constexpr int32_t type_reserved_real = 5;
constexpr int32_t type_reserved_display = 30;

// The longest escaped text of a text field or of one choice option.
constexpr std::size_t item_text_limit = 8192;

// Items outside these codes are given " | " as description, so they show a single space as label
// and as value text.
bool has_value_description(int32_t code) {
    return (code >= type_bool_param && code <= type_choice_param) || code == type_text_param ||
           code == type_section_button;
}

bool is_slider(int32_t code) {
    return code == type_float_param || code == type_float_db_param || code == type_reserved_real ||
           code == type_int_param;
}

// Items shown as an empty box on a section's panel.
bool is_empty_panel(int32_t code) {
    // The range test takes in every code from type_mono_meter_display through
    // type_azimuth_display, not just those two.
    return code == type_group_item || (code >= type_mono_meter_display && code <= type_azimuth_display) ||
           code == type_bs412_graph_display || code == type_rds_status_display ||
           code == type_fm_hiss_display || code == type_reserved_display;
}

// Four styles: "on"/"off" for enabled items and "on-disabled"/"off-disabled" otherwise, chosen by
// the value.
const char* bool_style(const BoolParam& item) {
    if (item.enabled) return item.value ? "on" : "off";
    return item.value ? "on-disabled" : "off-disabled";
}

// A slider's position and step as numbers the script can read: finite, the
// position within 0..1, and no step for a slider without a range.
void slider_numbers(ParamItem& item, float& position, float& step) {
    float count = 0.0f;
    position = 0.0f;
    if (auto* integer = dynamic_cast<IntParam*>(&item)) {
        position = integer->slider_position();
        count = integer->step_count();
    } else if (auto* real = dynamic_cast<FloatParam*>(&item)) {
        position = real->slider_position();
        count = real->step_count();
    }
    // Example: a NaN position becomes 0 and 1.3 becomes 1; a step count of 4 gives a step of 0.25,
    // and a count of 0 gives 0. Items that are neither IntParam nor FloatParam keep position 0 and
    // step 0.
    if (!std::isfinite(position)) position = 0.0f;
    position = position < 0.0f ? 0.0f : (position > 1.0f ? 1.0f : position);
    step = count > 0.0f ? 1.0f / count : 0.0f;
    if (!std::isfinite(step)) step = 0.0f;
}

void build_slider_call(BoundedText& call, ParamItem& item, const WidgetTexts& texts, WidgetMode mode,
                       int32_t just_set_id, int& update_type) {
    // The slider being dragged gets only its new value text from a self-invoking function, marked
    // update_value_text, so the script leaves the knob alone instead of rebuilding it.
    if (mode == WidgetMode::update && item.id == just_set_id) {
        call.append("function f() {return '").append_script_html(texts.value).append("';} f();");
        update_type = update_value_text;
        return;
    }
    float position = 0.0f;
    float step = 0.0f;
    slider_numbers(item, position, step);
    call.appendf("WidgetSlider(%d, %f, %f, '", item.id, static_cast<double>(position), static_cast<double>(step));
    call.append_script_html(texts.value).append("', '").append_script_html(texts.label);
    call.appendf("', %d)", item.enabled ? 1 : 0);
}

void build_choice_call(WebServer& server, BoundedText& call, ChoiceParam& item) {
    call.appendf("WidgetEnum(%d, '", item.id);
    // Room for the closing "')" is held back, so the option loop's room checks can never use it
    // up; it is freed just before that text is appended.
    call.reserve_tail(2);
    int32_t option_count = item.options ? item.option_count : 0;
    if (option_count < 0) option_count = 0;
    // With custom_active, one extra option follows the catalogue options at index option_count and
    // shows custom_text.
    const int32_t n = option_count + (item.custom_active ? 1 : 0);
    // The selected index is clamped into 0..n-1. With n = 5, index 7 selects 4; with n = 0 the
    // clamp gives -1 and then 0, though no option is written.
    int32_t selected = item.index > n - 1 ? n - 1 : item.index;
    if (selected < 0) selected = 0;
    for (int32_t p = 0; p < n; ++p) {
        // Each option is built whole in the item buffer (escaped text up to 8192 bytes) before it
        // is checked against the room left in the call.
        BoundedText option(server.item_buffer, item_text_limit);
        option.appendf("<option value=\"%d\"%s>", p, p == selected ? " selected" : "");
        const char* text = "";
        if (p == option_count) {
            text = item.custom_text.c_str();
        } else if (item.options[p].display_label) {
            text = item.options[p].display_label;
        }
        option.append_script_html(text);
        option.append("</option>");
        // A list too long for the buffer ends after its last whole option.
        if (!call.room_for(option.size())) break;
        call.append(option.view());
    }
    call.release_reserve();
    call.append("')");
}

void build_text_call(WebServer& server, BoundedText& call, TextParam& item) {
    BoundedText text(server.item_buffer, item_text_limit);
    text.append_script_html(item.text);
    call.appendf("WidgetString(%d, '", item.id).append(text.view()).append("')");
}

// Builds the widget call into the server's format buffer; returns the box style.
const char* build_widget_call(WebServer& server, BoundedText& call, ParamItem& item, const WidgetTexts& texts,
                              WidgetMode mode, int32_t just_set_id, int& update_type) {
    const int32_t code = item.type_code;
    if (code == type_bool_param) {
        if (auto* yes_no = dynamic_cast<BoolParam*>(&item)) {
            // The button's second argument is 0 when the value is true and 1 when it is false.
            call.appendf("WidgetButton(%d, %d)", item.id, yes_no->value ? 0 : 1);
            return bool_style(*yes_no);
        }
    } else if (is_slider(code)) {
        build_slider_call(call, item, texts, mode, just_set_id, update_type);
        return "panel2";
    } else if (code == type_hex_int_param) {
        if (auto* hex = dynamic_cast<HexIntParam*>(&item)) {
            // %04X pads the value to at least four hex digits; the item's own digit count is
            // passed separately.
            call.appendf("WidgetHex(%d, '%04X', %d)", item.id, static_cast<unsigned>(hex->value), hex->digits);
            return "panel2";
        }
    } else if (code == type_int_text_param) {
        // The third argument is the entry field's length limit: the item's
        // digit count, so that any value in its range can be typed.
        if (auto* decimal = dynamic_cast<IntTextParam*>(&item)) {
            call.appendf("WidgetDec(%d, '%d', %d)", item.id, decimal->value, decimal->digits);
            return "panel2";
        }
    } else if (code == type_choice_param) {
        if (auto* choice = dynamic_cast<ChoiceParam*>(&item)) {
            build_choice_call(server, call, *choice);
            return "panel2";
        }
    } else if (code == type_text_param) {
        if (auto* text = dynamic_cast<TextParam*>(&item)) {
            build_text_call(server, call, *text);
            return "panel2";
        }
    } else if (code == type_section_button) {
        call.appendf("WidgetOpenButton(%d, 0)", item.id);
        return "closed";
    } else if (is_empty_panel(code)) {
        // Display panels get an empty string as their widget, so the box is drawn with nothing
        // inside.
        call.append("''");
        return "panel2";
    }
    // Items without a control: their value text as a script string.
    call.append("'").append_script_html(texts.value).append("'");
    return "empty";
}

void send_page_box(WebServer& server, WebSink& out, ParamItem& item, const WidgetTexts& texts, const char* style,
                   std::string_view call) {
    // The box head goes into the item buffer while the call still sits in the format buffer, so
    // both views stay valid while they are sent.
    BoundedText box(server.item_buffer, sizeof server.item_buffer - 1);
    box.appendf("BoxIn(%d, '%s', '", item.id, style).append_script_html(texts.label);
    box.appendf("', '%s', %s, %d)", item.enabled ? "enabled" : "disabled", "false", item.width);
    out.text("<script type=\"text/javascript\">document.write(");
    out.text(box.view());
    out.text(" + ");
    out.text(call);
    out.text(" + ");
    out.text("BoxOut()");
    out.text(");</script>");
}

// The widget call as a change record's last field: "|" and "%" are sent
// percent-encoded so that the record's own separators stay unambiguous.
void send_record_text(WebSink& out, std::string_view call) {
    char chunk[512];
    std::size_t used = 0;
    for (char c : call) {
        // The chunk is flushed once fewer than three bytes are free, so a three-byte escape is
        // never split. Example: "a|b%" is sent as "a%7Cb%25".
        if (used + 3 > sizeof chunk) {
            out.text(std::string_view(chunk, used));
            used = 0;
        }
        if (c == '|') {
            std::memcpy(chunk + used, "%7C", 3);
            used += 3;
        } else if (c == '%') {
            std::memcpy(chunk + used, "%25", 3);
            used += 3;
        } else {
            chunk[used++] = c;
        }
    }
    if (used > 0) out.text(std::string_view(chunk, used));
}

}  // namespace

WidgetTexts widget_texts(ParamItem& item) {
    WidgetTexts texts;
    const char* description = has_value_description(item.type_code) ? item.description(0) : " | ";
    const char* split = description ? std::strchr(description, '|') : nullptr;
    // A description with no "|", or an empty one, is logged and becomes the whole label (cut to 31
    // characters), with an empty value text.
    if (!split || !description[0]) {
        std::fprintf(stderr, "Missing split in entry \"%s\"\n", description ? description : "");
        std::snprintf(texts.label, sizeof texts.label, "%s", description ? description : "");
        return texts;
    }
    std::size_t label_length = static_cast<std::size_t>(split - description);
    // The label is cut at label_max characters; the array is zero-initialised, so the copy stays
    // terminated. The value text is cut to 32 characters by snprintf.
    if (label_length > WidgetTexts::label_max) label_length = WidgetTexts::label_max;
    std::memcpy(texts.label, description, label_length);
    std::snprintf(texts.value, sizeof texts.value, "%s", split + 1);
    return texts;
}

void emit_widget(WebServer& server, WebSink& out, ParamItem& item, WidgetMode mode, int32_t just_set_id) {
    const WidgetTexts texts = widget_texts(item);
    BoundedText call(server.format_buffer, sizeof server.format_buffer - 1);
    // Stays update_rebuild unless the slider path reports update_value_text.
    int update_type = update_rebuild;
    const char* style = build_widget_call(server, call, item, texts, mode, just_set_id, update_type);

    if (mode == WidgetMode::page) {
        send_page_box(server, out, item, texts, style, call.view());
        return;
    }
    BoundedText prefix(server.item_buffer, sizeof server.item_buffer - 1);
    // The record prefix is update type and style, for example "1|panel2|", followed by the escaped
    // call.
    prefix.appendf("%d|%s|", update_type, style);
    out.text(prefix.view());
    send_record_text(out, call.view());
}

}  // namespace web
