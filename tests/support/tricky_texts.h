// Texts that have broken character filters before: trail bytes that look
// like ASCII, line breaks cut in two, lead bytes and CRs at the very end,
// stray and overlong UTF-8. One table, reused by every test that cuts text.
#pragma once

#include <string>
#include <vector>

#include "porone/filter.h"

namespace porone::testing {

struct TrickyText {
  const char* name;
  CodePage codePage;
  std::string bytes;
};

inline const std::vector<TrickyText>& TrickyTexts() {
  static const std::vector<TrickyText> texts = {
      {"sjis_trail_0x5c", 932, "\x95\x5c\x83\x5c\x94\x5c"},  // 表ソ能
      {"sjis_trail_like_ascii", 932, "\x83\x41\x83\x61\x82\x60"},
      {"sjis_crlf_lines", 932, "ab\r\ncd\r\n\r\nef"},
      {"sjis_lone_cr", 932, "a\rb\r"},
      {"sjis_lead_then_crlf", 932, "\x82\r\n"},
      {"sjis_lead_at_end", 932, "a\x82"},
      {"sjis_halfwidth_kana", 932, "\xC3\x83\x65\xB1"},
      {"sjis_mixed", 932,
       "\x82\xA0\x8A\xBF\x8E\x9A A1\xB1\r\n\x81\x40\x82\xA2\r"},
      {"single_byte_lead_values", 1252, "\x83\x41\r\n\xE9\r"},
      {"gbk_pairs", 936, "\xC4\xE3\xBA\xC3\r\n\xFE\x40\x81"},
      {"johab_ranges", 1361, "\x84\x41\xD4\x41\xD8\x41\xFA\x41"},
      {"utf8_kana_and_crlf", 65001,
       "\xE3\x82\xA2\xE3\x82\xA4\r\n\xEF\xBD\xB1"},  // アイ CR LF ｱ
      {"utf8_cr_takes_next_unit", 65001, "\r\xE3\x82\xA2\r\r\n"},
      {"utf8_supplementary", 65001, "\xF0\x9F\x98\x80\xF0\xA0\x80\x8B"},
      {"utf8_stray_bytes", 65001, "\x80\xBF\xC0\xAF\xF5\xFF"},
      {"utf8_overlong_and_surrogate", 65001, "\xE0\x80\xAF\xED\xA0\x80"},
      {"utf8_cut_sequence", 65001, "a\xE3\x82" "b\xF0\x9F\x98"},
      {"utf8_cr_at_end", 65001, "\xE3\x82\xA2\r"},
  };
  return texts;
}

}  // namespace porone::testing
