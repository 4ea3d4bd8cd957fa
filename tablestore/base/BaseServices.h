// Engine base services: the common base object of the engine's helper
// classes, the millisecond tick clock that lock waits measure with, giving up
// the processor between lock attempts, GUID texts, growable zero-filled
// memory blocks and the byte scrambler of older table formats.
#pragma once

#include "platform/rtl/Classes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Base of the engine's helper objects, over the run-time library's TObject
// (so that lists of the run-time library can own them). Objects have identity:
// they are neither copied nor moved, and are freed through a base pointer.
class TVersoBaseObject : public TObject {
public:
  TVersoBaseObject() = default;
  // The owner is only remembered; it does not free the object.
  explicit TVersoBaseObject(TVersoBaseObject* AOwner) : FOwner(AOwner) {}
  ~TVersoBaseObject() override = default;
  TVersoBaseObject(const TVersoBaseObject&) = delete;
  TVersoBaseObject& operator=(const TVersoBaseObject&) = delete;

  TVersoBaseObject* Owner() const { return FOwner; }

private:
  TVersoBaseObject* FOwner = nullptr;
};

// Empties the variable first and deletes its former object afterwards, so a
// destructor that reads the variable back never meets an object that is half
// torn down. An empty variable is left alone.
template <class T>
void FreeObjectAndNil(T*& Obj) {
  T* held = Obj;
  Obj = nullptr;
  delete held;
}

// Millisecond tick count; wraps after about 49.7 days.
std::uint32_t GetTicks();

// Elapsed milliseconds from Earlier to Later, right across a wrap of the
// counter.
inline std::uint32_t TicksBetween(std::uint32_t Earlier, std::uint32_t Later) {
  return Later - Earlier;
}

// Lets another ready thread run.
void YieldThread();

// A new random GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38
// characters, upper-case hexadecimal digits).
std::string NewGUIDString();

// Grows, shrinks or frees a block obtained from std::malloc (see the
// implementation for the rules). Added bytes are zero. A block handed out
// here is freed with ResizeBuffer(0, ...) or std::free. Raises EOutOfMemory
// when memory runs out; the variables are then unchanged.
void ResizeBuffer(std::int32_t NewSize, std::uint8_t*& Buffer, std::int32_t& CurrentSize,
                  bool Shrink);

// The smallest multiple of Step that is not below Value. A Step of 0, or a
// result beyond the 32-bit range, raises Exception.
std::int32_t RoundUpToMultiple(std::int32_t Value, std::int32_t Step);

// XORs byte i with (B - i) mod 256 and (A + i) mod 256; its own inverse.
void ScrambleBuffer(std::uint8_t* Buffer, std::size_t Length, std::uint8_t A, std::uint8_t B);

// Start bytes with which older table formats scrambled the table password
// and the field definitions. Reading and upgrading such tables must use the
// same pair that wrote them.
inline constexpr std::uint8_t ScramblePasswordStartA = 0xA5;
inline constexpr std::uint8_t ScramblePasswordStartB = 0x3C;
inline constexpr std::uint8_t ScrambleFieldDefsStartA = 0x5A;
inline constexpr std::uint8_t ScrambleFieldDefsStartB = 0xC3;
