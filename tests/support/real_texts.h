// Filterings as people make them, with the damage files really carry: a
// text of the kinds of character Japanese writing mixes (kana, kanji,
// ASCII words, punctuation, line breaks of every kind), a condition of
// characters taken from a character class (neighbours in code point
// order, so many characters under a few lead bytes) or from the text
// itself, and then a few bytes of the text damaged (bits flipped, bytes
// replaced, lost or added). A kernel that takes a shortcut on well-formed
// text has to meet the ill-formed text right beside the characters it
// looks for, which random bytes alone almost never give.
//
// The fuzz target reads the choices from its input, the kernel tests draw
// them at random; both compare the result with the plain scan.
#pragma once

#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "porone/char_classes.h"
#include "porone/codepage.h"

namespace porone::testing {

// What a real filtering is made of. Every value is valid.
struct RealRecipe {
  std::uint32_t seed = 0;         // of the text, the condition and the damage
  std::uint8_t textMix = 0;       // which kinds of character the text has most
  std::uint8_t conditionFrom = 0; // even: a class; odd: the text
  std::uint8_t conditionSize = 0; // 1 to 16 characters
  std::uint8_t damage = 0;        // 0 to 15 damaged places
  std::uint8_t length = 0;        // 40 to 1,060 characters
};

struct RealFiltering {
  std::string condition, source;
};

namespace real_texts {

// The charset names iconv knows each code page by.
inline const char* CharsetOf(CodePage cp) {
  switch (cp) {
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 1361: return "JOHAB";
    case 1252: return "CP1252";
    default: return nullptr;
  }
}

// One character in the code page, or nothing where it has none.
inline std::string Encode(char32_t c, CodePage cp) {
  std::string utf8;
  AppendUtf8(c, utf8);
  const char* charset = CharsetOf(cp);
  if (charset == nullptr) return utf8;
  // One converter a code page, open for as long as the thread runs.
  struct Converters {
    std::map<CodePage, iconv_t> open;
    ~Converters() {
      for (const auto& [page, c] : open) {
        if (c != iconv_t(-1)) ::iconv_close(c);
      }
    }
  };
  thread_local Converters converters;
  auto [it, added] = converters.open.try_emplace(cp, iconv_t(-1));
  if (added) it->second = ::iconv_open(charset, "UTF-8");
  if (it->second == iconv_t(-1)) return {};
  ::iconv(it->second, nullptr, nullptr, nullptr, nullptr);
  char in[4], out[8];
  std::copy(utf8.begin(), utf8.end(), in);
  char* inp = in;
  char* outp = out;
  std::size_t inLeft = utf8.size(), outLeft = sizeof out;
  if (::iconv(it->second, &inp, &inLeft, &outp, &outLeft) == std::size_t(-1)) {
    return {};
  }
  return std::string(out, static_cast<std::size_t>(outp - out));
}

inline std::span<const char32_t> ClassChars(std::string_view name) {
  return FindCharClass(name)->codePoints;
}

// The kinds of character a text mixes; `textMix` gives each its weight.
inline char32_t DrawCharacter(std::mt19937& gen, unsigned kind) {
  auto pick = [&](std::span<const char32_t> set) {
    return set[std::uniform_int_distribution<std::size_t>(0, set.size() - 1)(gen)];
  };
  static const char32_t kAscii[] = {'a', 'e', 'k', 's', 't', 'A', 'Z', '0',
                                    '7', ' ', '.', ',', '\\', '~', '/', '@'};
  static const char32_t kPunctuation[] = {0x3001, 0x3002, 0x300C, 0x300D,
                                          0x30FC, 0x3000, 0x301C, 0xFF01};
  static const char32_t kRare[] = {0x20B9F, 0x1F600, 0x00E9, 0x00A9,
                                   0x2252,  0xFA11,  0x9AD9, 0x10FFFF};
  switch (kind) {
    case 0: return pick(kAscii);
    case 1: return pick(ClassChars("hiragana"));
    case 2: return pick(ClassChars("katakana"));
    case 3: return pick(ClassChars("joyo"));
    case 4: return pick(ClassChars("halfwidth-kana"));
    case 5: return pick(kPunctuation);
    case 6: return pick(ClassChars("jis2"));
    default: return pick(kRare);
  }
}

// A byte that breaks a sequence where it lands: the top bits of the byte
// there flipped (the low six bits, which a lookup key is made of, kept),
// or a continuation byte, a lead byte, CR, LF or any byte at all.
inline char DamagedByte(std::mt19937& gen, unsigned char was) {
  static const unsigned char kFlips[] = {0x40, 0x80, 0xC0};
  static const unsigned char kBytes[] = {0x80, 0xBF, 0xC0, 0xC2, 0xE0, 0xE3,
                                         0xED, 0xF0, 0xF4, 0xFF, 0x81, 0x5C,
                                         0x0D, 0x0A};
  switch (std::uniform_int_distribution<int>(0, 3)(gen)) {
    case 0:
    case 1: return static_cast<char>(was ^ kFlips[gen() % 3]);
    case 2: return static_cast<char>(kBytes[gen() % std::size(kBytes)]);
    default: return static_cast<char>(gen());
  }
}

inline void Damage(std::mt19937& gen, std::string& text) {
  if (text.empty()) return;
  const std::size_t at =
      std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(gen);
  switch (std::uniform_int_distribution<int>(0, 5)(gen)) {
    case 0: text.erase(at, 1); break;
    case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), DamagedByte(gen, 0)); break;
    default: text[at] = DamagedByte(gen, static_cast<unsigned char>(text[at])); break;
  }
}

}  // namespace real_texts

