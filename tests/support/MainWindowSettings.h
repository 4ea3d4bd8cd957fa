// The settings folder of the program's main window as after a first start
// with a receiver and a station chosen: the running log's layout beside the
// program file, the native language, and the receiver and the station's
// device in the window's settings file. The program that includes this
// names the folder of the shipped layouts in STELVAR_DEFAULT_LAYOUTS.
#pragma once

#include <cstdint>
#include <string>

#include "tests/foundation/CfgTestEnv.h"
#include "tests/support/TempFolder.h"

inline void WriteMainWindowSettings(const cfgtest::TCfgTestEnv& AEnv, const std::string& ADevice,
                                    std::uint16_t AReceiverPort) {
  const std::string layout = "L006040001.gwrpt";
  const std::string cfg = AEnv.DefaultSettings() + "Cfg/";
  WriteTestFile(AEnv.BinVerz + "Default/" + layout, ReadTestFile(std::string(STELVAR_DEFAULT_LAYOUTS) + layout));
  WriteTestFile(cfg + "stelvar.ini", "[General]\nLanguage=1\n");
  WriteTestFile(cfg + "Report006040001.ini", "[Server]\nName=127.0.0.1\nPort=" + std::to_string(AReceiverPort) +
                                                 "\n[VXMainForm_ChipSystem]\nPort=" + ADevice + "\n");
}
