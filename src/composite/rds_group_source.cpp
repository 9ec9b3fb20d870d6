#include "composite/rds_group_source.h"

void RdsGroupSource::set_text(int kind, const char* text) {
    if (kind < 0 || kind >= kinds) return;
    // An absent or empty text is kept as a single blank.
    texts[kind] = text && *text ? text : " ";
}