inline RealFiltering MakeRealFiltering(const RealRecipe& r, CodePage cp) {
  using namespace real_texts;
  std::mt19937 gen(r.seed);
  constexpr unsigned kKinds = 8;
  // A kind of character weighs 1, or 12 where its bit of textMix is set:
  // texts of mostly ASCII, of mostly kana, of mostly kanji, and mixes.
  std::array<double, kKinds> weights{};
  for (unsigned k = 0; k < kKinds; ++k) weights[k] = (r.textMix >> k) & 1 ? 12 : 1;
  std::discrete_distribution<unsigned> kind(weights.begin(), weights.end());

  // The condition: neighbours in a class, or characters of the text.
  const std::size_t listed = 1 + r.conditionSize % 16;
  std::vector<char32_t> characters;
  const std::size_t length = 40 + std::size_t{r.length} * 4;
  for (std::size_t i = 0; i < length; ++i) characters.push_back(DrawCharacter(gen, kind(gen)));
  std::vector<char32_t> conditionChars;
  if (r.conditionFrom % 2 == 0) {
    static const char* const kClasses[] = {"joyo", "jinmeiyo", "jis1",    "jis2",
                                           "hiragana", "katakana", "symbols",
                                           "halfwidth-kana"};
    const auto set = ClassChars(kClasses[(r.conditionFrom / 2) % std::size(kClasses)]);
    std::size_t at = std::uniform_int_distribution<std::size_t>(0, set.size() - 1)(gen);
    const std::size_t stride = 1 + gen() % 3;
    for (std::size_t i = 0; i < listed; ++i, at = (at + stride) % set.size()) {
      conditionChars.push_back(set[at]);
    }
  } else {
    for (std::size_t i = 0; i < listed; ++i) {
      conditionChars.push_back(characters[gen() % characters.size()]);
    }
  }
  // The listed characters stand in the text here and there.
  for (char32_t& c : characters) {
    if (gen() % 10 == 0) c = conditionChars[gen() % conditionChars.size()];
  }

  RealFiltering f;
  for (char32_t c : conditionChars) f.condition += Encode(c, cp);
  static const char* const kLineEnds[] = {"\r\n", "\n", "\r"};
  const char* lineEnd = kLineEnds[r.seed % 3];
  for (std::size_t i = 0; i < characters.size(); ++i) {
    f.source += Encode(characters[i], cp);
    if (gen() % 40 == 0) f.source += gen() % 8 == 0 ? kLineEnds[gen() % 3] : lineEnd;
  }
  for (unsigned i = 0; i < r.damage % 16; ++i) Damage(gen, f.source);
  return f;
}

}  // namespace porone::testing
