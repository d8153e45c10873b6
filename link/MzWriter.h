// Builds a DOS MZ executable from the ELF file of the DOS link.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SegmentSize {
  std::string Name;
  uint32_t Bytes;
};

struct MzImage {
  std::vector<uint8_t> File;          // header, relocation table and load image
  std::vector<SegmentSize> Segments;  // for the segment map
  uint32_t RelocationCount = 0;
};

// Reads the linked ELF file and returns the MZ file, or throws
// std::runtime_error with a message naming what is wrong.
MzImage BuildMzImage(const std::vector<uint8_t>& elf);
