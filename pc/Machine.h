// The PC: CPU, memory, ROM, devices and services wired together, the
// interrupt dispatch table, interrupt delivery and the run loop.
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pc/cpu/CpuBackend.h"
#include "pc/cpu/InstructionDecoder.h"
#include "pc/devices/Pic8259.h"
#include "pc/devices/Pit8254.h"
#include "pc/devices/PortTable.h"
#include "pc/host/HostEvents.h"
#include "pc/host/Logs.h"
#include "pc/host/Options.h"
#include "pc/host/OutputFiles.h"
#include "pc/host/Progress.h"
#include "pc/host/ScreenOutput.h"
#include "pc/host/StderrStatus.h"
#include "pc/host/Terminal.h"
#include "pc/models/Clock.h"
#include "pc/services/BiosServices.h"
#include "pc/services/BiosVideo.h"
#include "pc/services/BootDisk.h"
#include "pc/services/DosServices.h"
#include "pc/services/Keyboard.h"
#include "pc/services/Loader.h"
#include "pc/services/NoCoprocessor.h"
#include "pc/services/ServiceHost.h"

namespace pc {

class Machine final : public CpuHooks, public ServiceHost {
 public:
  // Writes into `files`, which must outlive the machine; throws PcError
  // (125) for a bad --keys text.
  Machine(const Options& options, OutputFiles& files);
  ~Machine() override;

  // Throws LoadError.
  void Load(const LoadRequest& request);
  // Instead of Load: the boot sector of `disk` at 0000:7C00, the disk as
  // drive 00h, the status port, and no DOS. `disk` outlives the machine.
  void Boot(BootDisk& disk);
  // Runs to the end and returns the exit status; prints the reason for any
  // status of takt-pc's own on stderr.
  int Run();

  // CpuHooks
  void OnBlock(uint32_t linear, uint32_t size) override;
  void OnInterrupt(uint32_t number) override;
  InstructionWatch* Watch() override { return virt_ ? &watch_ : nullptr; }
  bool OnBoundary(uint32_t linear, bool shadowed) override { return SlowBlock(linear, shadowed); }
  uint32_t OnPortIn(uint16_t port, int size) override;
  void OnPortOut(uint16_t port, int size, uint32_t value) override;
  void OnTraceInstruction(uint32_t linear, uint32_t size) override;

  // ServiceHost
  CpuBackend& Cpu() override { return *cpu_; }
  GuestMemory& Memory() override { return mem_; }
  void SetCallerFlag(uint16_t mask, bool set) override;
  std::string Describe(uint8_t vector) override;
  void RequestExit(int status) override;
  void SetVector(uint8_t vector, uint16_t seg, uint16_t off, VectorChange how) override;
  void ContinueRomAt(uint16_t romOffset) override;
  void CheckStop() override;
  void NoKeyCanCome(const std::string& what) override;

 private:
  using Handler = std::function<void()>;

  void PowerOn();
  void InstallServices();
  void InstallPorts();
  // An IN or OUT that no device answers: logged, and with --strict-ports
  // the end of the run.
  void UnmodelledPort(uint16_t port, bool in, uint8_t value);
  void Fail(int status, const std::string& message);
  void Dispatch(uint8_t vector);
  // Pushes FLAGS, CS, IP and continues at the handler of `vector`.
  void Vector(uint8_t vector, uint16_t cs, uint16_t ip);
  bool SlowBlock(uint32_t linear, bool afterSti);
  void ProcessEvents();
  bool StopIfAsked(const std::string& where);
  void UpdateNextEvent();
  void RaiseBreakIrq();
  // --log-vectors: logs every vector that differs from the shadow copy as
  // a direct store, and takes it into the copy.
  void CompareVectors();
  void DrainInput();
  void AllowStreamInput();
  void WarnInvalidUtf8(const char* source);
  void PrintInvalidUtf8();
  // The terminal's picture and the status line, wherever they go.
  void ShowScreen();
  void WaitForInput();
  void WaitForHalt();
  bool InterruptCanCome() const;
  // Sleeps `ns` of host time at most, less if an event comes.
  void NapUntilEvent(uint64_t ns);
  void BreakAfterDone();  // --break-after-ms has fired
  bool LiveInput() const;
  uint64_t GuestNs() const { return clock_->Ns(); }
  uint64_t PitNow() const { return clock_->PitCounts(); }
  std::string Where();  // CS:IP now
  std::string BytesAt(uint16_t cs, uint16_t ip) const;
  std::string PortWhere();  // CS:IP of the IN or OUT in hand
  void Finish();

  Options opt_;
  std::unique_ptr<CpuBackend> cpu_;
  GuestMemory mem_;
  std::unique_ptr<RealClock> real_;
  std::unique_ptr<VirtualClock> virt_;
  GuestClock* clock_ = nullptr;
  Pit8254 pit_;
  Pic8259 pic_;
  BiosVideo video_;
  Keyboard keyboard_;
  BiosServices bios_;
  DosServices dos_;
  std::array<Handler, 256> services_;
  std::unique_ptr<NoCoprocessor> noFpu_;  // --no-fpu only
  uint64_t x87Traps_ = 0;
  PortTable ports_;
  InstructionDecoder decoder_;

  OutputFiles& files_;
  std::unique_ptr<TranscriptWriter> transcript_;
  std::unique_ptr<PlainWriter> plain_;
  std::unique_ptr<PortLog> portLog_;
  std::unique_ptr<VectorLog> vectorLog_;
  std::unique_ptr<TraceLog> traceLog_;
  std::unique_ptr<ServiceLog> serviceLog_;
  BootDisk* disk_ = nullptr;
  std::optional<int> bootStatus_;  // the boot image's last status through its port
  std::unique_ptr<Terminal> terminal_;
  bool keysFromTerminal_ = false;  // stdin is a terminal, in raw mode
  bool keysFromStream_ = false;    // stdin is a pipe or a file
  StreamKeys streamKeys_;
  TerminalKeys terminalKeys_;
  std::unique_ptr<Progress> progress_;
  bool statusOnStderr_ = false;
  std::unique_ptr<StderrStatus> stderrStatus_;
  uint64_t lastRenderNs_ = 0;

  // Run state, touched by the emulating thread only.
  bool ended_ = false;
  int status_ = 0;
  std::string message_;
  bool deliverPending_ = false;
  uint32_t stopLinear_ = 0;
  // Whether a request is pending, the next event's cycle and the block
  // running, where a backend that charges the clock itself sees them.
  InstructionWatch watch_;
  bool breakAfterDone_ = false;
  bool inputEnded_ = false;                    // stdin's keys have all come
  std::array<uint8_t, 0x400> vectorShadow_{};  // the vector table as last logged
  uint16_t psp_ = 0;
  uint8_t serviceVector_ = 0;  // of the service running
  uint8_t retrace_ = 0;        // CGA status bits, toggled on every read

  // Set by the host thread or a signal: look at events at the next block.
  std::atomic<bool> event_{false};
  HostEvents host_{event_};
  std::string undecoded_;        // input bytes not yet a whole key
  std::string invalidUtf8From_;  // where invalid UTF-8 was first met ("stdin")
  uint64_t startHostNs_ = 0;
};

}  // namespace pc
