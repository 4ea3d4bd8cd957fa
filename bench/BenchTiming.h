// The timing loop every benchmark program shares: a batch of operations is
// run until the time for its case is used up, then ns per operation and
// operations per second are printed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace bench {

// Keeps results alive so that the compiler cannot drop the measured work.
inline volatile long long Sink = 0;
// How long each case runs; programs set it from their command line.
inline double SecondsPerCase = 0.2;

// Runs Batch (which performs BatchSize operations and returns a checksum)
// until the time per case is used up and prints the figures.
inline void Measure(const char* Name, int BatchSize, const std::function<long long()>& Batch) {
  using Clock = std::chrono::steady_clock;
  for (int warm = 0; warm < 3; ++warm) Sink = Sink + Batch();
  long long ops = 0, sum = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(SecondsPerCase);
  auto now = start;
  do {
    sum += Batch();
    ops += BatchSize;
    now = Clock::now();
  } while (now < end);
  Sink = Sink + sum;
  const double ns =
      std::chrono::duration<double, std::nano>(now - start).count() / static_cast<double>(ops);
  std::printf("  %-52s %11.1f ns/op %13.0f ops/s\n", Name, ns, 1e9 / ns);
}

// Runs a whole job three times and gives the shortest run in seconds, so a
// busy moment of the machine does not decide the figure.
inline double BestSeconds(const std::function<void()>& ARun) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ARun();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace bench
