#include "composite/rds_text.h"

RdsText::RdsText() {
    restart();
}

void RdsText::restart() {
    working = source;
    position = 0;
    ended_at_slash = 0;
}

void RdsText::set_source(const char* text) {
    source = text && *text ? text : " ";
    if (never_set || position == 0) {
        never_set = 0;
        restart();
    }
}
