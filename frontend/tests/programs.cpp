/*
 * Runs programs through the shell for the tests and reads back what they printed. set_folders
 * fills the two strings the rest share, so it has to come before run, path or run_octave. Output
 * travels through files in the scratch folder, which later runs overwrite.
 */
#include "programs.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "check.h"

namespace programs {

namespace {

std::string bin, work;

}  // namespace

void set_folders(const std::string& bin_dir, const std::string& work_dir) {
  bin = bin_dir;
  work = work_dir;
}

std::string path(const std::string& file) { return work + "/" + file; }

std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& file) { return std::ifstream(file).good(); }

Run run(const std::string& program, const std::string& args) {
  // The same two files serve each run, so runs sharing a scratch folder must not overlap; the
  // returned Run holds its own copies of the text.
  const std::string out = path("run.out"), err = path("run.err");
  const std::string command = bin + "/" + program + " " + args + " >" + out + " 2>" + err;
  const int status = std::system(command.c_str());
  Run r;
  // A child ended by a signal has no exit status; it gets -1, outside the 0 to 255 of a normal
  // exit.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

std::string describe(const Run& r) {
  return "exit " + std::to_string(r.code) + ", stdout [" + r.out.substr(0, 300) + "], stderr [" +
         r.err.substr(0, 300) + "]";
}

bool octave_ready(const std::string& what) {
  if (std::system("command -v octave-cli >/dev/null 2>&1") == 0) return true;
  std::printf("SKIPPED %s: octave-cli is not installed\n", what.c_str());
  const char* ci = std::getenv("CI");
  if (ci && std::string(ci) == "true") check::expect(false, what, "skipped, which fails under CI=true");
  return false;
}

bool run_octave(const std::string& name, const std::string& script) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before Octave opens it.
  std::ofstream(path(name + ".m")) << script;
  const std::string command =
      "octave-cli --no-gui --quiet --norc " + path(name + ".m") + " >" + path(name + ".out") + " 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace programs
