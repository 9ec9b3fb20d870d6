#include "web/setting_requests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "params/choice_params.h"
#include "params/numeric_params.h"
#include "params/param_item.h"
#include "params/parameter_registry.h"
#include "params/text_param.h"

namespace web {

namespace {

// The value text of an entry: decimal or hexadecimal digits.
enum class DigitBase { decimal = 10, hexadecimal = 16 };

int digit_value(char c, DigitBase base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == DigitBase::hexadecimal) {
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    }
    return -1;
}

// Digit scan of an entry: non-digits are skipped until the first digit; the
// first non-digit after one ends the number. The number saturates instead of
// overflowing (the item then brings it within its limits). False without a digit.
bool scan_digits(const char* text, DigitBase base, int64_t& number) {
    constexpr int64_t ceiling = INT64_C(1) << 40;
    const char* p = text;
    while (*p && digit_value(*p, base) < 0) ++p;
    if (!*p) return false;
    number = 0;
    for (; *p; ++p) {
        const int d = digit_value(*p, base);
        if (d < 0) break;
        number = std::min(number * static_cast<int>(base) + d, ceiling);
    }
    return true;
}

// A slider position from the request: non-finite texts set nothing, the rest
// is brought within 0 to 1 (positions outside would map beyond the item's limits).
bool slider_position(const char* text, float& position) {
    const double x = leading_number(text);
    if (!std::isfinite(x)) return false;
    position = static_cast<float>(std::clamp(x, 0.0, 1.0));
    return true;
}

void raise_all_value_flags(ParamItem& item) { std::memset(item.value_changed, 1, sizeof item.value_changed); }

// Applies the value text by the item's class. False for a class that takes no value.
bool apply_value(WebServer& server, ParamItem& item, const char* value) {
    switch (item.type_code) {
    case type_bool_param:
        if (auto* b = dynamic_cast<BoolParam*>(&item)) {
            b->set_value(leading_integer(value) != 0 ? 1 : 0);
            return true;
        }
        return false;
    case type_float_param:
    case type_float_db_param:
    case 5:  // a real class code no item uses
        if (auto* f = dynamic_cast<FloatParam*>(&item)) {
            float x;
            if (slider_position(value, x)) f->set_from_slider_position(x);
            return true;
        }
        return false;
    case type_int_param:
        if (auto* n = dynamic_cast<IntParam*>(&item)) {
            float x;
            if (slider_position(value, x)) n->set_from_slider_position(x);
            return true;
        }
        return false;
    case type_hex_int_param:
    case type_int_text_param:
        if (auto* n = dynamic_cast<IntParam*>(&item)) {
            const DigitBase base = item.type_code == type_hex_int_param ? DigitBase::hexadecimal : DigitBase::decimal;
            int64_t number;
            if (scan_digits(value, base, number)) n->set_value(n->clamp_to_limits(number));
            return true;
        }
        return false;
    case type_choice_param:
        if (auto* c = dynamic_cast<ChoiceParam*>(&item)) {
            // The option's position in the list the page sent; the custom
            // value, when active, follows the table's options.
            const int64_t position = leading_integer(value);
            const int64_t positions = static_cast<int64_t>(c->option_count) + (c->custom_active ? 1 : 0);
            if (position >= 0 && position < positions && position != c->index) {
                c->index = static_cast<int32_t>(position);
                raise_all_value_flags(*c);
            }
            return true;
        }
        return false;
    case type_text_param:
        if (auto* t = dynamic_cast<TextParam*>(&item)) {
            percent_decode(value, server.format_buffer, sizeof server.format_buffer);
            t->set_text(server.format_buffer);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The passes that follow the pairs: enabled states settle, band frequencies
// keep their order, and every value reaches the engine.
void run_follow_up_passes(WebServer& server) {
    if (!server.registry || !server.engine) return;
    ParameterRegistry& r = *server.registry;
    Engine& e = *server.engine;
    for (int k = 0; k < 3; ++k) r.table_pass(e, update_enabled);
    r.table_pass(e, keep_frequency_order);
    r.table_pass(e, items_to_engine);
    if (r.agc_start_gain_pending) {
        r.agc_start_gain_pending = 0;
        e.update_agc_start_gain();
    }
    e.settings_changed = 1;
}

void keep_frequency_order_now(WebServer& server) {
    if (server.registry && server.engine) server.registry->table_pass(*server.engine, keep_frequency_order);
}

// Applies one pair (changed in place) to its item; the id applied, or -1
// after writing one of the two messages. `applied` receives the item.
int32_t apply_pair(WebServer& server, WebSink& out, char* pair, ParamItem*& applied) {
    applied = nullptr;
    char* equals = std::strchr(pair, '=');
    if (!equals) {
        out.text(web_format_message);
        return -1;
    }
    *equals = '\0';
    const char* value = equals + 1;
    const int64_t wide_id = leading_integer(pair);
    ParamItem* item = nullptr;
    if (server.registry && wide_id >= INT32_MIN && wide_id <= INT32_MAX) {
        item = server.registry->item_by_id(static_cast<int32_t>(wide_id));
    }
    if (!item) {
        out.text(web_not_found_message);
        return -1;
    }
    const int32_t id = static_cast<int32_t>(wide_id);
    if (!apply_value(server, *item, value) && server.messages) {
        std::fprintf(server.messages, "Don't know what to do with this type - id=%d\n", id);
    }
    applied = item;
    return id;
}

}  // namespace

void percent_decode(const char* value, char* decoded, std::size_t capacity) {
    if (capacity == 0) return;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return 0;
    };
    std::size_t n = 0;
    const char* p = value;
    while (*p && n + 1 < capacity) {
        if (*p != '%') {
            decoded[n++] = *p++;
        } else if (p[1] == '\0') {
            decoded[n++] = '%';
            ++p;
        } else if (p[2] == '\0') {
            decoded[n++] = '?';
            break;
        } else {
            decoded[n++] = static_cast<char>(16 * hex(p[1]) + hex(p[2]));
            p += 3;
        }
    }
    decoded[n] = '\0';
}

int32_t set_from_request(WebServer& server, WebSink& out, char* pair) {
    ParamItem* applied = nullptr;
    const int32_t id = apply_pair(server, out, pair, applied);
    if (applied) run_follow_up_passes(server);
    return id;
}

void send_change_list(WebServer& server, WebSink& out, int32_t just_set_id) {
    if (!server.registry) return;
    bool first = true;
    for (int32_t id = 0; id < web_id_count; ++id) {
        if (!server.on_page[id]) continue;
        ParamItem* item = server.registry->item_by_id(id);
        if (!item) continue;
        const bool changed = item->take_changed(web_observer);
        const bool alert = item->take_alert(web_observer);
        // An enabled-state change waits for a later request when the value
        // changed too: the rebuilt widget already carries the state.
        if (!changed && !alert && !item->take_enabled_changed(web_observer)) continue;
        if (!first) out.text("|");
        first = false;
        const int n = std::snprintf(server.format_buffer, sizeof server.format_buffer, "%d|%d|", id,
                                    item->enabled ? 1 : 0);
        out.write(server.format_buffer, static_cast<std::size_t>(n));
        if (changed || alert) {
            // A slider the system moved is rebuilt, not only relabelled.
            emit_widget(server, out, *item, WidgetMode::update, alert ? -1 : just_set_id);
        } else {
            out.text("0||");
        }
    }
}

int count_pairs(const char* query) {
    int pairs = 1;
    for (const char* p = query; *p; ++p) pairs += *p == '&';
    return pairs;
}

void handle_query(WebServer& server, WebSink& out, char* query, EngineHold* hold) {
    // Passes after every pair would leave the same settings as one round
    // after the last, but for the frequency-order pass: it moves the
    // frequencies changed since its last run against their neighbours as
    // they stand, so it runs where the pair-by-pair round would have moved
    // something. After the first pair applied it settles what was pending
    // before the request (against what that pair changed); after that only
    // a frequency kept in order can give it work.
    int32_t just_set_id = -1;
    bool applied_any = false;
    char* start = query;
    for (char* p = query;; ++p) {
        const char c = *p;
        if (c != '&' && c != '\0') continue;
        *p = '\0';
        ParamItem* applied = nullptr;
        just_set_id = apply_pair(server, out, start, applied);
        if (applied && (!applied_any || applied->keeps_order)) keep_frequency_order_now(server);
        applied_any = applied_any || applied;
        if (hold) hold->give_way();
        if (c == '\0') break;
        start = p + 1;
    }
    if (applied_any) run_follow_up_passes(server);
    send_change_list(server, out, just_set_id);
}

}  // namespace web
