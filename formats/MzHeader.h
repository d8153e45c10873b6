// The fixed part of a DOS MZ executable's header and its relocation entries
// (formats/MzHeader.layout, which the boot layer reads too), with what the
// host needs to read and write them.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/MzHeader.layout.h"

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
