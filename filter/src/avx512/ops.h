// The few vector operations the AVX-512 kernels are written in: a block of
// 64 bytes in one register, compares that answer with one bit per byte, a
// lookup of every byte in a 256-entry table (VBMI's two-table byte
// permute), the byte compress of VBMI2 that packs the passing bytes, and
// the keys of three-byte UTF-8 sequences for all positions of a block.
//
// Each operation also has a plain C++ form, built where
// PORONE_AVX512_EMULATED is 1: the tests build the same kernels with it a
// second time and run them on processors without AVX-512, so that every
// machine checks how the kernels use these operations; the instructions
// themselves do what their one line here says.
//
// Only functions marked AVX512_FN or AVX512_INLINE use AVX-512; they are
// called only after the processor and the system have been asked
// (cpu_features.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifndef PORONE_AVX512_EMULATED
#define PORONE_AVX512_EMULATED 0
#endif

#if PORONE_AVX512_EMULATED
#define PORONE_AVX512_NAMESPACE avx512_emulated
#define AVX512_FN
#define AVX512_INLINE inline
#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PORONE_AVX512_NAMESPACE avx512
#define PORONE_AVX512_TARGET \
  "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt,lzcnt"
#define AVX512_FN __attribute__((target(PORONE_AVX512_TARGET)))
#define AVX512_INLINE \
  __attribute__((target(PORONE_AVX512_TARGET), always_inline)) inline
#else  // no AVX-512 kernels in this build: the table types alone
#define PORONE_AVX512_NAMESPACE avx512
#define AVX512_FN
#define AVX512_INLINE inline
#endif

namespace porone::detail::PORONE_AVX512_NAMESPACE {

using Byte = unsigned char;
using Mask = std::uint64_t;  // one bit per byte of a block, bit i for byte i

inline constexpr std::ptrdiff_t kBlock = 64;

// 256 bytes, one per byte value, as a kernel looks them up.
struct alignas(64) ByteTableBytes {
  std::uint8_t at[256];
};

#if !PORONE_AVX512_EMULATED && defined(__x86_64__) && \
    (defined(__GNUC__) || defined(__clang__))

using Vec = __m512i;

AVX512_INLINE Vec Load(const Byte* p) { return _mm512_loadu_si512(p); }
AVX512_INLINE void Store(void* p, Vec v) { _mm512_storeu_si512(p, v); }
AVX512_INLINE Vec Splat(unsigned byte) {
  return _mm512_set1_epi8(static_cast<char>(byte));
}
AVX512_INLINE Mask Equal(Vec a, unsigned byte) {
  return _mm512_cmpeq_epi8_mask(a, Splat(byte));
}
// The bytes from `first` to `last`, unsigned.
AVX512_INLINE Mask InRange(Vec a, unsigned first, unsigned last) {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(a, Splat(first)),
                                Splat(last - first));
}
// The bytes of 0x80 and more.
AVX512_INLINE Mask High(Vec a) { return _mm512_movepi8_mask(a); }
// The bytes that have one of the bits of `bits` set.
AVX512_INLINE Mask AnyBit(Vec a, unsigned bits) {
  return _mm512_test_epi8_mask(a, Splat(bits));
}
// The bytes whose bits are set in `keep`, moved to the front in order.
AVX512_INLINE Vec Compress(Mask keep, Vec a) {
  return _mm512_maskz_compress_epi8(keep, a);
}

// A 256-entry byte table in four registers.
struct ByteTable {
  Vec part[4];

  AVX512_FN explicit ByteTable(const ByteTableBytes& bytes) {
    for (int i = 0; i < 4; ++i) part[i] = _mm512_load_si512(bytes.at + 64 * i);
  }

