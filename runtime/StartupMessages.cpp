// Messages of the start-up checks, written by Start through DOS (INT 21h
// AH=09h, so '$' ends them) before any 386 instruction has run.
extern "C" {
extern const char NeedCpu386Message[];
extern const char NeedX87Message[];
const char NeedCpu386Message[] = "Для работы нужен процессор 80386 или новее.\r\n$";
const char NeedX87Message[] = "Для работы нужен математический сопроцессор x87.\r\n$";
}
