#include "text_scan.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "porone/detail/units.h"

namespace porone::cli {

namespace {

constexpr std::uint8_t kNoCharacter = 0x80;
// Whether `text` is well-formed UTF-8, every byte told by itself and the
// three before it (taken as ASCII before the start), so that the loop has
// no branch and the compiler does it many bytes at a time: a byte
// continues a sequence exactly where one of the three before it starts one
// that reaches it; a lead byte is one of C2 to F4; and the second byte
// after E0, ED, F0 and F4 keeps within its range (no overlong form, no
// surrogate, nothing beyond U+10FFFF). The last three bytes start no
// sequence that the end cuts off.
bool WellFormedUtf8(const unsigned char* s, std::size_t n) {
  if (n < 3) {
    for (std::size_t p = 0; p < n;) {
      const std::size_t length = detail::Utf8SequenceLength(s + p, s + n);
      if (length == 1 && s[p] >= 0x80) return false;
      p += length;
    }
    return true;
  }
  // Each position gives 1 where it breaks a rule; only operators that do
  // not branch, on bytes, over blocks of a fixed length.
  const auto broken = [](unsigned char c, unsigned char p1, unsigned char p2,
                         unsigned char p3) -> unsigned char {
    const unsigned char continues = (c & 0xC0) == 0x80;
    const unsigned char reached = (p1 >= 0xC0) | (p2 >= 0xE0) | (p3 >= 0xF0);
    return (continues ^ reached) | (c == 0xC0) | (c == 0xC1) | (c >= 0xF5) |
           ((p1 == 0xE0) & (c < 0xA0)) | ((p1 == 0xED) & (c > 0x9F)) |
           ((p1 == 0xF0) & (c < 0x90)) | ((p1 == 0xF4) & (c > 0x8F));
  };
  unsigned char bad = broken(s[0], 0, 0, 0) | broken(s[1], s[0], 0, 0) |
                      broken(s[2], s[1], s[0], 0);
  constexpr std::size_t kBlock = 32;
  std::size_t i = 3;
  for (; i + kBlock <= n; i += kBlock) {
    unsigned char blockBad = 0;
    for (std::size_t k = 0; k < kBlock; ++k) {
      blockBad |= broken(s[i + k], s[i + k - 1], s[i + k - 2], s[i + k - 3]);
    }
    bad |= blockBad;
  }
  for (; i < n; ++i) bad |= broken(s[i], s[i - 1], s[i - 2], s[i - 3]);
  // As if ASCII followed: nothing may still be waiting for its bytes.
  bad |= broken(0, s[n - 1], s[n - 2], s[n - 3]) | broken(0, 0, s[n - 1], s[n - 2]) |
         broken(0, 0, 0, s[n - 1]);
  return bad == 0;
}

#define TEXT_SCAN_AVX2 __attribute__((target("avx2")))
#define TEXT_SCAN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// UTF-8 by 32 bytes at once. Each byte, with the one before it, is looked
// up by three nibbles (the high and low nibble of the byte before, the
// high nibble of this one) in tables of the faults each could take part
// in, one bit a fault; a fault is there where all three lookups have its
// bit. A continuation byte that is the second or third after a lead of
// three or four bytes is told apart from a stray one by the bytes two and
// three before it.
enum Utf8Fault : std::uint8_t {
  kTooShort = 1 << 0,     // a lead byte, or ASCII, where a continuation must be
  kTooLong = 1 << 1,      // a continuation after ASCII
  kOverlong3 = 1 << 2,    // E0 80..9F
  kTooLarge = 1 << 3,     // F4 90.., F5..
  kSurrogate = 1 << 4,    // ED A0..BF
  kOverlong2 = 1 << 5,    // C0, C1
  kTooLarge1000 = 1 << 6, // F5.. 80..8F
  kOverlong4 = 1 << 6,    // F0 80..8F
  kTwoConts = 1 << 7,     // a continuation after a continuation
};
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

struct Utf8State {
  __m256i previous;
  __m256i fault;
  __m256i incomplete;  // the last bytes of the block before start a sequence
};

// By the high nibble of the byte before, its low nibble, and the high
// nibble of the byte itself: the faults each allows.
constexpr std::uint8_t kL5 = kCarry | kTooLarge | kTooLarge1000;
constexpr std::uint8_t kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr std::uint8_t kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
    kCarry | kTooLarge, kL5, kL5, kL5, kL5, kL5, kL5, kL5, kL5, kL5 | kSurrogate, kL5, kL5};
constexpr std::uint8_t kS = kTooShort;
constexpr std::uint8_t kByte2High[16] = {
    kS, kS, kS, kS, kS, kS, kS, kS,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kS, kS, kS, kS};

// A table of 16 in both halves, as the byte shuffle looks up.
TEXT_SCAN_AVX2_INLINE __m256i Table(const std::uint8_t (&t)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

TEXT_SCAN_AVX2_INLINE __m256i Nibbles(__m256i table, __m256i index) {
  return _mm256_shuffle_epi8(table, index);
}

TEXT_SCAN_AVX2_INLINE void Utf8Block(Utf8State& st, __m256i in) {
  if (_mm256_movemask_epi8(in) == 0) {
    st.fault = _mm256_or_si256(st.fault, st.incomplete);
    st.incomplete = _mm256_setzero_si256();
    st.previous = in;
    return;
  }
  const __m256i before = _mm256_permute2x128_si256(st.previous, in, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(in, before, 15);
  const __m256i prev2 = _mm256_alignr_epi8(in, before, 14);
  const __m256i prev3 = _mm256_alignr_epi8(in, before, 13);
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i byte1High = Table(kByte1High);
  const __m256i byte1Low = Table(kByte1Low);
  const __m256i byte2High = Table(kByte2High);
  const __m256i special = _mm256_and_si256(
      _mm256_and_si256(
          Nibbles(byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low)),
          Nibbles(byte1Low, _mm256_and_si256(prev1, low))),
      Nibbles(byte2High, _mm256_and_si256(_mm256_srli_epi16(in, 4), low)));
  // 0x80 where the byte must be the second or third continuation.
  const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                        _mm256_set1_epi8(static_cast<char>(0x80)));
  st.fault = _mm256_or_si256(st.fault, _mm256_xor_si256(must, special));
  // The last three bytes may start a sequence that the next block ends.
  const __m256i most = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
      static_cast<char>(0xDF), static_cast<char>(0xBF));
  st.incomplete = _mm256_subs_epu8(in, most);
  st.previous = in;
}

