// The bit rate's clock: bytes earned over a stretch, exact over long stretches, the time
// of the next byte, and a new stretch after quiet or a change of rate.
#include "platform/host/lines/pacer.h"

#include <gtest/gtest.h>

namespace {

using platform::Pacer;
using namespace std::chrono_literals;

const Pacer::Clock::time_point kStart{1000s};

// A pacer at `rate` bits per second, 10 bits a character, its stretch begun at kStart.
void begin(Pacer& pacer, unsigned rate, unsigned bits = 10) {
  pacer.setRate(rate, bits);
  Pacer::Clock::time_point next{};
  pacer.budget(kStart, next, 4096);  // takes the change of rate in: quiet
  pacer.start(kStart);
}

TEST(Pacer, QuietUntilAStretchBegins) {
  Pacer pacer;
  Pacer::Clock::time_point next{};
  EXPECT_TRUE(pacer.idle());
  EXPECT_EQ(pacer.budget(kStart + 10s, next, 4096), 0u);
  pacer.start(kStart);
  EXPECT_FALSE(pacer.idle());
  // 9600 bits a second, 10 a character: 960 characters in a second.
  EXPECT_EQ(pacer.budget(kStart + 1s, next, 4096), 960u);
}

TEST(Pacer, EarnsWhatTheRateCarriesAndNoMore) {
  struct Case {
    unsigned rate, bits;
    std::chrono::nanoseconds after;
    std::size_t taken, expected;
  };
  const Case cases[] = {
      {115200, 10, 1s, 0, 4096},       // capped at what the caller takes
      {115200, 10, 100ms, 0, 1152},    // 11520 a second
      {115200, 10, 100ms, 1000, 152},  // less what was taken
      {2400, 11, 1s, 0, 218},          // 8 data bits, parity, 1 stop: 2400 / 11 = 218.18
      {110, 11, 1s, 0, 10},
      {9600, 10, 1041666ns, 0, 0},  // the first byte is due at 1.0416667 ms
      {9600, 10, 1041667ns, 0, 1},
  };
  for (const Case& c : cases) {
    Pacer pacer;
    begin(pacer, c.rate, c.bits);
    pacer.took(c.taken);
    Pacer::Clock::time_point next{};
    EXPECT_EQ(pacer.budget(kStart + c.after, next, 4096), c.expected)
        << c.rate << " after " << c.after.count() << " ns";
  }
}

TEST(Pacer, ExactOverAnHour) {
  // 115200 bits a second for an hour is 41,472,000 characters exactly; a rounded time
  // per byte (86.8 us) would be off by thousands.
  Pacer pacer;
  begin(pacer, 115200);
  std::uint64_t total = 0;
  Pacer::Clock::time_point next{};
  for (auto at = kStart; at <= kStart + 3600s; at += 250ms) {
    std::size_t n = pacer.budget(at, next, ~std::size_t{0});
    pacer.took(n);
    total += n;
  }
  EXPECT_EQ(total, 41472000u);
}

TEST(Pacer, TellsWhenTheNextByteIsDue) {
  Pacer pacer;
  begin(pacer, 9600);
  pacer.took(3);  // three characters taken: the fourth is due at 4 x 1.0416667 ms
  Pacer::Clock::time_point next{};
  EXPECT_EQ(pacer.budget(kStart + 2ms, next, 4096), 0u);
  EXPECT_EQ(next - kStart, 4166666ns);
  // Taken all that is due (3 by 3.5 ms): the next is still the fourth.
  next = {};
  EXPECT_EQ(pacer.budget(kStart + 3500us, next, 4096), 0u);
  EXPECT_EQ(next - kStart, 4166666ns);
}

TEST(Pacer, ARestartOrANewRateBeginsAfresh) {
  Pacer pacer;
  begin(pacer, 9600);
  Pacer::Clock::time_point next{};
  // The sender was slower than the line: the empty time before earns nothing, and what
  // was taken before counts against nothing after.
  pacer.took(50);
  pacer.restart(kStart + 10s);
  EXPECT_EQ(pacer.budget(kStart + 10s + 100ms, next, 4096), 96u);
  // A new rate ends the stretch: quiet until the next bytes come.
  pacer.setRate(115200, 10);
  EXPECT_EQ(pacer.budget(kStart + 20s, next, 4096), 0u);
  EXPECT_TRUE(pacer.idle());
  pacer.start(kStart + 20s);
  EXPECT_EQ(pacer.budget(kStart + 20s + 100ms, next, 4096), 1152u);
  pacer.quiet();
  EXPECT_EQ(pacer.budget(kStart + 30s, next, 4096), 0u);
}

}  // namespace
