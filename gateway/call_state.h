// Everything one host call owns: the decoded parameters, the training set
// (the host's Gram matrix, read in place, and the targets) and the trained
// model. It lives on the entry's stack for the duration of the call, so the
// entry is reentrant and an error anywhere releases all of it.
#pragma once

#include "common/allocation.h"
#include "common/records.h"
#include "common/release_model.h"

namespace pelvandor {

struct CallState {
  TrainParams current_params{};
  TrainingSet current_set{};
  SampleSource source{};        // the host's Gram matrix; current_set reads it
  Array<double> targets;        // backs current_set.targets
  Array<std::int32_t> samples;  // backs current_set.samples: places 0 .. l - 1
  ModelHandle current_model;
};

}  // namespace pelvandor
