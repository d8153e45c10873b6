#include <ostream>
#include <string>

#include "DriverTestSupport.h"
#include "driver/Catalogue.h"
#include "runtime/RunError.h"

extern "C" void TaktMain();

// The run walks this table in place of the real one, whose rows name the
// kernel modules' far pointers.
namespace {
const FarPtr CalibrationKernel = {0x0100, 0x2000};
const FarPtr JumpKernel = {0x0200, 0x3000};
}  // namespace

const CatalogueRow CatalogueRows[] = {
    {1, 1, "calibration", &CalibrationKernel, Real48FromInt32(1)},
    {26, 7, "jump", &JumpKernel, Real48FromInt32(100)},
};
const uint16_t CatalogueRowCount = 2;

namespace {

constexpr Real48 CpuHz3066 = {{0x00A0, 0x7280, 0x36BF}};  // 3.066 x 10^9, stored twice
const char Prompt[] = "Введите частоту CPU в GHz(например, 3.066)=";

class TaktMainTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    fake_kernel::Kernel.Seconds = [](long double n) { return n / (CalibrationPending ? 100.0L : 50.0L); };
  }

  // Runs the program; returns the run-time error it ended with, or 0.
  static uint16_t Run(std::initializer_list<fake_console::ScriptedLine> lines) {
    for (const auto& line : lines) fake_console::AddLine(line.Text, line.EndOfFile);
    try {
      TaktMain();
    } catch (const RunErrorRaised& e) {
      return e.Code;
    }
    return 0;
  }

  static std::string Dialogue() { return "[9]\r\n\r\n" + std::string(Prompt); }
};

TEST_F(TaktMainTest, WholeRun) {
  ASSERT_EQ(Run({{"3.066"}, {""}}), 0);
  EXPECT_EQ(fake_console::Console.InitCalls, 1);
  EXPECT_EQ(fake_kernel::Kernel.InitTimerCalls, 1);
  EXPECT_EQ(fake_kernel::Kernel.ConsoleInitCallsAtInitTimer, 1);
  EXPECT_EQ(fake_kernel::Kernel.BytesWrittenAtInitTimer, 0u);

  EXPECT_TRUE(Real48SameBits(CpuHz, CpuHz3066)) << CpuHz;
  EXPECT_FALSE(CalibrationPending);
  const std::string text = fake_console::ColoredText();
  EXPECT_EQ(text.substr(0, text.find("calibration=")), Dialogue() + "[4]Пустые циклы проверки:\r\n[7]");
  EXPECT_NE(text.find("\r\n[4]Переходы:\r\n[7]jump="), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  // The first test is the calibration run, the jump test runs with 3.0.
  const auto& runs = fake_kernel::Kernel.Runs;
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().Kernel, CalibrationKernel);
  EXPECT_EQ(Ext(runs.front().MinDuration), 2);
  EXPECT_EQ(runs.back().Kernel, JumpKernel);
  EXPECT_EQ(Ext(runs.back().MinDuration), 3);

  // The final Enter is waited for.
  EXPECT_EQ(fake_console::Console.LinesRead, 2);
}

TEST_F(TaktMainTest, WaitsForAFinalLine) {
  fake_console::AddLine("3.066");
  EXPECT_THROW(TaktMain(), fake_console::ScriptExhausted);
  EXPECT_EQ(fake_kernel::Kernel.Runs.back().Kernel, JumpKernel) << "the catalogue ran before the wait";
}

TEST_F(TaktMainTest, EmptyLinesBeforeTheNumber) {
  ASSERT_EQ(Run({{""}, {"  "}, {"2 GHz"}, {"anything"}}), 0);
  EXPECT_EQ(Ext(CpuHz), 2e9L);
  EXPECT_EQ(fake_console::Console.LinesRead, 4);
  EXPECT_EQ(fake_console::Text().find(Prompt), fake_console::Text().rfind(Prompt)) << "prompt written once";
}

TEST_F(TaktMainTest, EndOfFileAtThePromptGivesZero) {
  ASSERT_EQ(Run({{"", true}, {""}}), 0);
  EXPECT_TRUE(Real48IsZero(CpuHz));
}

TEST_F(TaktMainTest, NegativeFrequencyIsAccepted) {
  ASSERT_EQ(Run({{"-1.5"}, {""}}), 0);
  EXPECT_EQ(Ext(CpuHz), -1.5e9L);
}

struct FailedEntry {
  const char* Entry;
  uint16_t Error;
};
// The entry names the case (ctest -R).
std::ostream& operator<<(std::ostream& out, const FailedEntry& e) { return out << e.Entry; }

class TaktMainFailureTest : public TaktMainTest, public ::testing::WithParamInterface<FailedEntry> {};

TEST_P(TaktMainFailureTest, EndsBeforeAnyHeading) {
  EXPECT_EQ(Run({{GetParam().Entry}, {""}}), GetParam().Error);
  EXPECT_EQ(fake_console::ColoredText(), Dialogue());
  EXPECT_TRUE(fake_kernel::Kernel.Runs.empty());
}

INSTANTIATE_TEST_SUITE_P(Entries, TaktMainFailureTest,
                         ::testing::Values(FailedEntry{"3,066", RunErrorBadNumber},
                                           FailedEntry{"3.066GHz", RunErrorBadNumber},
                                           FailedEntry{"1e39", RunErrorOverflow},
                                           // The number fits, its product with 10^9 does not.
                                           FailedEntry{"1e30", RunErrorOverflow}));

}  // namespace
