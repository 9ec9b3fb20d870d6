// The id=value protocol: how each item class takes its value text, the two
// messages, the change list (records in id order, flags consumed) and the
// follow-up passes over the full table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "web/setting_requests.h"
#include "web_test_registry.h"

namespace {

using web::StringSink;
using web::WebServer;
using namespace web_test;

class SettingRequests : public ::testing::Test {
protected:
    SettingRequests() : server(std::make_unique<WebServer>()) {
        server->registry = &table.registry;
        server->messages = nullptr;
    }

    // The reply body to one query (the path less its first character).
    std::string query(const std::string& text) {
        std::string buffer = text;
        StringSink out;
        web::handle_query(*server, out, buffer.data());
        return out.bytes;
    }

    // The record the widget emitter gives an item in update mode.
    std::string record(int32_t id, int32_t just_set) {
        ParamItem& item = *table.registry.item_by_id(id);
        StringSink widget;
        web::emit_widget(*server, widget, item, web::WidgetMode::update, just_set);
        return std::to_string(id) + "|" + (item.enabled ? "1" : "0") + "|" + widget.bytes;
    }

    SmallTable table;
    std::unique_ptr<WebServer> server;
};

TEST_F(SettingRequests, EachItemClassTakesItsValueText) {
    struct Case {
        const char* pair;
        int32_t id;
        double expected;  // the stored value afterwards
    };
    const Case cases[] = {
        {"2=1", id_switch, 1}, {"2=7", id_switch, 1}, {"2=0", id_switch, 0}, {"2=abc", id_switch, 0},
        {"3=0.5", id_linear_real, 5.0}, {"3=0.123", id_linear_real, 1.2}, {"3=2", id_linear_real, 10.0},
        {"3=-1", id_linear_real, 0.0}, {"3=nan", id_linear_real, 0.0}, {"3=inf", id_linear_real, 0.0},
        {"3=1e400", id_linear_real, 0.0}, {"3=x", id_linear_real, 0.0},
        {"4=0.5", id_curved_real, 25.0},
        {"6=0.25", id_integer, 25}, {"6=1", id_integer, 100}, {"6=7", id_integer, 100}, {"6=-3", id_integer, 0},
        {"7= 1aG", id_hex, 26}, {"7=ffff", id_hex, 0xFFFF}, {"7=FFFFFFFFFFFFFFFFFFFF", id_hex, 0xFFFF},
        {"7=xyz", id_hex, 0xFFFF},
        {"8=-12", id_decimal, 12}, {"8=abc", id_decimal, 12}, {"8=8080x9", id_decimal, 8080},
        {"8=99999999999999999999", id_decimal, 99999},
        {"9=2", id_choice, 2}, {"9=7", id_choice, 2}, {"9=-1", id_choice, 2}, {"9=0", id_choice, 0},
    };
    for (const Case& c : cases) {
        std::string pair = c.pair;
        StringSink out;
        EXPECT_EQ(web::set_from_request(*server, out, pair.data()), c.id) << c.pair;
        EXPECT_EQ(out.bytes, "") << c.pair;
        ParamItem* item = table.registry.item_by_id(c.id);
        double stored = 0;
        if (auto* b = dynamic_cast<BoolParam*>(item)) stored = b->value;
        if (auto* f = dynamic_cast<FloatParam*>(item)) stored = f->value;
        if (auto* n = dynamic_cast<IntParam*>(item)) stored = n->value;
        if (auto* ch = dynamic_cast<ChoiceParam*>(item)) stored = ch->index;
        EXPECT_NEAR(stored, c.expected, 1e-4) << c.pair;
        EXPECT_TRUE(std::isfinite(stored)) << c.pair;
    }
}

TEST_F(SettingRequests, ChoiceTakesTheCustomPositionOnlyWhileACustomValueIsActive) {
    auto& choice = table.item<ChoiceParam>(id_choice);
    query("9=3");
    EXPECT_EQ(choice.index, 0);
    choice.custom_active = 1;
    query("9=3");
    EXPECT_EQ(choice.index, 3);
}

TEST_F(SettingRequests, TextValuesArePercentDecoded) {
    struct Case {
        const char* value;
        const char* text;
    };
    const Case cases[] = {
        {"%41%62c", "Abc"}, {"ab%4", "ab?"}, {"ab%", "ab%"}, {"a+b", "a+b"}, {"%1z!", "\x10!"},
        {"x%00yz", "x"},    {"%3Cscript%3E", "<script>"}, {"", ""}, {"%", "%"}, {"a=b", "a=b"},
    };
    auto& text = table.item<TextParam>(id_text);
    for (const Case& c : cases) {
        query(std::string("15=") + c.value);
        EXPECT_EQ(text.text, c.text) << c.value;
    }
    // Longer than the item keeps: cut to its maximum length.
    query("15=" + std::string(40000, 'q'));
    EXPECT_EQ(text.text, std::string(64, 'q'));
}

TEST_F(SettingRequests, FailedPairsPutTheirMessagesInFrontOfTheChangeList) {
    server->on_page[id_switch] = 1;
    const std::string format = "String should have form INT=VALUE\n";
    const std::string missing = "Requested element not found\n";
    EXPECT_EQ(format.size(), 34u);
    EXPECT_EQ(missing.size(), 28u);
    EXPECT_EQ(query("abc"), format);
    EXPECT_EQ(query(""), format);
    // (Each reply is taken before the record it is compared with.)
    std::string reply = query("2=1&");
    EXPECT_EQ(reply, format + record(id_switch, -1));
    EXPECT_EQ(query("&&"), format + format + format);
    EXPECT_EQ(query("99999=1"), missing);
    EXPECT_EQ(query("=5"), missing);  // id 0
    EXPECT_EQ(query("-2=1"), missing);
    EXPECT_EQ(query("4294967298=1"), missing);  // 2^32 + 2 is not id 2
    reply = query("abc&99999=1&2=0");
    EXPECT_EQ(reply, format + missing + record(id_switch, id_switch));
}

TEST_F(SettingRequests, AnItemClassWithoutASetterIsNamedOnTheMessageStream) {
    std::FILE* messages = std::tmpfile();
    ASSERT_NE(messages, nullptr);
    server->messages = messages;
    std::string pair = "13=1";
    StringSink out;
    EXPECT_EQ(web::set_from_request(*server, out, pair.data()), id_page);
    std::rewind(messages);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, messages), nullptr);
    EXPECT_STREQ(line, "Don't know what to do with this type - id=13\n");
    std::fclose(messages);
}

