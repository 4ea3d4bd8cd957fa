// A SportIdent station to try the punch road with: the project's station
// simulator on a pseudo-terminal, in autosend mode. It writes the device
// path of its pseudo-terminal to a file, answers the program's commands,
// and sends punches when told through a control FIFO, one command a line:
//   punches <count> [<per second>]   that many punches, chips counting up
//   quit
// Each punch carries the time of day it is sent at; chips start at
// --first-chip (default 2000001, a SI card 8 number).
//
//   road_station --path-file F --control FIFO [--first-chip N]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/SIStationSimulator.h"

namespace {

struct TOptions {
  std::string PathFile;
  std::string Control;
  std::uint32_t FirstChip = 2000001;
};

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--path-file") options.PathFile = argv[i + 1];
    else if (arg == "--control") options.Control = argv[i + 1];
    else if (arg == "--first-chip") options.FirstChip = static_cast<std::uint32_t>(std::atol(argv[i + 1]));
    else throw std::runtime_error("unknown argument " + arg);
  }
  if (options.PathFile.empty() || options.Control.empty())
    throw std::runtime_error("road_station --path-file F --control FIFO [--first-chip N]");
  return options;
}

std::vector<TSISimPunch> NextPunches(int ACount, std::uint32_t& AChip) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::int32_t second = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  std::vector<TSISimPunch> punches(static_cast<size_t>(ACount));
  for (int i = 0; i < ACount; ++i) {
    TSISimPunch& p = punches[static_cast<size_t>(i)];
    p.CardNr = AChip++;
    p.Weekday = local.tm_wday;
    // One hundredth apart, so that no two punches are alike.
    p.Time = (second * 100 + i) % 8640000;
  }
  return punches;
}

// Lines from the FIFO; a writer that closed it is followed by the next one.
void Serve(TSIStationSimulator& AStation, const TOptions& AOptions) {
  std::uint32_t chip = AOptions.FirstChip;
  for (;;) {
    std::ifstream control(AOptions.Control);
    std::string line;
    while (std::getline(control, line)) {
      std::istringstream words(line);
      std::string command;
      words >> command;
      if (command == "quit") return;
      if (command != "punches") {
        std::fprintf(stderr, "road_station: unknown command: %s\n", line.c_str());
        continue;
      }
      int count = 0;
      double perSecond = 10;
      words >> count >> perSecond;
      if (count <= 0 || perSecond <= 0) continue;
      const std::uint32_t first = chip;
      AStation.SendPunchesAtRate(NextPunches(count, chip), perSecond);
      std::printf("station sent chips %u to %u\n", first, chip - 1);
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const TOptions options = ParseOptions(argc, argv);
    TSIStationSimulator station;
    {
      std::ofstream path(options.PathFile);
      path << station.DevicePath() << "\n";
      if (!path.flush()) throw std::runtime_error("cannot write " + options.PathFile);
    }
    std::printf("station on %s\n", station.DevicePath().c_str());
    std::fflush(stdout);
    Serve(station, options);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "road_station: %s\n", e.what());
    return 1;
  }
}
