// Where the AVX-512 kernels put the passing bytes: each block's are packed
// by one byte compress and stored whole into a small buffer that stays in
// the first level cache, which is moved to the result a few kilobytes at a
// time.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "ops.h"

namespace porone::detail::PORONE_AVX512_NAMESPACE {

class Output {
 public:
  explicit Output(std::string& out) : out_(out), w_(buffer_) {}

  // Appends the bytes of `bytes` whose bits are set in `keep`. The store
  // writes all 64 bytes; the ones past the kept ones are overwritten by
  // the next block's.
  AVX512_INLINE void Put(Vec bytes, Mask keep) {
    char* w = w_;
    Store(w, Compress(keep, bytes));
    w += PopCount(keep);
    w_ = w;
    if (w >= buffer_ + kSize) Flush();
  }

  // Single bytes, for a unit that runs past the last block.
  void PutBytes(const Byte* src, std::size_t n) {
    std::memcpy(w_, src, n);
    w_ += n;
  }

  void Flush() {
    out_.append(buffer_, static_cast<std::size_t>(w_ - buffer_));
    w_ = buffer_;
  }

 private:
  static constexpr std::size_t kSize = 4096;
  std::string& out_;
  char* w_;
  // Room for one more block.
  alignas(64) char buffer_[kSize + kBlock];
};

}  // namespace porone::detail::PORONE_AVX512_NAMESPACE