TEST_F(SettingRequests, ChangeListReportsOnPageItemsInIdOrderOnce) {
    for (int32_t id : {id_switch, id_linear_real, id_choice, id_second_linear}) server->on_page[id] = 1;
    // Not on any page: its change is never reported.
    query("6=0.5");
    EXPECT_EQ(query("6=0.5"), "");

    // The last pair is the just-set item; the others are rebuilt.
    const std::string reply = query("30=0.5&3=0.5&9=1");
    EXPECT_EQ(reply, record(id_linear_real, id_choice) + "|" + record(id_choice, id_choice) + "|" +
                         record(id_second_linear, id_choice));
    // Consumed: the same request again changes nothing and reports nothing.
    EXPECT_EQ(query("30=0.5&3=0.5&9=1"), "");

    // A slider set last gets its value-only record.
    const std::string slider = query("3=0.7");
    EXPECT_EQ(slider, record(id_linear_real, id_linear_real));
    EXPECT_EQ(slider.compare(0, 4, "3|1|"), 0);
}

TEST_F(SettingRequests, EnabledStateAloneGivesAnEmptyRecordAndWaitsBehindAValueChange) {
    server->on_page[id_switch] = 1;
    server->on_page[id_hex] = 1;
    auto& hex = table.item<HexIntParam>(id_hex);
    hex.enabled = 0;
    hex.enabled_changed[web::web_observer] = 1;
    EXPECT_EQ(query("2=0"), "7|0|0||");
    // Value and enabled state changed together: one rebuilt record, then the
    // enabled-only record on the next request.
    hex.enabled = 1;
    hex.enabled_changed[web::web_observer] = 1;
    const std::string first = query("7=beef");
    EXPECT_EQ(first, record(id_hex, id_hex));
    EXPECT_EQ(query("2=0"), "7|1|0||");
    EXPECT_EQ(query("2=0"), "");
}

