// Times the engine base library's hot small operations and prints, for each,
// nanoseconds per operation and operations per second:
//   - index key forms: two values encoded and their key bytes compared, next
//     to the comparison alone, memcmp of the same key bytes and the native
//     comparison of the values;
//   - locale comparison of short Windows-1252 texts under German (1031) and
//     locale 0, next to an ICU collator called directly on ready UTF-16 texts
//     (configured as the engine configures its own) and strcmp;
//   - a lock/unlock pair of a one-byte range through the engine's wrappers,
//     next to the bare open-file-description lock of the system.
//
// Usage: base_bench [seconds]   (total run time, 3 by default)
#include <fcntl.h>
#include <unistd.h>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <type_traits>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "tablestore/base/KeyEncoding.h"
#include "tablestore/base/LocaleCompare.h"
#include "tablestore/base/OSWrappers.h"

namespace {

using bench::Measure;

void Heading(const char* AText) { std::printf("\n%s\n", AText); }

// --- key forms ------------------------------------------------------------------

constexpr int KeyBatch = 4096;

// Returns KeyBatch + 1 values, so a loop over i below KeyBatch can always read its neighbour i +
// 1: 4096 pairs need 4097 values.
template <class T>
std::vector<T> RandomValues(std::mt19937_64& ARng) {
  std::vector<T> v(KeyBatch + 1);
  for (auto& x : v) {
    // Floating-point values are spread over -1e9 to 1e9 and so are never NaN. Integers keep the
    // low bits of a 64-bit draw, so signed types get both signs.
    if constexpr (std::is_floating_point_v<T>)
      x = std::uniform_real_distribution<T>(-1e9, 1e9)(ARng);
    else
      x = static_cast<T>(ARng());
  }
  return v;
}

// Gives 1, 0 or -1 from two tests rather than a difference, which could overflow for int32 or
// int64 values far apart.
int NativeCompare(auto a, auto b) { return (a > b) - (a < b); }

// Neighbouring values form the pairs in every case here, so the encoded and the native variants
// compare the same data.
void BenchIntegerKeys(std::mt19937_64& ARng) {
  const auto v = RandomValues<int32_t>(ARng);
  // The keys lie back to back: value i starts at byte 4 * i and its neighbour at 4 * i + 4. They
  // are encoded here, outside the timed lambdas, so the comparison-only cases carry no encoding
  // cost.
  std::vector<uint8_t> keys(4 * v.size());
  for (size_t i = 0; i < v.size(); ++i) IntegerToKeyBytes(v[i], &keys[4 * i]);

  Heading("Key forms: 32-bit integer (4 key bytes)");
  Measure("encode both + CompareKeyBytes", KeyBatch, [&] {
    // Each result goes into the returned sum, which gives the compiler a use for the comparisons;
    // a loop whose results were dropped could be optimized away.
    long long s = 0;
    uint8_t a[4], b[4];
    for (int i = 0; i < KeyBatch; ++i) {
      IntegerToKeyBytes(v[i], a);
      IntegerToKeyBytes(v[i + 1], b);
      s += CompareKeyBytes(a, b, 4, false);
    }
    return s;
  });
  Measure("CompareKeyBytes of encoded keys", KeyBatch, [&] {
    long long s = 0;
    for (int i = 0; i < KeyBatch; ++i) s += CompareKeyBytes(&keys[4 * i], &keys[4 * i + 4], 4, false);
    return s;
  });
  Measure("peer: memcmp of encoded keys", KeyBatch, [&] {
    long long s = 0;
    // memcmp promises only the sign of its result, so the test against 0 adds 0 or 1 per pair.
    // This sum therefore differs from that of the CompareKeyBytes case and is not meant to match
    // it.
    for (int i = 0; i < KeyBatch; ++i) s += std::memcmp(&keys[4 * i], &keys[4 * i + 4], 4) < 0;
    return s;
  });
  Measure("peer: native int32 comparison", KeyBatch, [&] {
    long long s = 0;
    for (int i = 0; i < KeyBatch; ++i) s += NativeCompare(v[i], v[i + 1]);
    return s;
  });
}

void BenchFloatKeys(std::mt19937_64& ARng) {
  const auto v = RandomValues<double>(ARng);
  std::vector<uint8_t> keys(8 * v.size());
  // FloatToKeyBytes and CurrencyToKeyBytes take the destination first, whereas IntegerToKeyBytes
  // and WordToKeyBytes take it last.
  for (size_t i = 0; i < v.size(); ++i) FloatToKeyBytes(&keys[8 * i], v[i]);

  Heading("Key forms: double (8 key bytes)");
  Measure("encode both + CompareKeyBytes", KeyBatch, [&] {
    long long s = 0;
    uint8_t a[8], b[8];
    for (int i = 0; i < KeyBatch; ++i) {
      FloatToKeyBytes(a, v[i]);
      FloatToKeyBytes(b, v[i + 1]);
      s += CompareKeyBytes(a, b, 8, false);
    }
    return s;
  });
  Measure("CompareKeyBytes of encoded keys, descending", KeyBatch, [&] {
    long long s = 0;
    // The last argument selects descending order; the other key cases here pass false.
    for (int i = 0; i < KeyBatch; ++i) s += CompareKeyBytes(&keys[8 * i], &keys[8 * i + 8], 8, true);
    return s;
  });
  Measure("peer: memcmp of encoded keys", KeyBatch, [&] {
    long long s = 0;
    for (int i = 0; i < KeyBatch; ++i) s += std::memcmp(&keys[8 * i], &keys[8 * i + 8], 8) < 0;
    return s;
  });
  Measure("peer: native double comparison", KeyBatch, [&] {
    long long s = 0;
    for (int i = 0; i < KeyBatch; ++i) s += NativeCompare(v[i], v[i + 1]);
    return s;
  });
}

// A three-field key as an index over (word, integer, currency) holds it.
void BenchCompositeKeys(std::mt19937_64& ARng) {
  const auto w = RandomValues<uint16_t>(ARng);
  const auto n = RandomValues<int32_t>(ARng);
  const auto c = RandomValues<int64_t>(ARng);
  // Writes the key of row i into 14 bytes: the word at 0 to 1, the integer at 2 to 5 and the
  // currency at 6 to 13. The caller supplies the whole buffer, and i may go up to KeyBatch.
  auto encode = [&](int i, uint8_t* k) {
    WordToKeyBytes(static_cast<uint16_t>(w[i] & 3), k);  // few distinct: later fields decide
    // The mask leaves 0 to 15, even for negative input: -1 becomes 15. With 4 possible words and
    // 16 possible integers, about one pair in 64 ties on both and is decided by the currency.
    IntegerToKeyBytes(n[i] & 0xF, k + 2);
    CurrencyToKeyBytes(k + 6, c[i]);
  };
  Heading("Key forms: word + integer + currency (14 key bytes)");
  Measure("encode both + CompareKeyBytes", KeyBatch, [&] {
    long long s = 0;
    uint8_t a[14], b[14];
    for (int i = 0; i < KeyBatch; ++i) {
      encode(i, a);
      encode(i + 1, b);
      s += CompareKeyBytes(a, b, 14, false);
    }
    return s;
  });
  Measure("peer: native field-by-field comparison", KeyBatch, [&] {
    long long s = 0;
    for (int i = 0; i < KeyBatch; ++i) {
      // The masks must stay the same as in encode, or the two cases would compare different data.
      // A later field is looked at only when the earlier ones are equal.
      int r = NativeCompare(w[i] & 3, w[i + 1] & 3);
      if (r == 0) r = NativeCompare(n[i] & 0xF, n[i + 1] & 0xF);
      if (r == 0) r = NativeCompare(c[i], c[i + 1]);
      s += r;
    }
    return s;
  });
}

// --- locale comparison ------------------------------------------------------------

// Short Windows-1252 texts as they stand in name and club columns.
const std::vector<std::string>& ShortTexts() {
  // Built on the first call and kept for the whole run, so references to it stay valid. Literals
  // such as "\xDF" "e" are split because a hex escape takes in every hex digit that follows, and
  // the e would become part of it.
  static const std::vector<std::string> texts = {
      "M\xFCller",     "Mueller",      "Muller",        "M\xF6ller",   "Stra\xDF" "e",
      "Strasse",       "\xD6hler",     "\xC4rger",      "Zwick",       "\xE4pfel",
      "Apfel",         "OL Z\xFCrich", "TV \xD6schelbronn", "Baier",   "Bayer",
      "b\xE4r",        "Bar",          "Ba\xDF",        "Huber",       "HUBER",
      "J\xE4ger",      "Jager",        "Sch\xF6n",      "Schoen",      "\xDC" "berall",
      "uber",          "Wei\xDF",      "Weiss",         "O'Neill",     "Meier-Lang",
      "Meierlang",     "Z\xF6llner"};
  return texts;
}

// Makes one UTF-16 unit from each byte, so the result has as many units as the text has bytes.
std::u16string ToUtf16(const std::string& AText) {
  std::u16string u;
  for (char c : AText) u.push_back(Win1252ToUnicode(c));
  return u;
}

// The engine's collator configuration for case-significant comparison:
// string sort (symbols not ignorable), marks ignored, case as its own level.
std::unique_ptr<icu::Collator> GermanCollator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("de", "DE"), status));
  // A failed creation leaves no collator to configure, so this check must come before the first
  // setAttribute. A fallback to another locale's rules is only a warning in ICU and passes.
  if (U_FAILURE(status)) return nullptr;
  c->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  // Primary strength alone would make Huber and HUBER equal as well as Muller and M\xFCller; the
  // case level set next separates the first pair again.
  c->setAttribute(UCOL_STRENGTH, UCOL_PRIMARY, status);
  c->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
  // ICU calls do nothing once status holds a failure, so this one check covers all three
  // attributes. The move is needed because a conditional expression would otherwise try to copy
  // the unique_ptr.
  return U_SUCCESS(status) ? std::move(c) : nullptr;
}

