#include "pc/devices/Pic8259.h"

namespace pc {
namespace {
constexpr uint16_t kCommand = 0x20;
constexpr uint16_t kData = 0x21;
}  // namespace

bool Pic8259::Raise(int irq) {
  const uint8_t bit = uint8_t(1u << irq);
  ++stats_[irq].raised;
  if (irr_ & bit) {
    ++stats_[irq].lost;
    return false;
  }
  irr_ |= bit;
  return true;
}

int Pic8259::Deliverable() const {
  const uint8_t candidates = irr_ & ~imr_;
  for (int irq = 0; irq < 8; ++irq) {
    const uint8_t bit = uint8_t(1u << irq);
    if (isr_ & bit) return -1;  // this or a higher priority is in service
    if (candidates & bit) return irq;
  }
  return -1;
}

uint8_t Pic8259::Acknowledge(int irq) {
  const uint8_t bit = uint8_t(1u << irq);
  irr_ &= ~bit;
  isr_ |= bit;
  ++stats_[irq].delivered;
  return uint8_t(base_ + irq);
}

void Pic8259::Write(uint16_t port, uint8_t value) {
  if (port == kCommand) {
    if (value & 0x10) {  // ICW1: start of initialisation
      initStep_ = 2;
      expectIcw4_ = value & 1;
      imr_ = 0;
      isr_ = 0;
      irr_ = 0;
      return;
    }
    if ((value & 0x18) == 0x08) {  // OCW3
      if (value & 0x02) readIsr_ = value & 0x01;
      return;
    }
    // OCW2: end of interrupt.
    const int op = value >> 5;
    if (op == 1) {  // non-specific: the highest priority in service
      for (int irq = 0; irq < 8; ++irq)
        if (isr_ & (1u << irq)) {
          isr_ &= uint8_t(~(1u << irq));
          break;
        }
    } else if (op == 3) {  // specific
      isr_ &= uint8_t(~(1u << (value & 7)));
    }
    return;
  }
  if (port != kData) return;
  if (initStep_ == 2) {
    base_ = value & 0xF8;
    initStep_ = 3;  // ICW3 follows: this PC has a single controller's view
    return;
  }
  if (initStep_ == 3) {
    initStep_ = expectIcw4_ ? 4 : 0;
    return;
  }
  if (initStep_ == 4) {
    initStep_ = 0;
    return;
  }
  imr_ = value;
}

uint8_t Pic8259::Read(uint16_t port) const {
  if (port == kData) return imr_;
  return readIsr_ ? isr_ : irr_;
}

}  // namespace pc
