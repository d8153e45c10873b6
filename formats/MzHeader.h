// The fixed part of a DOS MZ executable's header, as the MZ writer emits it,
// takt-pc's loader reads it and the tests take it apart: every field a
// little-endian word at the offset its member has below.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct MzHeader {
  uint16_t Signature;           // 'M' 'Z' (DOS also takes 'Z' 'M')
  uint16_t LastPageBytes;       // bytes used in the last 512-byte page, 0 = all
  uint16_t Pages;               // 512-byte pages of the file, header included
  uint16_t RelocationCount;     // entries of the relocation table
  uint16_t HeaderParagraphs;    // header size, relocation table included
  uint16_t MinAllocParagraphs;  // memory needed beyond the load module
  uint16_t MaxAllocParagraphs;  // memory wanted beyond the load module
  uint16_t Ss;                  // relative to the load segment
  uint16_t Sp;
  uint16_t Checksum;
  uint16_t Ip;
  uint16_t Cs;               // relative to the load segment
  uint16_t RelocationTable;  // file offset of the first entry
  uint16_t Overlay;
};

// One relocation table entry: the word at Segment:Offset of the load module
// gets the load segment added.
struct MzRelocation {
  uint16_t Offset;
  uint16_t Segment;
};

// The layout DOS defines; the members' order must follow it exactly.
static_assert(sizeof(MzHeader) == 28);
static_assert(offsetof(MzHeader, Signature) == 0x00);
static_assert(offsetof(MzHeader, LastPageBytes) == 0x02);
static_assert(offsetof(MzHeader, Pages) == 0x04);
static_assert(offsetof(MzHeader, RelocationCount) == 0x06);
static_assert(offsetof(MzHeader, HeaderParagraphs) == 0x08);
static_assert(offsetof(MzHeader, MinAllocParagraphs) == 0x0A);
static_assert(offsetof(MzHeader, MaxAllocParagraphs) == 0x0C);
static_assert(offsetof(MzHeader, Ss) == 0x0E);
static_assert(offsetof(MzHeader, Sp) == 0x10);
static_assert(offsetof(MzHeader, Checksum) == 0x12);
static_assert(offsetof(MzHeader, Ip) == 0x14);
static_assert(offsetof(MzHeader, Cs) == 0x16);
static_assert(offsetof(MzHeader, RelocationTable) == 0x18);
static_assert(offsetof(MzHeader, Overlay) == 0x1A);
static_assert(sizeof(MzRelocation) == 4);

constexpr size_t kMzHeaderBytes = sizeof(MzHeader);
constexpr size_t kMzRelocationBytes = sizeof(MzRelocation);
constexpr uint32_t kMzPageBytes = 512;
constexpr uint32_t kParagraphBytes = 16;
constexpr uint16_t kMzSignature = 'M' | 'Z' << 8;
constexpr uint16_t kMzSignatureSwapped = 'Z' | 'M' << 8;

// The file is little-endian like every host takt builds on, so a header is
// its bytes as they stand.
static_assert(std::endian::native == std::endian::little);

// Reads the header from the first kMzHeaderBytes of `bytes` (the caller
// checks that there are that many).
inline MzHeader ReadMzHeader(const uint8_t* bytes) {
  MzHeader h;
  std::memcpy(&h, bytes, sizeof h);
  return h;
}

// Writes the header into the first kMzHeaderBytes of `bytes`.
inline void WriteMzHeader(const MzHeader& h, uint8_t* bytes) { std::memcpy(bytes, &h, sizeof h); }

// Entry `index` of the relocation table that starts at `table`.
inline MzRelocation ReadMzRelocation(const uint8_t* table, size_t index) {
  MzRelocation r;
  std::memcpy(&r, table + index * sizeof r, sizeof r);
  return r;
}
