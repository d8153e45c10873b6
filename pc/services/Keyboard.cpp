#include "pc/services/Keyboard.h"

#include "pc/PcError.h"
#include "pc/services/Rom.h"

namespace pc {
namespace {
constexpr uint8_t kBreakBit = 0x80;
}  // namespace

void Keyboard::Reset() {
  m_.SetBdaWord(bda::kKbdStart, bda::kKbdBuffer);
  m_.SetBdaWord(bda::kKbdEnd, bda::kKbdBuffer + 32);
  m_.SetBdaWord(bda::kKbdHead, bda::kKbdBuffer);
  m_.SetBdaWord(bda::kKbdTail, bda::kKbdBuffer);
  m_.SetBda(bda::kShiftFlags, 0);
  m_.SetBda(bda::kShiftFlags + 1, 0);
  m_.SetBda(bda::kBreakFlag, 0);
}

void Keyboard::AddScript(const std::vector<KeyItem>& items) {
  pending_.insert(pending_.end(), items.begin(), items.end());
}

uint16_t Keyboard::Next(uint16_t ptr) const {
  ptr = uint16_t(ptr + 2);
  if (ptr >= m_.BdaWord(bda::kKbdEnd)) ptr = m_.BdaWord(bda::kKbdStart);
  return ptr;
}

bool Keyboard::BufferEmpty() const { return m_.BdaWord(bda::kKbdHead) == m_.BdaWord(bda::kKbdTail); }

uint16_t Keyboard::Peek() const { return m_.BdaWord(m_.BdaWord(bda::kKbdHead)); }

uint16_t Keyboard::Pop() {
  const uint16_t head = m_.BdaWord(bda::kKbdHead);
  const uint16_t key = m_.BdaWord(head);
  m_.SetBdaWord(bda::kKbdHead, Next(head));
  return key;
}

bool Keyboard::Push(uint16_t key) {
  const uint16_t tail = m_.BdaWord(bda::kKbdTail), next = Next(tail);
  if (next == m_.BdaWord(bda::kKbdHead)) return false;  // full: 15 keys
  m_.SetBdaWord(tail, key);
  m_.SetBdaWord(bda::kKbdTail, next);
  return true;
}

void Keyboard::Flush() { m_.SetBdaWord(bda::kKbdHead, m_.BdaWord(bda::kKbdTail)); }

// Moves the next scripted or typed key into the BIOS buffer. Ctrl-Break in
// the stream is reported and taken out of it.
Keyboard::Refill Keyboard::RefillFromSources() {
  if (pending_.empty()) return Refill::None;
  const KeyItem item = pending_.front();
  pending_.pop_front();
  if (item.isBreak) return Refill::Break;
  Push(item.key);
  return Refill::Key;
}

void Keyboard::Service16(ServiceHost& host, const std::function<void()>& wait) {
  CpuBackend& cpu = host.Cpu();
  const uint8_t ah = Hi(cpu.Get(Reg::AX));
  switch (ah) {
    case 0x00:
    case 0x10:
    case 0x01:
    case 0x11: {
      const bool read = ah == 0x00 || ah == 0x10;
      if (BufferEmpty()) {
        switch (RefillFromSources()) {
          case Refill::Break:
            // As the BIOS keyboard handler does on Ctrl-Break: buffer
            // flushed, break flag set, INT 1Bh called, key 0000h stored.
            Flush();
            m_.SetBda(bda::kBreakFlag, m_.Bda(bda::kBreakFlag) | kBreakBit);
            host.ContinueRomAt(rom::kInt16Break);
            return;
          case Refill::Key: break;
          case Refill::None:
            if (!read) {
              host.SetCallerFlag(flag::kZero, true);
              return;
            }
            if (!live_) {
              host.NoKeyCanCome(host.Describe(0x16));
              return;
            }
            host.ContinueRomAt(rom::kInt16);
            wait();
            return;
        }
      }
      if (read) {
        cpu.Set(Reg::AX, Pop());
      } else {
        cpu.Set(Reg::AX, Peek());
        host.SetCallerFlag(flag::kZero, false);
      }
      return;
    }
    case 0x02: cpu.Set(Reg::AX, (cpu.Get(Reg::AX) & 0xFF00) | m_.Bda(bda::kShiftFlags)); return;
    case 0x12: cpu.Set(Reg::AX, uint16_t(m_.Bda(bda::kShiftFlags + 1) << 8 | m_.Bda(bda::kShiftFlags))); return;
    case 0x05: cpu.Set(Reg::AX, (cpu.Get(Reg::AX) & 0xFF00) | (Push(uint16_t(cpu.Get(Reg::CX))) ? 0 : 1)); return;
    default: throw PcError(status::kGuestStuck, "unhandled " + host.Describe(0x16));
  }
}

void Keyboard::Service09(ServiceHost& host) {
  CpuBackend& cpu = host.Cpu();
  const uint32_t ax = cpu.Get(Reg::AX);
  if (Hi(ax) == rom::kKbdStoreBreak) {
    Push(0x0000);
    return;
  }
  bool isBreak = false;
  if (breaks_ > 0) {
    --breaks_;
    Flush();
    m_.SetBda(bda::kBreakFlag, m_.Bda(bda::kBreakFlag) | kBreakBit);
    isBreak = true;
  }
  cpu.Set(Reg::AX, (ax & 0xFF00) | (isBreak ? 1 : 0));
}

int Keyboard::TakeCharNoWait() {
  if (BufferEmpty()) {
    if (pending_.empty()) return -1;
    const KeyItem item = pending_.front();
    pending_.pop_front();
    if (item.isBreak) {
      // DOS direct input does not check for Ctrl-Break; hand it to INT 09h.
      PostBreak();
      return -1;
    }
    Push(item.key);
  }
  return Pop() & 0xFF;
}

void StreamKeys::Decode(std::string& bytes, std::vector<uint16_t>& keys) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const bool afterCr = afterCr_;
    afterCr_ = c == 0x0D;
    if (c == 0x0D || c == 0x0A) {
      if (!(c == 0x0A && afterCr)) keys.push_back(KeyWordFor(0x0D));
      ++i;
      continue;
    }
    const size_t taken = AppendTypedKey(bytes, i, keys, invalid_);
    if (taken == 0) {  // the rest comes with the next read
      afterCr_ = afterCr;
      break;
    }
    i += taken;
  }
  bytes.erase(0, i);
}

}  // namespace pc
