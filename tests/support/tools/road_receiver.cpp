// A receiving program to try the punch road with: listens on 127.0.0.1,
// reads every record the program sends, prints each on a line of its own,
// and closes a connection in order once the sender closed its end, as a
// receiving program does. Signals change how it behaves while it runs:
//   SIGUSR1  it hangs: reads nothing more (its buffers fill, its windows close)
//   SIGUSR2  it reads again
//   SIGHUP   it reads what has arrived and closes every connection in order
//   SIGTERM, SIGINT  the same, then it ends
// A kill -9 is its crash: what it held unread is lost, and its system
// resets the connections.
//
//   road_receiver [--port N] [--small-buffers] [--half-close] [--never-read] [--never-close]
//                 [--close-after-each] [--read-one] [--idle-close MS] [--half-close-after N]
//                 [--hang-after-half-close] [--reset-after N] [--address A]
//     --address A         listens on the IPv4 address A (default 127.0.0.1)
//     --half-close        ends its own sending on each connection at once
//     --never-read        reads nothing at all
//     --never-close       reads to the end of the sender's stream but keeps the
//                         connection open
//     --close-after-each  closes a connection once a read brought a record
//     --read-one          reads one record of each connection and closes it
//     --idle-close MS     closes a connection that brought no record for MS
//     --half-close-after N  ends its own sending after N records, reads on
//     --hang-after-half-close  reads nothing more after that end
//     --reset-after N     resets a connection once it read N records
//
// Each record: "record <n> connection <c> chip <chip> code <code> op <op>
// day <day> time <hundredths> client <name>"; each change of behaviour
// a line starting with "receiver".
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/PunchReceiver.h"

namespace {

TPunchReceiverOptions ParseOptions(int argc, char** argv) {
  TPunchReceiverOptions options;
  options.Port = 10000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc)
      options.Port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    else if (arg == "--small-buffers")
      options.SmallBuffers = true;
    else if (arg == "--half-close")
      options.HalfCloseAtAccept = true;
    else if (arg == "--never-read")
      options.NeverRead = true;
    else if (arg == "--never-close")
      options.NeverCloses = true;
    else if (arg == "--close-after-each")
      options.CloseAfterEachRecord = true;
    else if (arg == "--read-one")
      options.ReadOneRecordAndClose = true;
    else if (arg == "--idle-close" && i + 1 < argc)
      options.IdleCloseMs = std::atoi(argv[++i]);
    else if (arg == "--half-close-after" && i + 1 < argc)
      options.HalfCloseAfterRecords = std::atoi(argv[++i]);
    else if (arg == "--hang-after-half-close")
      options.HangAfterHalfClose = true;
    else if (arg == "--reset-after" && i + 1 < argc)
      options.ResetAfterRecords = std::atoi(argv[++i]);
    else if (arg == "--address" && i + 1 < argc)
      options.Address = argv[++i];
    else
      throw std::runtime_error("unknown argument " + arg +
                               " (road_receiver [--port N] [--small-buffers] [--half-close] [--never-read] "
                               "[--never-close] [--close-after-each] [--read-one] [--idle-close MS] "
                               "[--half-close-after N] [--hang-after-half-close] [--reset-after N] "
                               "[--address A])");
  }
  return options;
}

void PrintRecords(TPunchReceiver& AReceiver, const std::atomic<bool>& AStop) {
  long count = 0;
  while (!AStop) {
    const std::optional<TReceivedPunch> got = AReceiver.WaitPunch(std::chrono::milliseconds(100));
    if (!got) continue;
    const TOnlineStempelRec& r = got->Record;
    std::printf("record %ld connection %d chip %d code %u op %u day %d time %d client %s\n", ++count,
                got->Connection, r.ChipNr, r.CodeNr, r.opTyp, r.CodeTag, r.CodeZeit, r.ClientName.c_str());
    std::fflush(stdout);
  }
}

void Say(const char* AText) {
  std::printf("receiver %s\n", AText);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : {SIGUSR1, SIGUSR2, SIGHUP, SIGTERM, SIGINT}) sigaddset(&handled, s);
    // Blocked before any thread starts, so that sigwait below takes them all.
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    TPunchReceiver receiver(ParseOptions(argc, argv));
    std::printf("receiver listens on %s:%u\n", receiver.Address().c_str(), receiver.Port());
    std::fflush(stdout);
    std::atomic<bool> stop = false;
    std::thread printer(PrintRecords, std::ref(receiver), std::cref(stop));
    for (;;) {
      int signal = 0;
      sigwait(&handled, &signal);
      if (signal == SIGUSR1) {
        receiver.PauseReading();
        Say("hangs");
      } else if (signal == SIGUSR2) {
        receiver.ResumeReading();
        Say("reads again");
      } else {
        receiver.DropConnections();
        Say("closed its connections in order");
        if (signal == SIGHUP) continue;
        break;
      }
    }
    // The last records read are printed before the end.
    while (receiver.PendingCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    printer.join();
    receiver.Stop();
    Say("ends");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "road_receiver: %s\n", e.what());
    return 1;
  }
}
