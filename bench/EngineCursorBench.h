// The engine's side of the punch-log workloads, done on the cursor itself
// with the calls the dataset layer makes: shared by the engine's benchmark
// and by the dataset benchmark, which prints the engine's own figure next
// to the dataset's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "datasets/engine/EngineComponent.h"
#include "punch/TableBuffers.h"
#include "tablestore/cursor/Cursor.h"
#include "tests/tablestore/PunchTableFixture.h"

namespace enginebench {

// The record and index buffer bytes per file that the program runs the
// engine with: the engine layer started and fitted as the program's start-up
// does it, so that a change there shows in the benchmarks too.
struct TEngineBuffers {
  std::int32_t DataBytes = 0;
  std::int32_t IndexBytes = 0;
};

inline TEngineBuffers ProgramEngineBuffers() {
  const bool started = Engine() != nullptr;
  if (!started) StartEngineLayer();
  FitEngineBuffersToProgram();
  const TEngineBuffers buffers{Engine()->MaxTableDataBufferSize(), Engine()->MaxTableIndexBufferSize()};
  if (!started) StopEngineLayer();
  return buffers;
}

// Opens the cursor on its table and sizes Record for the table's records.
inline void OpenBenchCursor(TVersoCursor& Cursor, std::vector<std::uint8_t>& Record) {
  Cursor.OpenCursor();
  Record.resize(Cursor.RecordSize());
}

// At the end of a run: the figures are printed by then, and the next run
// creates its tables afresh, so a failing close changes nothing.
inline void CloseBenchCursor(TVersoCursor& Cursor) noexcept {
  try {
    Cursor.CloseCursor();
  } catch (const std::exception& error) {
    // Nothing depends on the close any more; the run's reader is told.
    std::fprintf(stderr, "closing the benchmark's cursor failed: %s\n", error.what());
  }
}

// As the dataset layer posts an insert.
inline void AppendAsPosted(TVersoCursor& Cursor, std::uint8_t* Record) {
  Cursor.AppendRecord(Record, true, true, false, false, false);
}

// On a cursor set to an index over one integer field: positions on the key
// and reads its record into Record. False when there is none.
inline bool ReadRecordByIntegerKey(TVersoCursor& Cursor, std::int32_t Value, std::uint8_t* Record) {
  const auto key = punchtable::IntegerKey(Value);
  if (!Cursor.SetToKey(key.data(), punchtable::IntegerKeyLength, false, false)) return false;
  // Positioning finds the key; the verify reads its record.
  Cursor.VerifyCurrentRecord(0);
  return Cursor.GetCurrentRecord(Record, false) == 0;
}

// The records a filter passes, as the dataset layer counts a filtered
// view: added, activated, counted and dropped.
inline std::int64_t CountFilteredRecords(TVersoCursor& Cursor, const std::string& Filter) {
  std::int32_t handle = 0;
  Cursor.AddFilter(Filter, nullptr, false, {}, false, true, false, false, handle);
  Cursor.ActivateFilter(handle);
  const std::int64_t count = Cursor.RecordCount();
  Cursor.DropFilter(handle);
  return count;
}

}  // namespace enginebench
