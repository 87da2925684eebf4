/*
 * Supplies random numbers through one replaceable source that the whole process shares. The
 * system-seeded source is built on the first use.
 */
#include "util/Random.h"

#include <chrono>

namespace nimbrel {

uint32_t TSeededRandom::Below(uint32_t n) {
  std::uniform_int_distribution<uint32_t> dist(0, n - 1);
  return dist(engine_);
}

namespace {
class TSystemRandom : public TRandomSource {
 public:
  TSystemRandom() { Reseed(); }
  uint32_t Below(uint32_t n) override {
    std::uniform_int_distribution<uint32_t> dist(0, n - 1);
    return dist(engine_);
  }
  void Reseed() override {
    std::random_device rd;
    auto ticks =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    // Two device values and both halves of the clock are mixed into the seed.
    std::seed_seq seq{rd(), rd(), static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
    engine_.seed(seq);
  }

 private:
  std::mt19937_64 engine_;
};

std::unique_ptr<TRandomSource>& Slot() {
  static std::unique_ptr<TRandomSource> source = std::make_unique<TSystemRandom>();
  return source;
}
}  // namespace

TRandomSource& Random() {
  return *Slot();
}

void SetRandomSource(std::unique_ptr<TRandomSource> source) {
  // The slot is never left empty, so Random can dereference it. Replacing the source destroys the
  // old one, so a reference taken from Random earlier must not be kept.
  Slot() = source ? std::move(source) : std::make_unique<TSystemRandom>();
}

}  // namespace nimbrel