void BenchLocaleCompare() {
  const auto& t = ShortTexts();
  const int n = static_cast<int>(t.size());
  // Every text is compared with every text, itself included and in both orders: 32 texts give 1024
  // comparisons per batch.
  const int batch = n * n;
  // Wraps a comparison of two strings into the full n by n loop that Measure runs. The returned
  // lambda holds its own copies of n and cmp, and refers to the static list of texts, so it may
  // outlive this call.
  auto over = [&](auto cmp) {
    return [&t, n, cmp] {
      long long s = 0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) s += cmp(t[i], t[j]);
      return s;
    };
  };

  Heading("Locale comparison of short texts (German 1031)");
  Measure("LocaleCompareStr, case significant", batch, over([](const std::string& a, const std::string& b) {
            return LocaleCompareStr(1031, a, b, 0, TVersoCase::Sensitive);
          }));
  Measure("LocaleCompareStr, case ignored", batch, over([](const std::string& a, const std::string& b) {
            return LocaleCompareStr(1031, a, b, 0, TVersoCase::Insensitive);
          }));
  if (auto coll = GermanCollator()) {
    std::vector<std::u16string> u;
    // Converted before the timing starts, so the peer's figure contains only the collation.
    for (const auto& s : t) u.push_back(ToUtf16(s));
    // The lambda captures this plain pointer because a unique_ptr cannot be copied; coll keeps
    // ownership until the end of the block.
    icu::Collator* c = coll.get();
    Measure("peer: ICU collator on ready UTF-16 texts", batch, [&u, n, c] {
      long long s = 0;
      UErrorCode status = U_ZERO_ERROR;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          s += c->compare(reinterpret_cast<const UChar*>(u[i].data()), static_cast<int32_t>(u[i].size()),
                          reinterpret_cast<const UChar*>(u[j].data()), static_cast<int32_t>(u[j].size()),
                          status);
      return s;
    });
  } else {
    std::printf("  (no German ICU collator here: peer left out)\n");
  }

  Heading("Locale comparison of short texts (locale 0)");
  Measure("LocaleCompareStr, case significant", batch, over([](const std::string& a, const std::string& b) {
            return LocaleCompareStr(0, a, b, 0, TVersoCase::Sensitive);
          }));
  Measure("LocaleCompareStr, case ignored", batch, over([](const std::string& a, const std::string& b) {
            return LocaleCompareStr(0, a, b, 0, TVersoCase::Insensitive);
          }));
  Measure("peer: strcmp", batch, over([](const std::string& a, const std::string& b) {
            // Only the sign of strcmp is defined, hence the test against 0. It orders by byte
            // value, without regard to any locale.
            return std::strcmp(a.c_str(), b.c_str()) < 0;
          }));
}

