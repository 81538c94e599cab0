/*
 * Splits the rows among the threads in strides: thread w labels rows w, w + threads, w + 2 *
 * threads and so on, so no two threads write the same entry of labels.
 */
#include "label_rows.h"

#include <exception>
#include <thread>
#include <vector>

namespace demo {

void label_rows(const frontend::ModelView& model, const double* kernel, std::size_t n, std::size_t m,
                std::size_t threads, double* labels) {
  std::vector<std::thread> workers;
  std::vector<std::exception_ptr> errors(threads);
  for (std::size_t w = 0; w < threads; ++w)
    workers.emplace_back([&, w] {
      try {
        for (std::size_t x = w; x < m; x += threads)
          labels[x] = frontend::predict(model, frontend::Formulation::c_svc, {kernel + x * n, 1, n}).labels[0];
      } catch (...) {
        // An exception leaving a thread's function would terminate the program.
        errors[w] = std::current_exception();
      }
    });
  for (std::thread& th : workers) th.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace demo