TEXT_SCAN_AVX2 bool WellFormedUtf8Avx2(const unsigned char* s, std::size_t n) {
  Utf8State st{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    Utf8Block(st, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
  }
  if (i < n) {
    // The rest as if ASCII followed it, which is how the end is taken.
    alignas(32) unsigned char tail[32] = {};
    std::memcpy(tail, s + i, n - i);
    Utf8Block(st, _mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
  }
  st.fault = _mm256_or_si256(st.fault, st.incomplete);
  return _mm256_testz_si256(st.fault, st.fault) != 0;
}

}  // namespace

TextScan::TextScan(const UnitCutter& cut,
                   const std::function<bool(std::string_view unit)>& isCharacter)
    : utf8_(cut.kind() == CodePageKind::Utf8), way_(Quickest()) {
  if (utf8_) return;
  unit_.resize(256 * 256);
  bool single[256];
  for (unsigned b = 0; b < 256; ++b) {
    const char one = static_cast<char>(b);
    single[b] = isCharacter({&one, 1});
    last_[b] = single[b] ? 1 : 1 | kNoCharacter;
  }
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned t = 0; t < 256; ++t) {
      const char pair[2] = {static_cast<char>(b), static_cast<char>(t)};
      const std::size_t length = cut({pair, 2});
      const bool character = length == 1 ? single[b] : isCharacter({pair, 2});
      unit_[b << 8 | t] = static_cast<std::uint8_t>(length | (character ? 0 : kNoCharacter));
    }
  }
  eucJp_ = cut.kind() == CodePageKind::EucJp;
  if (!eucJp_) return;
  triple_.assign(65536, false);
  for (unsigned t = 0; t < 256; ++t) {
    for (unsigned u = 0; u < 256; ++u) {
      const char unit[3] = {static_cast<char>(0x8F), static_cast<char>(t), static_cast<char>(u)};
      triple_[t << 8 | u] = cut({unit, 3}) == 3 && isCharacter({unit, 3});
    }
  }
}

TextScan::Way TextScan::Quickest() {
  return __builtin_cpu_supports("avx2") ? Way::Avx2 : Way::Portable;
}

bool TextScan::Clean(std::string_view units) const { return Clean(units, way_); }

bool TextScan::Clean(std::string_view units, Way way) const {
  return utf8_ ? Utf8Clean(units, way) : FirstInvalid(units) == std::string_view::npos;
}

bool TextScan::Utf8Clean(std::string_view text, Way way) const {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  return way == Way::Avx2 ? WellFormedUtf8Avx2(s, text.size()) : WellFormedUtf8(s, text.size());
}

std::size_t TextScan::FirstInvalid(std::string_view units) const {
  const auto* s = reinterpret_cast<const unsigned char*>(units.data());
  const std::size_t n = units.size();
  for (std::size_t i = 0; i < n;) {
    if (utf8_) {
      const std::size_t length = detail::Utf8SequenceLength(s + i, s + n);
      if (length == 1 && s[i] >= 0x80) return i;
      i += length;
      continue;
    }
    if (eucJp_ && s[i] == 0x8F) {
      // 0x8F and two bytes, or 0x8F alone, which is no character.
      if (detail::EucJpSequenceLength(s + i, s + n) != 3 || !triple_[s[i + 1] << 8 | s[i + 2]]) {
        return i;
      }
      i += 3;
      continue;
    }
    const std::uint8_t u = i + 1 < n ? unit_[s[i] << 8 | s[i + 1]] : last_[s[i]];
    if (u & kNoCharacter) return i;
    i += u & 3;
  }
  return std::string_view::npos;
}

}  // namespace porone::cli
