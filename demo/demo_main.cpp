// pelvandor-demo: the native helpers of scripts/demo.sh. Training and
// prediction themselves run through pelvandor-train and pelvandor-predict.
//
//   pelvandor-demo fashion-data [options] DIR   Fashion-MNIST subset as MAT-files
//   pelvandor-demo score PRED.mat TEST.mat      held-out accuracy
//   pelvandor-demo toy-data FILE.mat            the two-dimensional set
//   pelvandor-demo toy-plot TOY.mat MODEL.mat OUT.png
//   pelvandor-demo grid [options] OUT.png          grid search of C and gamma
#include <algorithm>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "fashion.h"
#include "grid.h"
#include "toy.h"

namespace {

const char usage[] =
    "Usage: pelvandor-demo fashion-data [--data DIR] [--classes 0,1,...] [--train N] [--test M]\n"
    "                                   [--gamma G] [--C C] [--features] OUTDIR\n"
    "       pelvandor-demo score PRED.mat TEST.mat\n"
    "       pelvandor-demo toy-data FILE.mat\n"
    "       pelvandor-demo toy-plot TOY.mat MODEL.mat OUT.png\n"
    "       pelvandor-demo grid [--data DIR] [--images N] [--folds K] [--log FILE] OUT.png\n";

// Options may stand before or after the folder, since the first argument that is neither a known
// option nor starts with '-' becomes `dir`. A second such argument, or an unknown option, ends in
// a UsageError, which main answers with the usage text.
int fashion_data(int argc, char** argv) {
  demo::FashionOptions o;
  std::string dir;
  for (demo::Arguments args(argc, argv, 2); args.next();) {
    const std::string& arg = args.arg();
    if (arg == "--data") o.data = args.value();
    else if (arg == "--train") o.train = demo::count(args.value(), arg, "images");
    else if (arg == "--test") o.test = demo::count(args.value(), arg, "images");
    else if (arg == "--gamma") o.gamma = demo::number(args.value(), arg);
    else if (arg == "--C") o.C = demo::number(args.value(), arg);
    else if (arg == "--features") o.features = true;
    else if (arg == "--classes") {
      // The defaults hold all ten classes, so they are dropped first; otherwise the list given
      // would only add to them.
      o.classes.clear();
      const std::string list = args.value();
      // Each round takes the text up to the next comma or, when find returns npos, up to the end
      // of the list. For "0,3" the size is 3: at = 0 gives "0", at = 2 gives "3", and at = 4 ends
      // the loop. Because the test is <=, an empty item, as after a trailing comma, still reaches
      // demo::number.
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        o.classes.push_back(static_cast<int>(demo::number(list.substr(at, comma - at), arg)));
        at = comma + 1;
      }
    } else if (dir.empty() && arg[0] != '-') dir = arg;
    else throw demo::UsageError("unexpected argument " + arg);
  }
  if (dir.empty()) throw demo::UsageError("fashion-data needs an output folder");
  demo::write_fashion_problem(o, dir);
  return 0;
}

// Cross-validated accuracy over the grid of C and gamma, the heat map, and
// the best cell.
int grid(int argc, char** argv) {
  demo::GridOptions o;
  std::string png, log;
  for (demo::Arguments args(argc, argv, 2); args.next();) {
    const std::string& arg = args.arg();
    if (arg == "--data") o.data = args.value();
    else if (arg == "--images") o.images = demo::count(args.value(), arg, "images");
    else if (arg == "--folds") o.folds = demo::count(args.value(), arg, "folds");
    else if (arg == "--log") log = args.value();
    else if (png.empty() && arg[0] != '-') png = arg;
    else throw demo::UsageError("unexpected argument " + arg);
  }
  if (png.empty()) throw demo::UsageError("grid needs the PNG file to write");
  // Without a dot in the name rfind returns npos and substr keeps all of it, so "grid.png" and
  // "grid" both give "grid.log".
  if (log.empty()) log = png.substr(0, png.rfind('.')) + ".log";
  const demo::GridResult r = demo::grid_search(o, log);
  demo::draw_grid(r, png);
  // `best` indexes accuracies stored gamma by gamma, with C.size() cells for each. With 7 values
  // of C, best = 24 means g = 3 and c = 3.
  const std::size_t g = r.best / r.C.size(), c = r.best % r.C.size();
  std::printf("  grid search: %zu x %zu cells, %zu-fold cross-validation each, in %.1f s (module output in %s)\n",
              r.gamma.size(), r.C.size(), r.folds, r.seconds, log.c_str());
  std::printf("best cell: C = %g, gamma = %.4g, cross-validated accuracy %.2f%%\n", r.C[c], r.gamma[g],
              100 * r.accuracy[r.best]);
  return 0;
}

}  // namespace

// The exit status is 0 on success, 1 when the work fails and 2 for a wrong command line.
// fashion-data and grid parse their own arguments; the other modes take a fixed number, and with a
// different count no branch matches and control reaches the usage text at the end.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "fashion-data") return fashion_data(argc, argv);
    if (mode == "score" && argc == 4) {
      demo::score_fashion(argv[2], argv[3]);
      return 0;
    }
    if (mode == "toy-data" && argc == 3) {
      demo::write_toy_problem(argv[2]);
      return 0;
    }
    if (mode == "grid") return grid(argc, argv);
    if (mode == "toy-plot" && argc == 5) {
      demo::plot_toy_model(argv[2], argv[3], argv[4]);
      return 0;
    }
  } catch (const demo::UsageError& e) {
    // Only a mistake in the arguments prints the usage text; other exceptions print just their
    // message, so that it is not buried.
    std::fprintf(stderr, "pelvandor-demo: %s\n%s", e.what(), usage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelvandor-demo: %s\n", e.what());
    return 1;
  }
  std::fputs(usage, stderr);
  return 2;
}
