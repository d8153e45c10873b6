// INT 21h (the functions this PC's guests use), INT 20h and INT 29h.
// Standard output and error go to the screen as through CON and are also
// collected raw for --dos-output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pc/services/BiosVideo.h"
#include "pc/services/Keyboard.h"
#include "pc/services/ServiceHost.h"

namespace pc {

class DosServices {
 public:
  DosServices(BiosVideo& video, Keyboard& keyboard) : video_(video), keyboard_(keyboard) {}

  void SetOutputCopy(std::FILE* out) { copy_ = out; }
  void SetPsp(uint16_t psp) { psp_ = psp; }

  void Service21(ServiceHost& host);
  void Service20(ServiceHost& host);
  void Service29(ServiceHost& host);

 private:
  // One byte to CON: TAB expanded to the next multiple of 8 columns.
  void ConOut(uint8_t ch);
  void Output(uint8_t ch);  // ConOut and the raw copy

  BiosVideo& video_;
  Keyboard& keyboard_;
  std::FILE* copy_ = nullptr;
  uint16_t psp_ = 0;
};

}  // namespace pc
