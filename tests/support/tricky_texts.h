// Texts that have broken character filters before: trail bytes that look
// like ASCII, line breaks cut in two, lead bytes and CRs at the very end,
// stray and overlong UTF-8. One table, reused by every test that cuts text.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "porone/filter.h"

namespace porone::testing {

struct TrickyText {
  std::string name;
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
      // ぽろね漢字 CR LF, half-width ｱ, 丂 of JIS X 0212, "A"
      {"eucjp_kana_kanji", 20932,
       "\xA4\xDD\xA4\xED\xA4\xCD\xB4\xC1\xBB\xFA\r\n\x8E\xB1\x8F\xB0\xA1" "A"},
      // Starts whose bytes do not follow: each byte a unit, ASCII itself.
      {"eucjp_cut_sequences", 20932,
       "\xA4" "A\x8E" "B\x8F\xB0" "C\x8F\xA1\xA1\xA1\x8E\x8E\xB1\xFF\xA1\xA0\xA1\xA4"},
      {"eucjp_lead_at_end", 20932, "a\xB4"},
  };
  return texts;
}

// The tricky texts and more, whose units straddle any cut wherever it falls,
// with long stretches where no byte tells a boundary: all lead bytes, runs
// of CR, runs of continuation bytes, CR in front of sequences, and bytes
// that are no character at all; and random texts of the bytes the cutting
// rules tell apart.
inline std::vector<TrickyText> MakeHardToCutTexts() {
  std::vector<TrickyText> texts = TrickyTexts();
  const std::string leads(41, '\x81');
  const std::string crs(37, '\r');
  texts.push_back({"sjis_all_leads", 932, leads});
  texts.push_back({"sjis_leads_then_ascii", 932, "a" + leads + "b" + leads + "\x82"});
  texts.push_back({"sjis_crs_odd_and_even", 932, "x" + crs + "\nA" + crs + "\r\x83\x41"});
  texts.push_back({"sjis_leads_and_crs", 932, "\x81\r\x81\r\r\x81\x81\r\n" + leads + crs});
  texts.push_back({"single_byte_crs", 1252, "a" + crs + "b" + crs + "\r\n\x83\x41"});
  texts.push_back({"utf8_crs", 65001, "a" + crs + "\xE3\x82\xA2" + crs + "\r"});
  texts.push_back({"utf8_continuations", 65001,
                   "\xE3" + std::string(40, '\x80') + "a\xF0\x9F" + std::string(30, '\xBF')});
  texts.push_back({"eucjp_no_ascii", 20932,
                   std::string(41, '\xA4') + "\x8F" + std::string(40, '\xB0') + "\x8E" +
                       std::string(39, '\xFE') + "\x8F\x8F\xA1\xA1\xA1"});
  texts.push_back({"utf8_no_ascii", 65001,
                   "\xE3\x82\xA2\xE3\x82\xA4\xF0\x9F\x98\x80\r\xE3\x82\xA2\xED\xA0\x80"
                   "\xC2\xA9\r\r\xF4\x8F\xBF\xBF\xE3\x82\r\xE3\x82\xA2\xC0\xAF"});
  // Random bytes drawn from the ones the cutting rules tell apart.
  const struct {
    CodePage codePage;
    std::string alphabet;
  } kinds[] = {
      {932, std::string("A\\\r\n\x81\x82\x9F\xE0\xFC\xA0\xDF\x40\x80\xFD", 14)},
      {936, std::string("A\r\n\x81\xFE\x40\x7F\x80\xFF", 9)},
      {1252, std::string("A\r\n\x81\x83\xE9\xFF", 7)},
      {20932, std::string("A\r\n\x80\x8E\x8F\xA0\xA1\xA4\xB0\xFE\xFF", 12)},
      {65001, std::string("A\r\n\x80\x8F\x90\x9F\xA0\xBF\xC0\xC2\xDF\xE0\xE3\xED\xEF\xF0\xF4\xF5\xFF", 20)},
  };
  std::mt19937 random(20261222);
  for (const auto& kind : kinds) {
    for (int n = 0; n < 12; ++n) {
      std::string bytes;
      while (bytes.size() < 300) {
        // A run of one byte now and then, else single bytes.
        const char b = kind.alphabet[random() % kind.alphabet.size()];
        bytes.append(random() % 8 == 0 ? 1 + random() % 24 : 1, b);
      }
      texts.push_back({"random_" + std::to_string(kind.codePage) + "_" +
                           std::to_string(n),
                       kind.codePage, bytes});
    }
  }
  return texts;
}

inline const std::vector<TrickyText>& HardToCutTexts() {
  static const std::vector<TrickyText> texts = MakeHardToCutTexts();
  return texts;
}

}  // namespace porone::testing