// --- byte-range locks ---------------------------------------------------------------

// The lowest lock byte of the engine's layout: a range the engine locks.
constexpr uint64_t EngineLockByte = 0x7FFFFFFFC46531FFull;
// Counts pairs, not calls: the fcntl peer makes 512 system calls per batch.
constexpr int LockBatch = 256;

// Sets or releases the one-byte lock, depending on AType, and returns false at once instead of
// waiting when another open file description holds a conflicting lock.
bool OfdLock(int AFd, short AType) {
  // The braces zero the whole structure; the open-file-description commands require l_pid to be 0
  // and fail otherwise.
  struct flock fl {};
  fl.l_type = AType;
  fl.l_whence = SEEK_SET;
  // The offset has its top bit clear, so it fits a signed 64-bit off_t without turning negative.
  fl.l_start = static_cast<off_t>(EngineLockByte);
  fl.l_len = 1;
  return fcntl(AFd, F_OFD_SETLK, &fl) == 0;
}

void BenchLocks() {
  Heading("Byte-range lock + unlock of one byte");
  const std::string dir = GetTempDirectoryStr();
  // The process id in the name keeps runs at the same time on files of their own; on a shared file
  // their locks would collide.
  const std::string name = dir + "stelvar_base_bench_" + std::to_string(CurrentProcessID()) + ".lck";
  const std::string rawName = name + ".raw";
  const TVersoFileHandle h = FileCreateHandle(name, true, false);
  if (h == InvalidFileHandle) {
    std::printf("  cannot create %s (engine error %u): locks left out\n", name.c_str(), OSErrorToEngineError());
    // Returning here leaves out the fcntl peer too, so neither lock case is measured.
    return;
  }
  // One trial pair runs before the timing, so a system where the lock fails gets a message instead
  // of a figure for failing calls.
  if (FileLockRegion(h, LockOffset{EngineLockByte}, LockLength{1}) &&
      FileUnlockRegion(h, LockOffset{EngineLockByte}, LockLength{1})) {
    Measure("FileLockRegion + FileUnlockRegion", LockBatch, [h] {
      long long s = 0;
      for (int i = 0; i < LockBatch; ++i) {
        s += FileLockRegion(h, LockOffset{EngineLockByte}, LockLength{1});
        s += FileUnlockRegion(h, LockOffset{EngineLockByte}, LockLength{1});
      }
      return s;
    });
  } else {
    std::printf("  the wrapper's lock fails here (engine error %u)\n", OSErrorToEngineError());
  }
  FileCloseHandle(h);
  FileDeleteAnsi(name);

  // The peer has a file of its own. It stays empty, which is enough because a lock may cover bytes
  // beyond the end of a file.
  const int fd = ::open(rawName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A failed open also ends in the message below, since the trial locks are tried only on a valid
  // descriptor.
  if (fd >= 0 && OfdLock(fd, F_WRLCK) && OfdLock(fd, F_UNLCK)) {
    Measure("peer: fcntl F_OFD_SETLK lock + unlock", LockBatch, [fd] {
      long long s = 0;
      for (int i = 0; i < LockBatch; ++i) {
        s += OfdLock(fd, F_WRLCK);
        s += OfdLock(fd, F_UNLCK);
      }
      return s;
    });
  } else {
    std::printf("  open-file-description locks unavailable: peer left out\n");
  }
  if (fd >= 0) ::close(fd);
  ::unlink(rawName.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  if (argc > 1) {
    char* end = nullptr;
    seconds = std::strtod(argv[1], &end);
    // Rejects input without a number and trailing characters such as "3s". Writing !(seconds > 0)
    // also catches NaN, which seconds <= 0 would let through; infinity fails the upper limit.
    if (end == argv[1] || *end != 0 || !(seconds > 0) || seconds > 3600) {
      std::fprintf(stderr, "usage: %s [seconds]   (total run time, default 3)\n", argv[0]);
      return 2;
    }
  }
  // Must equal the number of Measure calls below: 4 integer, 4 double, 2 composite, 6 locale and 2
  // lock cases. The default 3 seconds give about 0.17 s each; cases left out shorten the run.
  constexpr int Cases = 18;
  bench::SecondsPerCase = seconds / Cases;
  std::printf("base_bench: %.2f s per case, %d cases\n", bench::SecondsPerCase, Cases);

  // The fixed seed repeats the same draws in each run. The benches share the generator by
  // reference, so reordering the first three or adding draws changes the values the later ones
  // get.
  std::mt19937_64 rng(20240611);
  BenchIntegerKeys(rng);
  BenchFloatKeys(rng);
  BenchCompositeKeys(rng);
  BenchLocaleCompare();
  BenchLocks();
  return 0;
}
