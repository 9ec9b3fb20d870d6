// Widget emission: one parameter item as the text that the page's script
// turns into a box with a control. In page mode (while a settings page is
// written) a small script block writes the whole box when the page loads; in
// update mode (a change record) the record's last three fields: update type,
// box style and the widget call that rebuilds the control.
#pragma once

#include <cstdint>

#include "web/web_server.h"

namespace web {

// Update types of a change record.
inline constexpr int update_enabled_only = 0;
inline constexpr int update_rebuild = 1;
inline constexpr int update_value_text = 2;

// emit_widget (declared with the server) answers a slider whose id is the
// request's just-set id with its new value text only, so the knob stays where
// the user holds it. Setting texts are escaped for the script string and the
// HTML they land in; the visible text is unchanged.

// The label and value text that the widget shows, split from the item's
// description at its first "|".
struct WidgetTexts {
    static constexpr int label_max = 31;
    static constexpr int value_max = 32;
    char label[label_max + 1] = {};
    char value[value_max + 1] = {};
};
WidgetTexts widget_texts(ParamItem& item);

}  // namespace web
