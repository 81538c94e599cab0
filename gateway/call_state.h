// Everything one host call owns: the decoded parameters, the training set,
// the single block of records and the trained model. It lives on the entry's
// stack for the duration of the call, so the entry is reentrant and an error
// anywhere releases all of it.
#pragma once

#include "common/allocation.h"
#include "gateway/release_model.h"
#include "training/records.h"

namespace pelvandor {

struct CallState {
  TrainParams current_params{};
  TrainingSet current_set{};
  Array<double> targets;           // backs current_set.targets
  Array<SampleRecord*> samples;    // backs current_set.samples
  Array<SampleEntry> entry_pool;   // every record of current_set, back to back
  ModelHandle current_model;
};

}  // namespace pelvandor
