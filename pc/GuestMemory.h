// Where things live in the guest's address space, and small accessors for
// reading and writing guest memory from the host.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pc {

// 1 MiB plus the HMA (FFFF:0010 to FFFF:FFFF), rounded up to whole pages.
constexpr uint32_t kMemorySize = 0x110000;

constexpr uint16_t kBiosDataSeg = 0x0040;
// The program starts in a 4 KiB page of its own, away from the vector table
// and the BIOS data area that the ROM writes on every tick: Unicorn slows
// down stores to pages that also hold translated code.
constexpr uint16_t kEnvironmentSeg = 0x0100;   // the program's environment block
constexpr uint16_t kFirstProgramSeg = 0x0120;  // the PSP of the loaded program
constexpr uint16_t kMemoryTopSeg = 0xA000;     // end of conventional memory (640 KiB)
constexpr uint16_t kVideoSeg = 0xB800;
constexpr uint16_t kRomSeg = 0xF000;

constexpr uint32_t Linear(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 4) + off; }

// BIOS data area offsets (segment 0040h) that the PC keeps up to date.
namespace bda {
constexpr uint16_t kEquipment = 0x10;    // word
constexpr uint16_t kMemoryKiB = 0x13;    // word
constexpr uint16_t kShiftFlags = 0x17;   // byte, and 0x18 the extended flags
constexpr uint16_t kKbdHead = 0x1A;      // word, offset in segment 0040h
constexpr uint16_t kKbdTail = 0x1C;      // word
constexpr uint16_t kKbdBuffer = 0x1E;    // 16 words
constexpr uint16_t kVideoMode = 0x49;    // byte
constexpr uint16_t kColumns = 0x4A;      // word
constexpr uint16_t kPageSize = 0x4C;     // word, bytes
constexpr uint16_t kPageOffset = 0x4E;   // word
constexpr uint16_t kCursorPos = 0x50;    // 8 words, page 0 first: low byte column, high row
constexpr uint16_t kCursorShape = 0x60;  // word
constexpr uint16_t kActivePage = 0x62;   // byte
constexpr uint16_t kCrtcPort = 0x63;     // word
constexpr uint16_t kTickCount = 0x6C;    // dword
constexpr uint16_t kMidnight = 0x70;     // byte
constexpr uint16_t kBreakFlag = 0x71;    // byte, bit 7 set by Ctrl-Break
constexpr uint16_t kKbdStart = 0x80;     // word
constexpr uint16_t kKbdEnd = 0x82;       // word
constexpr uint16_t kRowsMinus1 = 0x84;   // byte
constexpr uint16_t kCharHeight = 0x85;   // word
}  // namespace bda

// What the host has written into guest memory since it was last taken, a
// span per 4 KiB page: a CPU that keeps code it translated from guest memory
// drops what it translated from these bytes before it runs on, so that code
// loaded by a service runs as loaded.
class HostWrites {
 public:
  void Note(uint32_t a) {
    const uint32_t page = a >> kPageBits;
    const uint16_t at = uint16_t(a & (kPageBytes - 1));
    if (page >= kPages) return;
    Span& s = spans_[page];
    if (s.end == 0) {
      s = {at, uint16_t(at + 1)};
      dirty_.push_back(page);
    } else if (at < s.first) {
      s.first = at;
    } else if (at >= s.end) {
      s.end = uint16_t(at + 1);
    }
  }
  bool Empty() const { return dirty_.empty(); }
  // Calls f(first, end) for each written span (linear, end exclusive) and
  // forgets them.
  template <class F>
  void Take(F&& f) {
    for (uint32_t page : dirty_) {
      Span& s = spans_[page];
      f((page << kPageBits) + s.first, (page << kPageBits) + s.end);
      s = {};
    }
    dirty_.clear();
  }

 private:
  static constexpr uint32_t kPageBits = 12, kPageBytes = 1u << kPageBits;
  static constexpr uint32_t kPages = 0x200000 >> kPageBits;  // all a real-mode address can reach
  struct Span {
    uint16_t first = 0, end = 0;  // offsets in the page; end 0: nothing written
  };
  std::array<Span, kPages> spans_{};
  std::vector<uint32_t> dirty_;
};

// Host-side accessors; addresses wrap at the end of mapped memory so that a
// bad guest pointer can never take the host outside its buffer. Every write
// goes into `writes` when the CPU asks to hear of them.
class GuestMemory {
 public:
  GuestMemory(uint8_t* base, uint32_t size, HostWrites* writes = nullptr) : base_(base), size_(size), writes_(writes) {}

  uint8_t* Base() const { return base_; }
  uint32_t Size() const { return size_; }

  uint8_t Byte(uint32_t a) const { return base_[a % size_]; }
  void SetByte(uint32_t a, uint8_t v) {
    a %= size_;
    base_[a] = v;
    if (writes_) writes_->Note(a);
  }
  uint16_t Word(uint32_t a) const { return uint16_t(Byte(a) | Byte(a + 1) << 8); }
  void SetWord(uint32_t a, uint16_t v) {
    SetByte(a, uint8_t(v));
    SetByte(a + 1, uint8_t(v >> 8));
  }
  uint32_t Dword(uint32_t a) const { return Word(a) | uint32_t(Word(a + 2)) << 16; }
  void SetDword(uint32_t a, uint32_t v) {
    SetWord(a, uint16_t(v));
    SetWord(a + 2, uint16_t(v >> 16));
  }

  uint8_t Bda(uint16_t off) const { return Byte(Linear(kBiosDataSeg, off)); }
  uint16_t BdaWord(uint16_t off) const { return Word(Linear(kBiosDataSeg, off)); }
  void SetBda(uint16_t off, uint8_t v) { SetByte(Linear(kBiosDataSeg, off), v); }
  void SetBdaWord(uint16_t off, uint16_t v) { SetWord(Linear(kBiosDataSeg, off), v); }

  // Interrupt vector `n` as segment:offset packed segment-high.
  uint32_t Vector(uint8_t n) const { return Dword(uint32_t(n) * 4); }
  void SetVector(uint8_t n, uint16_t seg, uint16_t off) {
    SetWord(uint32_t(n) * 4, off);
    SetWord(uint32_t(n) * 4 + 2, seg);
  }

 private:
  uint8_t* base_;
  uint32_t size_;
  HostWrites* writes_;
};

}  // namespace pc
