// Hooks of the benchmark build of the executable (q274_bench.exe, compiled
// with Q274_BENCH_BUILD): time marks at the ends of the run's phases, and a
// timer that presses デフォルト設定 and ＯＫ once the dialog waits for the
// user. In every other build, the shipped q274.exe included, each hook is an
// empty inline call.
#pragma once

class TForm1;

namespace benchbuild {

#ifdef Q274_BENCH_BUILD
// Notes the time at which the phase name ended; name must be a literal.
void Mark(const char* name);
// Presses デフォルト設定, then ＯＫ, from a timer of the message loop.
void PressDefaultsThenOk(TForm1& form);
// Writes the phases as "<name> <milliseconds>" lines, each from the mark
// before (the first from the start of the process), to the executable's
// path with ".phases" appended.
void WriteMarks();
#else
inline void Mark(const char*) {}
inline void PressDefaultsThenOk(TForm1&) {}
inline void WriteMarks() {}
#endif

}  // namespace benchbuild
