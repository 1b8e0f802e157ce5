#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// Pearson's test of counts against an even spread, for the tests of random draws.
namespace edi::testkit {

// Pearson's statistic of the counts against an even spread.
inline double ChiSquare(const std::vector<double>& counts) {
  double total = 0;
  for (double c : counts) total += c;
  const double expected = total / static_cast<double>(counts.size());
  double sum = 0;
  for (double c : counts) sum += (c - expected) * (c - expected) / expected;
  return sum;
}

// Far in the tail for a fair spread over this many cells: a test with a fixed seed that
// stays below it never fails by chance.
inline double ChiSquareBound(std::size_t cells) {
  const double df = static_cast<double>(cells - 1);
  return df + 4 * std::sqrt(2 * df);
}

}  // namespace edi::testkit
