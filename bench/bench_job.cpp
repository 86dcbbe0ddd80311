// The whole job on a 1,000,000-entity selection, as the user runs it but
// without a window: the dialog reads and counts the selection, fills the
// default mapping, and OK converts and writes the exchange file and the
// settings file. Next to it, in the same run, a mawk script that rewrites
// only the "lc"/"lt" lines of the same file with the default mapping.
//
//   bench_job [google benchmark flags]
//
// The selection is generated into the system's temporary folder at start-up
// when it is missing (code page 932, seed 1); Q274_BENCH_FILE names another
// one. Q274_BENCH_AWK names the awk script (default: rewrite_lc_lt.awk
// beside this source), Q274_BENCH_MAWK the awk program (default: mawk).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "Unit1.h"

namespace {

namespace fs = std::filesystem;

fs::path ReadyFile() { return benchsupport::ReadyFile("bench_job"); }

// A folder that stands for the tool's own folder.
fs::path ToolFolder() {
  const fs::path dir = fs::temp_directory_path() / "q274-bench" / "tool";
  fs::create_directories(dir);
  return dir;
}

void BM_WholeJob(benchmark::State& state) {
  const fs::path input = ReadyFile();
  const fs::path dir = ToolFolder();
  const fs::path exchange = dir / "JWC_TEMP.TXT";
  int entities = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The host writes the selection before the tool starts.
    fs::copy_file(input, exchange, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    TForm1 form((dir / "q274.exe").u16string());
    form.Show();
    entities = form.JG->EntN;
    form.Button3Click();
    form.Button1Click();
    if (!form.Closed()) state.SkipWithError("OK did not close the dialog");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(input)));
  state.counters["entities"] = entities;
  state.counters["output_MB"] = static_cast<double>(fs::file_size(exchange)) / 1048576.0;
}
BENCHMARK(BM_WholeJob)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The same rewrite of colours and line types by mawk, process start-up and
// output file included.
void BM_MawkRewrite(benchmark::State& state) {
  const fs::path input = ReadyFile();
  const fs::path output = ToolFolder() / "mawk-out.txt";
  const char* awk_program = std::getenv("Q274_BENCH_MAWK");
  const char* named_script = std::getenv("Q274_BENCH_AWK");
  const fs::path script =
      named_script != nullptr ? fs::path(named_script) : fs::path(__FILE__).parent_path() / "rewrite_lc_lt.awk";
  const std::string command = std::string(awk_program != nullptr ? awk_program : "mawk") +
                              " -f '" + script.string() + "' '" + input.string() + "' > '" +
                              output.string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("mawk failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(input)));
}
BENCHMARK(BM_MawkRewrite)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