  // The entry of each byte of `x`: bit 6 of an index picks one of the two
  // registers of a permute, bit 7 one of the two permutes.
  AVX512_INLINE Vec Of(Vec x) const {
    const Vec low = _mm512_permutex2var_epi8(part[0], x, part[1]);
    const Vec high = _mm512_permutex2var_epi8(part[2], x, part[3]);
    return _mm512_mask_blend_epi8(High(x), low, high);
  }
};

// The key of the three bytes at every byte of the block at `p`
// (ConditionTable::Utf8ThreeByteKey), computed for all 64 positions at
// once in 16-bit lanes: reads p[0] to p[65].
// 32 bytes from `p`, each widened to 16 bits.
AVX512_INLINE __m512i Widened(const Byte* p) {
  return _mm512_cvtepu8_epi16(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

AVX512_INLINE void ThreeByteKeys(const Byte* p, std::uint16_t* keys) {
  const __m512i low4 = _mm512_set1_epi16(0x0F);
  const __m512i low6 = _mm512_set1_epi16(0x3F);
  for (int half = 0; half < 64; half += 32) {
    const Byte* h = p + half;
    const __m512i key = _mm512_or_si512(
        _mm512_and_si512(Widened(h), low4),
        _mm512_or_si512(
            _mm512_slli_epi16(_mm512_and_si512(Widened(h + 1), low6), 4),
            _mm512_slli_epi16(_mm512_and_si512(Widened(h + 2), low6), 10)));
    _mm512_storeu_si512(keys + half, key);
  }
}

AVX512_INLINE unsigned PopCount(Mask m) {
  return static_cast<unsigned>(_mm_popcnt_u64(m));
}

#elif PORONE_AVX512_EMULATED

struct Vec {
  std::uint8_t b[64];
};

inline Vec Load(const Byte* p) {
  Vec v;
  std::memcpy(v.b, p, 64);
  return v;
}
inline void Store(void* p, const Vec& v) { std::memcpy(p, v.b, 64); }
inline Vec Splat(unsigned byte) {
  Vec v;
  std::memset(v.b, static_cast<int>(byte & 0xFF), 64);
  return v;
}
template <class Test>
inline Mask Where(const Vec& a, Test test) {
  Mask m = 0;
  for (int i = 0; i < 64; ++i) m |= Mask{test(a.b[i]) ? 1U : 0U} << i;
  return m;
}
inline Mask Equal(const Vec& a, unsigned byte) {
  return Where(a, [byte](unsigned x) { return x == (byte & 0xFF); });
}
inline Mask InRange(const Vec& a, unsigned first, unsigned last) {
  return Where(a, [=](unsigned x) { return x >= first && x <= last; });
}
inline Mask High(const Vec& a) {
  return Where(a, [](unsigned x) { return x >= 0x80; });
}
inline Mask AnyBit(const Vec& a, unsigned bits) {
  return Where(a, [bits](unsigned x) { return (x & bits) != 0; });
}
inline Vec Compress(Mask keep, const Vec& a) {
  Vec v{};
  int to = 0;
  for (int i = 0; i < 64; ++i) {
    if (keep >> i & 1) v.b[to++] = a.b[i];
  }
  return v;
}

struct ByteTable {
  ByteTableBytes bytes;

  explicit ByteTable(const ByteTableBytes& b) : bytes(b) {}
  Vec Of(const Vec& x) const {
    Vec v;
    for (int i = 0; i < 64; ++i) v.b[i] = bytes.at[x.b[i]];
    return v;
  }
};

inline void ThreeByteKeys(const Byte* p, std::uint16_t* keys) {
  for (int i = 0; i < 64; ++i) {
    keys[i] = static_cast<std::uint16_t>((p[i] & 0x0FU) |
                                         ((p[i + 1] & 0x3FU) << 4) |
                                         ((p[i + 2] & 0x3FU) << 10));
  }
}

inline unsigned PopCount(Mask m) {
  return static_cast<unsigned>(__builtin_popcountll(m));
}

#endif  // PORONE_AVX512_EMULATED

}  // namespace porone::detail::PORONE_AVX512_NAMESPACE
