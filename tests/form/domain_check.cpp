// The form's whole domain, about 3 x 10^9 combinations: every age 0-999, sex
// ("", "M", "F") and whole weight and height 1-999. Compares the digest of all
// stored mass indices, shown index texts, adjusted indices and verdicts with
// the one recorded on x86-64, and where the x87 unit exists compares every
// stored double with the one it computes. Parallel over ages.
//
//   domain_check [--threads N] [--print]
//
// --print writes the digests as domain_digest.h expects them. Exit status 0
// when everything agrees.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "form/domain.h"
#include "form/domain_digest.h"
#include "format/x87_oracle.h"

namespace {

using namespace pesalibra;

#ifdef PESALIBRA_HAVE_X87
constexpr double ageOffset = 0.99599999189376831;
constexpr double femaleCorrection = 0.10999999940395355;
constexpr double maleCorrection = 0.070000000298023224;

// The adjusted index as the x87 unit computes it, in the formula's order.
double x87Adjusted(double mass, int age, int sex) {
  const long double female = sex == 2 ? -1.0L : 0.0L;
  const long double male = sex == 1 ? -1.0L : 0.0L;
  const long double ageTerm = 1.0L / (static_cast<long double>(age) + 1.0L) + static_cast<long double>(ageOffset);
  const long double sexTerm =
      female * static_cast<long double>(femaleCorrection) - male * static_cast<long double>(maleCorrection) + 1.0L;
  return static_cast<double>(ageTerm / sexTerm * static_cast<long double>(mass));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  bool print = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (std::strcmp(argv[i], "--print") == 0) {
      print = true;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const std::vector<double> masses = domain::massIndices();
  const std::uint64_t massDigest = domain::massDigest(masses);

  constexpr int ages = 1000;
  const int sexCount = static_cast<int>(domain::sexes.size());
  std::vector<std::uint64_t> chunks(static_cast<std::size_t>(ages * sexCount));
  std::atomic<int> nextAge{0};
  std::atomic<long long> differences{0};
  const auto work = [&] {
    for (int age = nextAge++; age < ages; age = nextAge++) {
      for (int sex = 0; sex < sexCount; ++sex) {
        const auto sexText = domain::sexes[static_cast<std::size_t>(sex)];
        chunks[static_cast<std::size_t>(age * sexCount + sex)] = domain::verdictDigest(masses, age, sexText);
#ifdef PESALIBRA_HAVE_X87
        for (std::size_t i = 0; i < masses.size(); ++i) {
          const double adjusted = adjustedIndexOf(masses[i], age, sexText);
          if (adjusted != x87Adjusted(masses[i], age, sex) && ++differences <= 10) {
            std::fprintf(stderr, "differs from the x87 unit: age %d sex '%s' pair %zu\n", age,
                         std::string(sexText).c_str(), i);
          }
        }
#endif
      }
    }
  };
#ifdef __EMSCRIPTEN__
  threads = 1;  // no threads under node
  work();
#else
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back(work);
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
#endif
  std::vector<std::uint64_t> sampleChunks;
  for (const int age : domain::sampleAges) {
    for (int sex = 0; sex < sexCount; ++sex) {
      sampleChunks.push_back(chunks[static_cast<std::size_t>(age * sexCount + sex)]);
    }
  }
  const std::uint64_t sampleDigest = domain::combine(sampleChunks);
  const std::uint64_t fullDigest = domain::combine(chunks);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (print) {
    std::printf("inline constexpr std::uint64_t recordedMassDigest = 0x%016llxULL;\n",
                static_cast<unsigned long long>(massDigest));
    std::printf("inline constexpr std::uint64_t recordedSampleDigest = 0x%016llxULL;\n",
                static_cast<unsigned long long>(sampleDigest));
    std::printf("inline constexpr std::uint64_t recordedFullDigest = 0x%016llxULL;\n",
                static_cast<unsigned long long>(fullDigest));
  }
  const long long combinations = static_cast<long long>(ages) * sexCount * domain::pairCount;
  const bool same = massDigest == domain::recordedMassDigest && sampleDigest == domain::recordedSampleDigest &&
                    fullDigest == domain::recordedFullDigest;
#ifdef PESALIBRA_HAVE_X87
  std::printf("x87 comparison: %lld of %lld adjusted indices differ\n", differences.load(), combinations);
#else
  std::printf("x87 comparison: no x87 unit on this platform\n");
#endif
  std::printf("%d pairs, %lld combinations in %.1f s on %u threads; digests %s the recorded ones\n", domain::pairCount,
              combinations, seconds, threads, same ? "match" : "DIFFER FROM");
  return same && differences == 0 ? 0 : 1;
}
