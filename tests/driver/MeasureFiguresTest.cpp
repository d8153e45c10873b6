// MeasureAndReport's figures as handed to WriteScaled. This suite links its
// own WriteScaled, which records each value and writes a "#" in its place.
#include <vector>

#include "DriverTestSupport.h"
#include "driver/KernelCall.h"
#include "driver/MeasureAndReport.h"
#include "driver/WriteScaled.h"
#include "runtime/Console.h"

namespace {
std::vector<Real48> Figures;
}  // namespace

void WriteScaled(Real48 x) {
  Figures.push_back(x);
  ConsoleWriteChar('#');
}

namespace {

constexpr Real48 CpuHz3066 = {{0x00A0, 0x7280, 0x36BF}};

struct Figure {
  long double Exact;   // the formula on the stored values, in exact arithmetic
  long double Approx;  // the figure to a few digits, as worked out by hand
  long double Within;  // half a unit of its last digit
};

class MeasureFiguresTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Figures.clear();
    CpuHz = CpuHz3066;
  }

  static void ExpectFigures(const Figure (&expected)[4]) {
    ASSERT_EQ(Figures.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(WithinOneStep(Figures[i], expected[i].Exact)) << "figure " << i;
      EXPECT_NEAR(Ext(Figures[i]), expected[i].Approx, expected[i].Within) << "figure " << i;
    }
    Figures.clear();
  }
};

TEST_F(MeasureFiguresTest, CalibrationAndMovAxBx) {
  // Calibration: 100 x 2^20 passes in 2.097152 s.
  CalibrationPending = true;
  fake_kernel::Kernel.Seconds = [](long double n) { return n / 50000000.0L; };
  MeasureAndReport(CurrentKernel, "empty", R48(1));
  EXPECT_TRUE(WithinOneStep(EmptyLoopRate, 50000000.000061035L));
  EXPECT_TRUE(WithinOneStep(EmptyLoopRateError, 239560.8944633007L));
  EXPECT_NEAR(Ext(EmptyLoopRateError), 2.3956e5L, 5);
  ExpectFigures({{50000000.000061035L, 5e7L, 1},
                 {239560.8944633007L, 2.3956e5L, 5},
                 {0.4791217889260224L, 0.479L, 0.0005L},
                 {6131.999999992549L, 6.132e3L, 0.5L}});

  // "mov ax, bx": 100 x 2^12 passes in 1.2 s, 2000 instructions per pass.
  fake_kernel::Kernel.Seconds = [](long double n) { return 1.2L * n / 409600.0L; };
  MeasureAndReport(CurrentKernel, "mov ax, bx", R48(2000));
  // NetRate ~ 3.4368e5 and RateError = |D1| ~ 2.8966e3 (D2 ~ 2.8485e3), times K.
  ExpectFigures({{687359037.6972656L, 6.8736e8L, 5e3L},
                 {5793254.1628341675L, 5.7933e6L, 50},
                 {0.8428279610961908L, 0.843L, 0.0005L},
                 {446.0550937503576L, 446.06L, 0.005L}});
  EXPECT_EQ(fake_console::Text(), "empty=# (+-#) (#%) (#%)\r\nmov ax, bx=# (+-#) (#%) (#%)\r\n");
}

TEST_F(MeasureFiguresTest, RateErrorIsTheLargerDeviationInMagnitude) {
  // With an empty-loop uncertainty this wide D2 ~ -9543 outweighs D1 ~ -2621;
  // both are negative, and the uncertainty is written as a magnitude.
  EmptyLoopRate = R48(50000000);
  EmptyLoopRateError = R48(40000000);
  fake_kernel::Kernel.Seconds = [](long double n) { return 1.008192L * n / 409600.0L; };
  MeasureAndReport(CurrentKernel, "wide", R48(2000));
  ExpectFigures({{819200000.0009766L, 8.192e8L, 1},
                 {19086097.876068115L, 9543.05L * 2000, 20},
                 {2.329845932134049L, 2.33L, 0.005L},
                 {374.26757812453434L, 374.27L, 0.005L}});
}

}  // namespace