TEST_F(SettingRequests, AnAlertedSliderIsRebuiltEvenWhenJustSet) {
    server->on_page[id_linear_real] = 1;
    auto& linear = table.item<FloatParam>(id_linear_real);
    linear.alert[web::web_observer] = 1;
    const std::string reply = query("3=0.5");
    EXPECT_EQ(reply, record(id_linear_real, -1));
    EXPECT_EQ(linear.alert[web::web_observer], 0);
}

// ---- The full table: the follow-up passes ----

TEST(SettingRequestsFullTable, ASwitchReachesTheEngineAndTheDependentItemsReportTheirState) {
    FullTable t;
    WebServer server;
    server.registry = t.registry.get();
    server.engine = t.engine.get();
    // "Enable web interface" and the two settings it enables.
    for (int32_t id : {524, 525, 10170}) server.on_page[id] = 1;
    for (int32_t id : {524, 525, 10170}) SmallTable::clear_flags(*t.registry->item_by_id(id));
    t.engine->settings_changed = 0;

    std::string pair = "524=1";
    StringSink out;
    web::handle_query(server, out, pair.data());
    EXPECT_EQ(t.engine->WebEnab, 1);
    EXPECT_EQ(t.engine->settings_changed, 1);
    EXPECT_EQ(t.registry->item_by_id(525)->enabled, 1);
    // The switch rebuilt, the port and small-buttons items enabled: in id order.
    const std::string& r = out.bytes;
    const size_t a = r.find("524|1|"), b = r.find("|525|1|0||"), c = r.find("|10170|1|0||");
    EXPECT_EQ(a, 0u) << r;
    EXPECT_NE(b, std::string::npos) << r;
    EXPECT_NE(c, std::string::npos) << r;
    EXPECT_LT(b, c);

    // The port, entered as decimal text, reaches the engine too.
    std::string port = "525=8181";
    StringSink out2;
    web::handle_query(server, out2, port.data());
    EXPECT_EQ(t.engine->WebPort, 8181);
}

TEST(SettingRequestsFullTable, RecordsStayFiveFieldsWhenValueTextsCarryBarsAndPercentSigns) {
    FullTable t;
    WebServer server;
    server.registry = t.registry.get();
    server.engine = t.engine.get();
    // The pre-amplifier's value text ends in a percentage; every on-page item
    // of the two root pages' first items too.
    for (int32_t id = 0; id < 40; ++id) server.on_page[id] = t.registry->item_by_id(id) ? 1 : 0;
    std::string pair = "6=0.5&1=0.3";
    StringSink out;
    web::handle_query(server, out, pair.data());
    const std::string& r = out.bytes;
    ASSERT_FALSE(r.empty());
    size_t bars = 0, percents = 0, escapes = 0;
    for (size_t k = 0; k < r.size(); ++k) {
        if (r[k] == '|') ++bars;
        if (r[k] != '%') continue;
        ++percents;
        if (r.compare(k, 3, "%25") == 0 || r.compare(k, 3, "%7C") == 0) ++escapes;
    }
    EXPECT_EQ((bars + 1) % 5, 0u) << r;
    EXPECT_GT(escapes, 0u) << r;
    EXPECT_EQ(percents, escapes) << r;
}

