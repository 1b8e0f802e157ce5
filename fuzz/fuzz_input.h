#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// What the fuzz targets share: how a broken property ends the run, and how control bytes
// choose the shape of a source.
namespace edi::fuzz {

// Ends the run when a property does not hold; libFuzzer keeps the input that broke it.
inline void Require(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what.c_str());
  std::abort();
}

// The bytes a source hands out per read: single bytes, sizes around the header's 125 bytes
// and the reader's 4096-byte buffer, and everything at once.
inline std::size_t ChunkOf(std::uint8_t control) {
  constexpr std::size_t kChunks[] = {1, 2, 7, 124, 125, 4095, 4097, std::size_t{1} << 20};
  return kChunks[control % 8];
}

}  // namespace edi::fuzz
