// The disk of --boot: a floppy image file served through INT 13h as drive
// 00h, with the geometry its size gives. What the guest writes goes into
// the file, as it would onto the disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/services/ServiceHost.h"

namespace pc {

class BootDisk {
 public:
  // Throws LoadError for a file that is not a boot image: a size no floppy
  // has, or a first sector without 55AAh at its end.
  explicit BootDisk(const std::string& path);
  ~BootDisk();
  BootDisk(const BootDisk&) = delete;
  BootDisk& operator=(const BootDisk&) = delete;

  static constexpr uint32_t kSectorSize = 512;
  const uint8_t* BootSector() const { return image_.data(); }

  // INT 13h: AH = 00h reset, 02h read, 03h write, 08h drive parameters,
  // 15h drive type; anything else, or another drive, fails with CF set. A
  // read or write across a 64 KiB boundary of memory fails with 09h, as
  // the diskette's DMA would.
  void Service13(ServiceHost& host);

 private:
  struct Geometry {
    unsigned cylinders, heads, sectors;
    uint8_t type;  // as AH=08h reports it in BL
  };
  // Moves `count` sectors from `lba` between the image and guest memory;
  // returns the INT 13h status.
  uint8_t Transfer(ServiceHost& host, bool write, uint32_t lba, unsigned count, uint32_t linear);

  std::string path_;
  std::FILE* file_ = nullptr;  // null when the file cannot be written
  std::vector<uint8_t> image_;
  Geometry geometry_{};
};

}  // namespace pc
