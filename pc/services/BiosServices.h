// The small BIOS services: INT 11h (equipment word), INT 12h (memory size)
// and INT 1Ah AH=00h (tick count since midnight), and the data-area words
// they answer from, set at power-on.
#pragma once

#include "pc/GuestMemory.h"
#include "pc/services/ServiceHost.h"

namespace pc {

class BiosServices {
 public:
  explicit BiosServices(GuestMemory& memory) : mem_(memory) {}

  // The data area's equipment word (with or without an x87), memory size
  // and tick count.
  void Reset(bool x87);

  void Service11(ServiceHost& host);
  void Service12(ServiceHost& host);
  void Service1A(ServiceHost& host);

 private:
  GuestMemory& mem_;
};

}  // namespace pc
