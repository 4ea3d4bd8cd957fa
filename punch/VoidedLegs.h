// The voided legs of a stage: stretches between two controls (or from the
// start, or to the finish) whose running time does not count, for some
// classes or for all, typically after a control was misplaced. The list
// holds them in memory in leg order for the time evaluation and for the
// note that the result lists print under a class.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVersoTable;

// The classes a leg is voided for; the list ends at the first entry <= 0.
using TVoidKats = std::array<std::int32_t, 5>;

// Code numbers that stand for the start and for the finish in a leg.
inline constexpr std::int32_t VoidLegStartCode = 998;
inline constexpr std::int32_t VoidLegFinishCode = 999;

class TVoidedLeg {
public:
  std::int32_t IdNr = 0;
  std::int32_t CodeNr1 = 0;
  std::int32_t CodeNr2 = 0;
  bool AllVoided = false;
  TVoidKats KatNr{};

  // Whether the leg is voided for the class AKatNr.
  bool AppliesTo(std::int32_t AKatNr) const;
};

class TVoidedLegsList {
public:
  TVoidedLegsList() = default;
  virtual ~TVoidedLegsList() = default;
  TVoidedLegsList(const TVoidedLegsList&) = delete;
  TVoidedLegsList& operator=(const TVoidedLegsList&) = delete;

  virtual void Clear();
  // Appends a leg made of the values; returns its index.
  virtual int AddObject(std::int32_t AIdNr, std::int32_t ACodeNr1, std::int32_t ACodeNr2, bool AAllVoided,
                        const TVoidKats& AKatNr);

  int Count() const { return static_cast<int>(FLegs.size()); }
  const TVoidedLeg& Items(int AIndex) const { return *FLegs.at(static_cast<std::size_t>(AIndex)); }

  // Fills the list from the stage's leg table of the open competition,
  // sorted. Defined with the competition's tables in the competition-data
  // library, which is the only caller. An engine or database error is shown and ends in the silent
  // abort; the table is closed on every way out.
  void ReadfromDB(int AEtappe);
  // Start legs first, finish legs last, then by codes; of two equal legs
  // the one voided for all classes first, then by row id.
  void SortList();
  // The note under a class's results naming its voided legs on the course
  // ASollPosten (the course's codes in order); empty when none applies.
  std::string GetVoidedKatStr(std::int32_t AKatNr, const std::vector<std::int32_t>& ASollPosten) const;

private:
  void ReadVoidLegRows(TVersoTable& ATable);

  std::vector<std::unique_ptr<TVoidedLeg>> FLegs;
};
