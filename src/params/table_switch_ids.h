// The ids of the switches that rows on several pages consult: one place,
// so two pages cannot disagree on which item a condition reads.
#pragma once

#include <cstdint>

namespace table_switch {

inline constexpr int32_t LdVal = 8;
inline constexpr int32_t NoisEnab = 11;
inline constexpr int32_t AgEnable = 25;
inline constexpr int32_t MbEnable = 33;
inline constexpr int32_t FmEnab = 109;
inline constexpr int32_t FmPreOn = 110;
inline constexpr int32_t FmPreOut = 112;
inline constexpr int32_t FmEncSte = 113;
inline constexpr int32_t FmEncRds = 114;
inline constexpr int32_t BbEnable = 244;
inline constexpr int32_t PrEnable = 257;
inline constexpr int32_t SiEnab = 281;
inline constexpr int32_t FmHiEnab = 313;
inline constexpr int32_t DcEnable = 351;
inline constexpr int32_t B412On = 422;
inline constexpr int32_t LdEnab = 539;
inline constexpr int32_t Mb3Enab = 828;
inline constexpr int32_t Mb3Bands = 829;
inline constexpr int32_t COMPOS = 2151;

}  // namespace table_switch
