// The benchmark build's hooks (see BenchBuild.h). Not part of q274.exe.
#include "BenchBuild.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <string>

#include "FormsWin32.h"
#include "Platform.h"
#include "Unit1.h"

namespace benchbuild {
namespace {

struct PhaseEnd {
  const char* name;
  long long ticks;
};

long long Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// The process's start as the system recorded it, in the same ticks.
long long ProcessStartTicks() {
  FILETIME created, exited, kernel, user, now_file;
  // Without the process times, the first phase counts from this call instead.
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return Ticks();
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  GetSystemTimePreciseAsFileTime(&now_file);
  const long long now = Ticks();
  const auto as_100ns = [](const FILETIME& t) {
    return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const long long age_100ns = as_100ns(now_file) - as_100ns(created);
  // Multiplies before dividing to keep the fraction: an age of 500000 units (50 ms) at 3000000
  // ticks per second gives 150000 ticks.
  return now - age_100ns * frequency.QuadPart / 10000000;
}

std::array<PhaseEnd, 16> g_marks{};
int g_mark_count = 0;
// Computed during static initialisation, before main runs.
const long long g_start = ProcessStartTicks();
TForm1* g_form = nullptr;

void CALLBACK PressTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  // A timer repeats until it is killed, and one round of presses is wanted.
  KillTimer(nullptr, timer);
  for (forms::TButton* button : {&g_form->Button3, &g_form->Button1}) {
    // Posted messages are handled in order, so the defaults are filled in before OK validates the
    // grids.
    PostMessageW(static_cast<HWND>(forms::TWin32Backend::NativeHandle(*button)), BM_CLICK, 0, 0);
  }
}

}  // namespace

void Mark(const char* name) {
  // Marks beyond the array's 16 places are dropped.
  if (g_mark_count < static_cast<int>(g_marks.size())) g_marks[g_mark_count++] = {name, Ticks()};
}

void PressDefaultsThenOk(TForm1& form) {
  g_form = &form;
  // Without a window, the timer runs through DispatchMessageW, so it waits for Run's loop. The
  // form must still exist then.
  SetTimer(nullptr, 0, 0, &PressTimer);
}

void WriteMarks() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::string text;
  long long before = g_start;
  for (int i = 0; i < g_mark_count; ++i) {
    char line[96];
    // Ticks become milliseconds: 25000 ticks at 10000000 per second print as 2.5.
    const double ms = static_cast<double>(g_marks[i].ticks - before) * 1000.0 / static_cast<double>(frequency.QuadPart);
    std::snprintf(line, sizeof line, "%s %.1f\n", g_marks[i].name, ms);
    text += line;
    before = g_marks[i].ticks;
  }
  platform::WriteFileReplacing(platform::ExecutablePath() + u".phases", text);
}

}  // namespace benchbuild
