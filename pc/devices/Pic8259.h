// 8259 interrupt controller (the master: IRQ0 timer, IRQ1 keyboard).
// Each line holds at most one pending request: a request raised while the
// line's request bit is still set is lost, as on a PC.
#pragma once

#include <cstdint>

namespace pc {

class Pic8259 {
 public:
  // Sets the request bit of `irq`; false if it was already set (lost).
  bool Raise(int irq);
  // Ticks that fell while a request was already pending, counted only.
  void CountLost(int irq, uint64_t n) {
    stats_[irq].raised += n;
    stats_[irq].lost += n;
  }
  // Highest-priority request that is unmasked and not blocked by an
  // interrupt in service of the same or higher priority; -1 if none.
  int Deliverable() const;
  // The CPU takes `irq`: request bit to in-service bit. Returns its vector.
  uint8_t Acknowledge(int irq);

  void Write(uint16_t port, uint8_t value);
  uint8_t Read(uint16_t port) const;

  uint8_t Irr() const { return irr_; }
  uint8_t Isr() const { return isr_; }
  uint8_t Imr() const { return imr_; }

  struct LineStats {
    uint64_t raised = 0, lost = 0, delivered = 0;
  };
  const LineStats& Stats(int irq) const { return stats_[irq & 7]; }

 private:
  uint8_t irr_ = 0, isr_ = 0;
  uint8_t imr_ = 0xFC;  // timer and keyboard enabled, as the BIOS leaves them
  uint8_t base_ = 0x08;
  bool readIsr_ = false;
  int initStep_ = 0;  // ICW2.. still expected after an ICW1
  bool expectIcw4_ = false;
  LineStats stats_[8];
};

}  // namespace pc
