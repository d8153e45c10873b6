// The keyboard: the BIOS type-ahead buffer in the data area, INT 16h, the
// keyboard slot of the ROM's INT 09h, and the sources of keys (the --keys
// script, the terminal, a pipe or file on stdin).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pc/GuestMemory.h"
#include "pc/host/KeyScript.h"
#include "pc/services/ServiceHost.h"

namespace pc {

class Keyboard {
 public:
  explicit Keyboard(GuestMemory& memory) : m_(memory) {}

  // Power-on state of the type-ahead buffer and shift flags.
  void Reset();
  void AddScript(const std::vector<KeyItem>& items);
  void AddKey(uint16_t key) { pending_.push_back({false, key}); }
  // Whether more input can arrive later (a terminal is attached).
  void SetLiveInput(bool live) { live_ = live; }
  // Ctrl-Break pressed at an arbitrary moment: handed to the ROM's INT 09h.
  void PostBreak() { ++breaks_; }
  bool BreakPosted() const { return breaks_ > 0; }

  // INT 16h. `wait` is called when a read finds no key and input may still
  // come; the ROM then repeats the request.
  void Service16(ServiceHost& host, const std::function<void()>& wait);
  // The ROM's keyboard slot (INT 09h, and Ctrl-Break from the script).
  void Service09(ServiceHost& host);
  // DOS direct console input: the next character without waiting, or -1.
  int TakeCharNoWait();

  bool BufferEmpty() const;
  // Keys given to AddKey or AddScript that the guest has not taken yet.
  size_t Pending() const { return pending_.size(); }

 private:
  enum class Refill { Key, Break, None };
  Refill RefillFromSources();
  uint16_t Peek() const;
  uint16_t Pop();
  bool Push(uint16_t key);
  void Flush();
  uint16_t Next(uint16_t ptr) const;

  GuestMemory& m_;
  std::deque<KeyItem> pending_;
  int breaks_ = 0;
  bool live_ = false;
};

// Keys read from stdin when it is a pipe or a file: CR, LF and CR LF are
// each one Enter, UTF-8 text is typed as its code page 866 bytes (what has
// no CP866 byte is dropped), other bytes are typed as they are; a byte that
// starts no valid UTF-8 character is dropped alone.
class StreamKeys {
 public:
  // Decodes what it can; an incomplete UTF-8 sequence stays in `bytes`.
  void Decode(std::string& bytes, std::vector<uint16_t>& keys);
  // Bytes dropped so far as invalid UTF-8.
  size_t InvalidBytes() const { return invalid_; }

 private:
  bool afterCr_ = false;  // a LF right after CR ends the same line
  size_t invalid_ = 0;
};

}  // namespace pc
