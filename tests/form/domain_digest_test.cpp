// Every stored mass index and its shown text, and the adjusted index and
// verdict of every pair at sample ages, agree with the digests recorded on
// x86-64 (tests/form/domain_digest.h, written by domain_check --print).
// Where the x87 unit exists, each mass index is also compared with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "form/domain.h"
#include "form/domain_digest.h"
#include "format/x87_oracle.h"
#include "support/hex.h"

namespace pesalibra {
namespace {

TEST(Domain, EveryMassIndexAndItsTextMatchTheRecordedDigest) {
  const std::vector<double> masses = domain::massIndices();
  EXPECT_EQ(domain::massDigest(masses), domain::recordedMassDigest)
      << "0x" << testing::hexNumber(domain::massDigest(masses), 16);
}

TEST(Domain, AdjustedIndicesAndVerdictsAtSampleAgesMatchTheRecordedDigest) {
  const std::vector<double> masses = domain::massIndices();
  std::vector<std::uint64_t> chunks;
  for (const int age : domain::sampleAges) {
    for (const auto sex : domain::sexes) {
      chunks.push_back(domain::verdictDigest(masses, age, sex));
    }
  }
  EXPECT_EQ(domain::combine(chunks), domain::recordedSampleDigest)
      << "0x" << testing::hexNumber(domain::combine(chunks), 16);
}

#ifdef PESALIBRA_HAVE_X87
// The mass index as the x87 unit computes it: the square of height / 100 by
// one multiplication (times 1), the quotient, then the store.
TEST(Domain, EveryMassIndexIsTheOneTheX87UnitStores) {
  int differences = 0;
  for (int weight = 1; weight <= domain::largest; ++weight) {
    for (int height = 1; height <= domain::largest; ++height) {
      const long double metres = static_cast<long double>(height) / 100;
      const long double square = 1.0L * (metres * metres);
      const auto expected = static_cast<double>(static_cast<long double>(weight) / square);
      if (massIndexOf(weight, height) != expected && ++differences <= 5) {
        ADD_FAILURE() << weight << " / " << height;
      }
    }
  }
  EXPECT_EQ(differences, 0);
}
#endif

}  // namespace
}  // namespace pesalibra
