#include "composite/rds_encoder.h"

#include "composite/rds_group_source.h"

const char* const default_rds_ps_text =
    "2s:AURI/2s:VOX/<1=1.5s,2..-2=2t,-1=1.5s:AURIVOX PROCESSING/1s:\\T2h\\:\\T02m\\:\\T02s/"
    "1s:\\T2h\\.\\T02m\\:\\T02s/1s:\\T2h\\:\\T02m\\:\\T02s";
const char* const default_rds_radiotext = "60s:Aurivox: Professional Audio Processing/30s:Aurivox";

RdsEncoder::RdsEncoder() {
    group_source = new RdsGroupSource();
    reset();
}

RdsEncoder::~RdsEncoder() {
    delete group_source;
    group_source = nullptr;
}

void RdsEncoder::reset() {
    pilot_phase = 0.0f;
    pilot_wraps = 0;
    diff_bit = 0;
    symbol_index = 0;
    enabled = 0;
    set_rate(192000.0f);
}

void RdsEncoder::set_ps_text(const char* text, int) { group_source->set_text(0, text); }

void RdsEncoder::set_radiotext(const char* text, int) { group_source->set_text(1, text); }

void RdsEncoder::set_stereo(uint8_t stereo) {
    for (auto& di : group_source->di_stereo) di = stereo;
}

void RdsEncoder::set_rate(float rate) {
    if (!(rate > 0.0f)) return;
    rate_inverse = 1.0f / rate;
    sample_rate = rate;
}
