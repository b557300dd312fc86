// SPDX-License-Identifier: MIT
#pragma once

namespace tessel {

/// The vector instructions a decoder may use. Every level gives the same bytes; the wider ones only go faster.
enum class VectorLevel { Scalar, Sse2, Ssse3, Avx2, Avx512 };
// Avx512 means AVX-512 BW with VBMI2 (byte compression) and BITALG (bit lookups); what has no 512-bit loop of
// its own runs as Avx2.

/// The widest level this processor runs; Scalar on machines other than x86-64.
VectorLevel BestVectorLevel();

/// `wanted`, lowered to what this processor runs.
VectorLevel UsableVectorLevel(VectorLevel wanted);

}  // namespace tessel
