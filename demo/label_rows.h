// The predicted labels of test samples from their kernel rows against a
// model's support vectors, shared out to threads (the demos that predict
// the 10,000 Fashion-MNIST test images).
#pragma once

#include <cstddef>

#include "predict.h"

namespace demo {

// labels[x] for the m rows of `kernel` (row x: the n values at
// kernel + x * n, in the model's support-vector order), by the front end's
// prediction rules for c_svc, on `threads` threads; rethrows the first
// thread's error.
void label_rows(const frontend::ModelView& model, const double* kernel, std::size_t n, std::size_t m,
                std::size_t threads, double* labels);

}  // namespace demo
