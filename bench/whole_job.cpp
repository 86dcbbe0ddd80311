// The whole job as a fresh process, as the user runs it but without a
// window: the dialog reads and counts JWC_TEMP.TXT in the given folder,
// fills the default mapping, and OK converts and writes the exchange file
// and the settings file. bench/run_whole_job_bench.sh times it beside mawk.
//
//   whole_job <tool-folder>
#include <cstdio>
#include <filesystem>

#include "Unit1.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: whole_job <tool-folder>\n");
    return 2;
  }
  TForm1 form((std::filesystem::path(argv[1]) / "q274.exe").u16string());
  form.Show();
  form.Button3Click();
  form.Button1Click();
  return form.Closed() ? 0 : 1;
}
