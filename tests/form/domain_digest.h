#pragma once
// Digests of the form's domain as computed on x86-64 (domain_check --print),
// where every stored double was also checked against the x87 unit. Any
// platform must reproduce them bit for bit.
#include <cstdint>

namespace pesalibra::domain {
inline constexpr std::uint64_t recordedMassDigest = 0x19e203765d023f8dULL;
inline constexpr std::uint64_t recordedSampleDigest = 0x2e7a28a47d6fa438ULL;
inline constexpr std::uint64_t recordedFullDigest = 0x09562af94ddeff2dULL;
}  // namespace pesalibra::domain
