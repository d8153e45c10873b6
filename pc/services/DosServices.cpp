#include "pc/services/DosServices.h"

#include "pc/PcError.h"

namespace pc {
namespace {
constexpr uint8_t kDosMajor = 5, kDosMinor = 0;
constexpr uint16_t kErrorInvalidHandle = 6;
constexpr uint32_t kMaxDollarString = 0x10000;
}  // namespace

void DosServices::ConOut(uint8_t ch) {
  if (ch == '\t') {
    do video_.Teletype(' ');
    while (video_.CursorColumn() % 8 != 0);
    return;
  }
  video_.Teletype(ch);
}

void DosServices::Output(uint8_t ch) {
  if (copy_) std::fputc(ch, copy_);
  ConOut(ch);
}

void DosServices::Service21(ServiceHost& host) {
  CpuBackend& cpu = host.Cpu();
  GuestMemory& m = host.Memory();
  const uint32_t ax = cpu.Get(Reg::AX), dx = cpu.Get(Reg::DX);
  switch (Hi(ax)) {
    case 0x02:
      Output(Lo(dx));
      cpu.Set(Reg::AX, (ax & 0xFF00) | Lo(dx));
      return;
    case 0x06:
      if (Lo(dx) == 0xFF) {
        const int ch = keyboard_.TakeCharNoWait();
        cpu.Set(Reg::AX, (ax & 0xFF00) | (ch < 0 ? 0 : ch));
        host.SetCallerFlag(flag::kZero, ch < 0);
        return;
      }
      Output(Lo(dx));
      cpu.Set(Reg::AX, (ax & 0xFF00) | Lo(dx));
      return;
    case 0x09: {
      const uint32_t base = Linear(uint16_t(cpu.Get(Reg::DS)), 0);
      uint16_t off = uint16_t(dx);
      for (uint32_t n = 0;; ++n, ++off) {
        if (n == kMaxDollarString)
          throw PcError(status::kGuestStuck, "no '$' ends the string of " + host.Describe(0x21));
        const uint8_t ch = m.Byte(base + off);
        if (ch == '$') break;
        host.CheckStop();
        Output(ch);
      }
      cpu.Set(Reg::AX, (ax & 0xFF00) | '$');
      return;
    }
    case 0x25: host.SetVector(Lo(ax), uint16_t(cpu.Get(Reg::DS)), uint16_t(dx), VectorChange::Dos25h); return;
    case 0x30:
      cpu.Set(Reg::AX, uint16_t(kDosMinor << 8 | kDosMajor));
      cpu.Set(Reg::BX, 0);
      cpu.Set(Reg::CX, 0);
      return;
    case 0x35: {
      const uint32_t v = m.Vector(Lo(ax));
      cpu.Set(Reg::ES, v >> 16);
      cpu.Set(Reg::BX, v & 0xFFFF);
      return;
    }
    case 0x40: {
      const uint16_t handle = uint16_t(cpu.Get(Reg::BX)), count = uint16_t(cpu.Get(Reg::CX));
      if (handle > 2) {
        cpu.Set(Reg::AX, kErrorInvalidHandle);
        host.SetCallerFlag(flag::kCarry, true);
        return;
      }
      const uint32_t base = Linear(uint16_t(cpu.Get(Reg::DS)), 0);
      for (uint16_t i = 0; i < count; ++i) {
        host.CheckStop();
        Output(m.Byte(base + uint16_t(dx + i)));
      }
      cpu.Set(Reg::AX, count);
      host.SetCallerFlag(flag::kCarry, false);
      return;
    }
    case 0x4C: host.RequestExit(Lo(ax)); return;
    case 0x51:
    case 0x62: cpu.Set(Reg::BX, psp_); return;
    default: throw PcError(status::kGuestStuck, "unhandled " + host.Describe(0x21));
  }
}

void DosServices::Service20(ServiceHost& host) { host.RequestExit(0); }

void DosServices::Service29(ServiceHost& host) { video_.Teletype(Lo(host.Cpu().Get(Reg::AX))); }

}  // namespace pc
