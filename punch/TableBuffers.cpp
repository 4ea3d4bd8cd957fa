/*
 * Applies the program's index buffer size to the shared table engine.
 */
#include "punch/TableBuffers.h"

#include "datasets/engine/EngineComponent.h"

void FitEngineBuffersToProgram() {
  Engine()->SetMaxTableIndexBufferSize(IndexBuffersForProgram);
}
