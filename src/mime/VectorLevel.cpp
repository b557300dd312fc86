// SPDX-License-Identifier: MIT
#include "mime/VectorLevel.h"

namespace tessel {
namespace {

VectorLevel DetectVectorLevel() {
#if defined(__x86_64__)
  // SSE2 is part of every x86-64 processor; the wider sets are asked of the processor at run time.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
      __builtin_cpu_supports("avx512bitalg") && __builtin_cpu_supports("bmi2"))
    return VectorLevel::Avx512;
  if (__builtin_cpu_supports("avx2")) return VectorLevel::Avx2;
  if (__builtin_cpu_supports("ssse3")) return VectorLevel::Ssse3;
  return VectorLevel::Sse2;
#else
  return VectorLevel::Scalar;
#endif
}

}  // namespace

VectorLevel BestVectorLevel() {
  static const VectorLevel best = DetectVectorLevel();
  return best;
}

VectorLevel UsableVectorLevel(VectorLevel wanted) {
  const VectorLevel best = BestVectorLevel();
  return static_cast<int>(wanted) < static_cast<int>(best) ? wanted : best;
}

}  // namespace tessel
