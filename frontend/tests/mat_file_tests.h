// Tests of the MAT-file reading, through the programs and the reader:
// every version gives the entry the same inputs; damaged files of every
// version are refused with status 2, the file and the variable named and
// nothing written; every prefix of a valid file is refused; files written by
// Octave read as Octave reads them.
#pragma once

namespace mat_file_tests {

void run_all();
// Structs and their fields (mat_struct_tests.cpp): a valid one read whole,
// damaged ones refused.
void struct_files();
// Skipped without Octave (a failure under CI=true).
void octave_files();

}  // namespace mat_file_tests
