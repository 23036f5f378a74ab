#pragma once
// The form's whole domain: every whole weight and height from 1 to 999 (the
// stored mass index and the text the index line shows for it), and for every
// age 0 to 999 and sex ("", "M", "F") the stored adjusted index and the
// verdict. Digests of it, recorded on x86-64, show that another platform
// computes the same doubles and texts.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "form/indices.h"
#include "format/picture.h"

namespace pesalibra::domain {

constexpr int largest = 999;
constexpr int pairCount = largest * largest;
constexpr std::array<std::string_view, 3> sexes = {"", "M", "F"};

// FNV-1a, 64 bits, over the bytes fed to it.
class Digest {
 public:
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      value_ = (value_ ^ bytes[i]) * 0x100000001b3ULL;
    }
  }
  void add(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    add(&bits, sizeof bits);
  }
  void add(std::string_view text) {
    add(text.data(), text.size());
    add("\n", 1);
  }
  void add(std::uint64_t x) { add(&x, sizeof x); }
  [[nodiscard]] std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

// The characters picture output writes, collected.
class StringSink final : public CharacterSink {
 public:
  void writeChar(std::uint8_t code) override { text.push_back(static_cast<char>(code)); }
  void endLine() override {}
  std::string text;
};

// What the index line shows for a mass index: its field of the picture.
inline std::string shownIndex(double massIndex) {
  StringSink sink;
  writeUsingPicture(sink, "###.##", massIndex);
  return sink.text;
}

// The stored mass index of each pair, weight-major: index (w - 1) x 999 + (h - 1).
inline std::vector<double> massIndices() {
  std::vector<double> result;
  result.reserve(pairCount);
  for (int weight = 1; weight <= largest; ++weight) {
    for (int height = 1; height <= largest; ++height) {
      result.push_back(massIndexOf(weight, height));
    }
  }
  return result;
}

// Every mass index and its text, in pair order.
inline std::uint64_t massDigest(const std::vector<double>& masses) {
  Digest digest;
  for (const double mass : masses) {
    digest.add(mass);
    digest.add(shownIndex(mass));
  }
  return digest.value();
}

// The verdict as recomputeIndices gives it: empty for age 0.
inline std::string_view verdictOf(double massIndex, int age, double adjustedIndex) {
  return massIndex == 0 || age == 0 ? std::string_view{} : verdictBand(adjustedIndex);
}

// The adjusted index and verdict of every pair at one age and sex.
inline std::uint64_t verdictDigest(const std::vector<double>& masses, int age, std::string_view sex) {
  Digest digest;
  for (const double mass : masses) {
    const double adjusted = adjustedIndexOf(mass, age, sex);
    digest.add(adjusted);
    digest.add(verdictOf(mass, age, adjusted));
  }
  return digest.value();
}

// Chunk digests (one per age and sex, ages ascending, sexes in the order above) combined in order.
inline std::uint64_t combine(const std::vector<std::uint64_t>& chunks) {
  Digest digest;
  for (const std::uint64_t chunk : chunks) {
    digest.add(chunk);
  }
  return digest.value();
}

// The ages every platform's unit suite checks; the long check covers all.
constexpr std::array<int, 5> sampleAges = {0, 1, 30, 64, 999};

}  // namespace pesalibra::domain
