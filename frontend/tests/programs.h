// Running the front end's programs from the tests, in a scratch folder.
#pragma once

#include <string>

namespace programs {

// The folder of the programs and the tests' scratch folder.
void set_folders(const std::string& bin_dir, const std::string& work_dir);
std::string path(const std::string& file);  // in the scratch folder

std::string slurp(const std::string& file);
bool exists(const std::string& file);

struct Run {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs a front-end program with the given arguments (no shell quoting
// needed: the tests use plain words).
Run run(const std::string& program, const std::string& args);
std::string describe(const Run& r);

// Whether octave-cli is installed; without it, says that `what` is
// skipped, which fails under CI=true.
bool octave_ready(const std::string& what);

// Writes `script` to NAME.m in the scratch folder and runs it with
// octave-cli, what it prints going to NAME.out; true when Octave exits
// with status 0.
bool run_octave(const std::string& name, const std::string& script);

}  // namespace programs
