// Shared set-up of the framework tests: a dataset of runners (Id, Name,
// Club, Time) and a log of the dataset's events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MemDataSet.h"
#include "platform/rtl/Exceptions.h"

std::unique_ptr<TMemDataSet> MakeRunners(int rows);
// Appends "Runner <id>" rows with ids from..to.
void AddRunners(TMemDataSet& dataSet, int from, int to);
// Every event of the dataset appends its name to the log.
void LogEvents(TDataSet& dataSet, std::vector<std::string>& log);
// The message of the EDatabaseError that `action` raises, or "no error".
template <typename Action>
std::string DbErrorOf(Action action) {
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "no error";
}
// The Id column of every record, walking from the first.
std::vector<int> Ids(TDataSet& dataSet);