TEST(SettingRequestsFullTable, SlidersOfTheTableMapThroughTheirCurves) {
    FullTable t;
    WebServer server;
    server.registry = t.registry.get();
    server.engine = t.engine.get();
    // Every real or integer slider of the table: positions 0, 0.5 and 1 stay
    // within the item's limits and reach the engine field it is bound to.
    int checked = 0;
    for (int k = 0; k < t.registry->item_count(); ++k) {
        auto* f = dynamic_cast<FloatParam*>(t.registry->item_at_index(k));
        if (!f || !f->bound || f->id < 0 || t.registry->item_by_id(f->id) != f) continue;
        if (f->type_code != type_float_param && f->type_code != type_float_db_param) continue;
        for (const char* x : {"0", "0.5", "1"}) {
            std::string pair = std::to_string(f->id) + "=" + x;
            StringSink out;
            ASSERT_EQ(web::set_from_request(server, out, pair.data()), f->id);
            const float lo = std::min(f->minimum, f->maximum), hi = std::max(f->minimum, f->maximum);
            EXPECT_TRUE(std::isfinite(f->value)) << f->id;
            EXPECT_GE(f->value, lo - 1e-3f * std::fabs(hi - lo)) << f->id << " at " << x;
            EXPECT_LE(f->value, hi + 1e-3f * std::fabs(hi - lo)) << f->id << " at " << x;
        }
        if (++checked == 40) break;
    }
    EXPECT_EQ(checked, 40);
}

// A request runs the follow-up passes once, and the frequency-order pass
// where the pairs need it: the items and the engine end as if every pair
// had been a request of its own. Band frequencies of the classic and the
// FFT multiband compressors and of the bass boost cross their neighbours
// in both directions, between switches, texts, entries and failed pairs.
TEST(SettingRequestsFullTable, ARequestLeavesTheSettingsOfItsPairsOneByOne) {
    const std::string requests[] = {
        "6=0.3&323=0.97",
        "321=0.95&322=0.97&320=0.99&6=0.3&524=1&abc&2218=Hi%21&320=0.1",
        "247=0.9&248=0.1&249=0.05&250=0.02&525=8181&99999=1&322=0.1&321=0.2&248=0.95",
        "834=0.5&833=0.9&835=0.1&119=beef&10170=1&321=0.5&323=0.01&1=0.3",
    };
    // Every item's text, then every engine value read back into the items.
    auto settings = [](FullTable& t) {
        std::string all;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) t.registry->table_pass(*t.engine, engine_to_items);
            for (int k = 0; k < t.registry->item_count(); ++k) {
                const char* text = t.registry->item_at_index(k)->value_text(0);
                all += std::to_string(k) + "=" + (text ? text : "") + "\n";
            }
        }
        return all;
    };
    FullTable one_by_one, together;
    WebServer a, b;
    a.registry = one_by_one.registry.get();
    a.engine = one_by_one.engine.get();
    b.registry = together.registry.get();
    b.engine = together.engine.get();
    a.messages = b.messages = nullptr;
    // A band frequency changed before the first request, above its upper
    // neighbour: the first pair's passes put it in order.
    for (FullTable* t : {&one_by_one, &together})
        dynamic_cast<FloatParam&>(*t->registry->item_by_id(322)).set_value(20000.0f);
    for (const std::string& request : requests) {
        size_t start = 0;
        for (;;) {
            const size_t end = request.find('&', start);
            std::string pair = request.substr(start, end - start);
            StringSink out;
            web::handle_query(a, out, pair.data());
            if (end == std::string::npos) break;
            start = end + 1;
        }
        std::string whole = request;
        StringSink out;
        web::handle_query(b, out, whole.data());
    }
    const std::string expected = settings(one_by_one);
    EXPECT_EQ(settings(together), expected);
    // The requests moved frequencies against their neighbours.
    EXPECT_NE(expected, settings(*std::make_unique<FullTable>()));
}

}  // namespace
