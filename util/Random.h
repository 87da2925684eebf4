#pragma once
// The source of randomness of the draws. A normal run seeds from the system and
// reseeds where the rules say so; tests install a seeded generator.
#include <cstdint>
#include <memory>
#include <random>

namespace nimbrel {

class TRandomSource {
 public:
  virtual ~TRandomSource() = default;
  // Uniform in [0, n); n > 0.
  virtual uint32_t Below(uint32_t n) = 0;
  // Reseed from the system (a seeded source for tests keeps its sequence).
  virtual void Reseed() = 0;
};

class TSeededRandom : public TRandomSource {
 public:
  explicit TSeededRandom(uint64_t seed) : engine_(seed) {}
  uint32_t Below(uint32_t n) override;
  void Reseed() override {}

 private:
  std::mt19937_64 engine_;
};

TRandomSource& Random();
// Installs a source (nullptr restores the system-seeded one).
void SetRandomSource(std::unique_ptr<TRandomSource> source);

}  // namespace nimbrel
