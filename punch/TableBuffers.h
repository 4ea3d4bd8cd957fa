// The buffers the program gives the table engine for its punch log and
// competition tables, set once at start-up before the first table opens.
// The engine's own defaults (32 KiB of record and 64 KiB of index buffers
// per file) stay as they are for any other user of the engine.
#pragma once

// Sets the engine's index buffers per file to IndexBuffersForProgram bytes;
// the record and BLOB buffers keep the engine's defaults. Needs the engine
// layer started and no table open yet.
void FitEngineBuffersToProgram();

// A lookup by key walks the tree down to a leaf; with every page of the
// index in the cache it costs a binary search in unpacked entries, while a
// leaf read past the cache is walked entry by entry. The punch log of a
// large event (some 100,000 punches of a few thousand runners over several
// stages) keeps its key in about 200 leaves of 4 KiB: 1 MiB holds them, the
// nodes and the few pages of a second index. The competition tables are far
// smaller; a file's cache only grows as far as the file is read, so a small
// table takes no more than before, and no open table more than 1 MiB of
// index buffers.
inline constexpr int IndexBuffersForProgram = 1024 * 1024;
