// The 8254 and 8259 on their own.
#include <gtest/gtest.h>

#include "pc/PcError.h"
#include "pc/devices/Pic8259.h"
#include "pc/devices/Pit8254.h"

namespace pc {
namespace {

void Program(Pit8254& pit, uint8_t control, std::initializer_list<uint8_t> count, uint64_t now) {
  pit.Write(0x43, control, now);
  for (uint8_t b : count) pit.Write(0x40, b, now);
}

TEST(Pit8254, TicksEveryReloadCountsFromTheCountWrite) {
  Pit8254 pit;
  Program(pit, 0x34, {0xA9, 0x04}, 1000);
  EXPECT_EQ(pit.NextTick(), 1000u + 1193);
  EXPECT_EQ(pit.TakeTicks(1000 + 1192), 0u);
  EXPECT_EQ(pit.TakeTicks(1000 + 1193), 1u);
  EXPECT_EQ(pit.TakeTicks(1000 + 1193 * 11 + 5), 10u);
  EXPECT_EQ(pit.NextTick(), 1000u + 1193 * 12);
}

TEST(Pit8254, ControlWordStopsTheCounterUntilTheCountIsComplete) {
  Pit8254 pit;
  pit.Write(0x43, 0x34, 0);
  EXPECT_EQ(pit.NextTick(), Pit8254::kNever);
  pit.Write(0x40, 0x10, 50);
  EXPECT_EQ(pit.NextTick(), Pit8254::kNever) << "only the low byte so far";
  pit.Write(0x40, 0x00, 60);
  EXPECT_EQ(pit.NextTick(), 60u + 16);
}

TEST(Pit8254, CountWhileCountingIsLoadedAtThePeriodsEnd) {
  Pit8254 pit;
  Program(pit, 0x34, {100, 0}, 0);
  pit.Write(0x40, 10, 30);
  pit.Write(0x40, 0, 30);
  EXPECT_EQ(pit.Reload(), 100u);
  EXPECT_EQ(pit.TakeTicks(100), 1u);
  EXPECT_EQ(pit.Reload(), 10u);
  EXPECT_EQ(pit.TakeTicks(135), 3u);  // 110, 120, 130
}

TEST(Pit8254, DivisorZeroIs65536AndPowerOnIsMode3) {
  Pit8254 pit;
  EXPECT_EQ(pit.Mode(), 3);
  EXPECT_EQ(pit.Reload(), 65536u);
  Program(pit, 0x34, {0, 0}, 7);
  EXPECT_EQ(pit.Reload(), 65536u);
  EXPECT_EQ(pit.TakeTicks(7 + 65536 * 3), 3u);
}

TEST(Pit8254, LatchedCountReadsLowThenHigh) {
  Pit8254 pit;
  Program(pit, 0x34, {0x00, 0x10}, 0);  // 4096
  pit.Write(0x43, 0x00, 0x100);         // latch at 0x100 counts in
  const uint8_t lo = pit.Read(0x40, 0x200), hi = pit.Read(0x40, 0x300);
  EXPECT_EQ(lo | hi << 8, 0x1000 - 0x100);
}

TEST(Pit8254, UnmodelledSettingsThrow) {
  Pit8254 pit;
  for (uint8_t control : {0x30, 0x32, 0x38, 0x3A, 0x35}) {
    EXPECT_THROW(pit.Write(0x43, control, 0), PcError) << int(control);
  }
  EXPECT_NO_THROW(pit.Write(0x43, 0x76, 0)) << "channel 1 is not modelled but harmless";
}

TEST(Pic8259, OnePendingRequestPerLineTheRestLost) {
  Pic8259 pic;
  EXPECT_TRUE(pic.Raise(0));
  EXPECT_FALSE(pic.Raise(0));
  EXPECT_FALSE(pic.Raise(0));
  EXPECT_EQ(pic.Stats(0).raised, 3u);
  EXPECT_EQ(pic.Stats(0).lost, 2u);
  EXPECT_EQ(pic.Deliverable(), 0);
  EXPECT_EQ(pic.Acknowledge(0), 0x08);
  EXPECT_EQ(pic.Deliverable(), -1);
}

TEST(Pic8259, InServiceBlocksUntilEoi) {
  Pic8259 pic;
  pic.Raise(0);
  pic.Acknowledge(0);
  EXPECT_TRUE(pic.Raise(0)) << "a new request while in service is pending, not lost";
  EXPECT_EQ(pic.Deliverable(), -1);
  pic.Raise(1);
  EXPECT_EQ(pic.Deliverable(), -1) << "lower priority waits too";
  pic.Write(0x20, 0x20);  // non-specific EOI
  EXPECT_EQ(pic.Isr(), 0);
  EXPECT_EQ(pic.Deliverable(), 0) << "timer before keyboard";
  EXPECT_EQ(pic.Acknowledge(0), 0x08);
  pic.Write(0x20, 0x60);  // specific EOI, IRQ0
  EXPECT_EQ(pic.Deliverable(), 1);
  EXPECT_EQ(pic.Acknowledge(1), 0x09);
}

TEST(Pic8259, MaskHoldsRequests) {
  Pic8259 pic;
  pic.Write(0x21, 0x01);
  EXPECT_EQ(pic.Read(0x21), 0x01);
  pic.Raise(0);
  EXPECT_EQ(pic.Deliverable(), -1);
  pic.Write(0x21, 0x00);
  EXPECT_EQ(pic.Deliverable(), 0);
  EXPECT_EQ(pic.Read(0x20), 0x01) << "IRR reads by default";
}

}  // namespace
}  // namespace pc
