#include "edi/pkg/platform/generator.h"

namespace edi::platform {
namespace {
__extension__ using u128 = unsigned __int128;
}  // namespace

Generator& Generator::Process() {
  static Generator generator;
  return generator;
}

// Seeding is one store: the pass re-seeds every five segments, so a generator with a
// large state to fill would cost a visible share of the run.
void Generator::Seed(std::uint64_t seed) {
  std::lock_guard lock(mutex_);
  state_ = seed;
}

// wyrand: one add and one 64x64 multiply per number, with good statistical quality.
std::uint32_t Generator::Next32() {
  state_ += 0xa0761d6478bd642fULL;
  const u128 m = static_cast<u128>(state_) * (state_ ^ 0xe7037ed1a0b428dbULL);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(m >> 64) ^ static_cast<std::uint64_t>(m));
}

// Lemire's multiply-and-reject: exactly uniform, and the rejection is almost never taken.
std::uint32_t Generator::UniformLocked(std::uint32_t n) {
  std::uint64_t m = static_cast<std::uint64_t>(Next32()) * n;
  auto low = static_cast<std::uint32_t>(m);
  if (low < n) {
    const std::uint32_t threshold = static_cast<std::uint32_t>(-n) % n;
    while (low < threshold) {
      m = static_cast<std::uint64_t>(Next32()) * n;
      low = static_cast<std::uint32_t>(m);
    }
  }
  return static_cast<std::uint32_t>(m >> 32);
}

}  // namespace edi::platform
