// Hostile input through the whole tool: the dialog reads and counts the
// selection at show, then OK converts it and writes the exchange file, and
// the settings file is read at show and written at close. Each input has a
// fixed expected outcome (what the host, or the next run, finds) and runs
// within a bound on time and memory.
//
// Small inputs are checked-in fixtures in tests/data/hostile/: NAME.txt is
// an exchange file, NAME.expected what the host finds after OK with no
// mapping; NAME.dat is a settings file, NAME.dat.expected the settings file
// that the next run finds after キャンセル. Large inputs are generated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../tools/SelectionWriter.h"
#include "FormTestKit.h"
#include "JwwGaibu.h"
#include "MyFunc.h"
#include "Platform.h"
#include "TestSupport.h"

#ifdef _WIN32
#include <windows.h>

#include "FormsWin32.h"
#include "HandleOwners.h"
#else
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define Q274_HAVE_VALGRIND_H 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define Q274_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Q274_UNDER_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using formkit::DialogFolder;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// The folder of the checked-in fixtures, beside this source file.
fs::path FixtureFolder() { return fs::path(__FILE__).parent_path() / "data" / "hostile"; }

std::string ReadFixture(const std::string& name) { return ReadBytes((FixtureFolder() / name).u16string()); }

// ---------------------------------------------------------------- bounds

// Sanitizers and Valgrind slow the work down and need memory of their own.
#ifdef Q274_UNDER_ASAN
constexpr double kToolSlowdown = 12.0;
constexpr double kToolMemory = 3.0;
#else
constexpr double kToolSlowdown = 1.0;
constexpr double kToolMemory = 1.0;
#endif

bool UnderValgrind() {
#ifdef Q274_HAVE_VALGRIND_H
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

const double kSlowdown = UnderValgrind() ? 80.0 : kToolSlowdown;
const double kMemoryFactor = UnderValgrind() ? 4.0 : kToolMemory;

struct Measured {
  double seconds = 0;
  double peak_mb = -1;  // -1 where it cannot be measured
  bool ok = false;
};

#ifndef _WIN32
// Runs work in a child process; its wall time and its peak resident memory
// beyond what it shares with this test process at the start.
Measured RunMeasured(const std::function<bool()>& work) {
  Measured m;
  std::fflush(stdout);
  const auto run = [](const std::function<bool()>& body, int& status, rusage& usage) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    return pid > 0 && wait4(pid, &status, 0, &usage) == pid;
  };
#ifdef __GLIBC__
  malloc_trim(0);  // freed memory back to the system, so the child's own shows
#endif
  int status = 0;
  rusage idle{}, busy{};
  if (!run([] { return true; }, status, idle)) return m;  // the starting point
  const auto start = std::chrono::steady_clock::now();
  if (!run(work, status, busy)) return m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Kilobytes on Linux.
  m.peak_mb = static_cast<double>(std::max(busy.ru_maxrss - idle.ru_maxrss, 0L)) / 1024.0;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}
#else
// Windows: in this process, time only.
Measured RunMeasured(const std::function<bool()>& work) {
  Measured m;
  const auto start = std::chrono::steady_clock::now();
  m.ok = work();
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return m;
}
#endif

// Checks the bounds and prints the figures.
void ExpectWithin(const char* what, std::size_t input_bytes, const Measured& m, double max_seconds, double max_mb) {
  std::printf("hostile input: %-44s %10.1f MB in %8.2f s, peak %7.0f MB\n", what,
              static_cast<double>(input_bytes) / (1 << 20), m.seconds, m.peak_mb);
  EXPECT_TRUE(m.ok) << what;
  EXPECT_LT(m.seconds, max_seconds * kSlowdown) << what;
  if (m.peak_mb >= 0) {
    EXPECT_LT(m.peak_mb, max_mb * kMemoryFactor) << what;
  }
}

// The whole job for the exchange file in folder f: show (read and count),
// then OK with the mapping the settings hold (none: every value 0).
bool ShowAndConfirm(const DialogFolder& f) {
  auto form = f.ShownForm();
  form->Button1Click();
  return form->Closed();
}

// The exchange file the host finds, read back by the tool's own reader.
struct ReadBack {
  int entities = 0;
  int texts = 0;
  std::size_t longest_text = 0;
};

ReadBack ReadOutput(const DialogFolder& f) {
  ReadBack r;
  TJGdata d;
  d.OpenTempFile(f.Exchange());
  r.entities = d.EntN;
  r.texts = d.EntTextN;
  for (int i = 0; i < d.EntTextN; ++i) r.longest_text = std::max(r.longest_text, d.EntText[i].st.size());
  return r;
}

std::string Repeat(std::string_view head, std::string_view unit, std::size_t total, std::string_view tail = {}) {
  std::string s(head);
  s.reserve(total + unit.size() + tail.size());
  while (s.size() < total) s += unit;
  s += tail;
  return s;
}

constexpr std::size_t kMB = 1 << 20;

// ------------------------------------------------------- large selections

// A selection of about 100 MB, as the host writes it: every entity but the
// blocks comes back.
TEST(HostileInput, HundredMegabyteSelection) {
  DialogFolder f;
  int entities = 0, blocks = 0;
  std::size_t size = 0;
  {
    const std::string input = selection::Generate(2300000, selection::FileEncoding::Cp932, 274);
    size = input.size();
    ASSERT_GT(size, 100 * kMB);
    WriteBytes(f.Exchange(), input);
    TJGdata d;
    d.OpenTempFile(f.Exchange());
    entities = d.EntN;
    blocks = d.EntBlkN;
  }
  const Measured m = RunMeasured([&f] { return ShowAndConfirm(f); });
  ExpectWithin("selection of 100 MB (2.3 million entities)", size, m, 60, 1200);
  const std::string out = f.ReadExchange();
  EXPECT_EQ(out.substr(0, 4), "hd\r\n");
  EXPECT_EQ(ReadOutput(f).entities, entities - blocks);
}

// One line of 50 MB: a text that long comes back whole; 50 MB without a
// blank is no line the tool knows, and the host gets the empty run "hd".
TEST(HostileInput, FiftyMegabyteLine) {
  struct Case {
    const char* what;
    std::function<std::string()> input;
    int entities;
    std::size_t text_length;
  };
  const Case test_data[] = {
      // 12 bytes of keyword and numbers, then 26,214,394 times a two-byte
      // character: a line of 50 MB.
      {"text line of 50 MB", [] { return Repeat("ch 0 0 1 0 \"", "\x90\x7D", 50 * kMB, "\r\n"); }, 1, 26214394},
      {"50 MB without a blank", [] { return Repeat("", "x", 50 * kMB); }, 0, 0},
      {"circle and 50 MB of blanks", [] { return Repeat("ci 0 0 5", " ", 50 * kMB); }, 0, 0},
      {"layer name of 50 MB", [] { return Repeat("lgn", " a", 50 * kMB); }, 0, 0},
  };
  for (const Case& c : test_data) {
    DialogFolder f;
    std::size_t size = 0;
    {
      const std::string input = c.input();  // released before the measured run
      size = input.size();
      WriteBytes(f.Exchange(), input);
    }
    const Measured m = RunMeasured([&f] { return ShowAndConfirm(f); });
    ExpectWithin(c.what, size, m, 30, 800);
    const ReadBack r = ReadOutput(f);
    EXPECT_EQ(r.entities, c.entities) << c.what;
    EXPECT_EQ(r.longest_text, c.text_length) << c.what;
    if (c.entities == 0) {
      EXPECT_EQ(f.ReadExchange(), "hd\r\n") << c.what;
    }
  }
}

// A line of a million tokens: with too many tokens for its rule it is
// skipped; a text keeps its first text token; the colour table and a layer
// name take what they can hold.
TEST(HostileInput, MillionTokenLine) {
  struct Case {
    const char* what;
    std::function<std::string()> input;
    int entities;
  };
  const Case test_data[] = {
      {"segment with a million more numbers", [] { return Repeat("0 0 1 1", " 1", 2000000, "\r\nci 0 0 5\r\n"); }, 1},
      {"text of a million words", [] { return Repeat("ch 0 0 1 0 a", " a", 2000000); }, 1},
      {"colour table of a million values", [] { return Repeat("hrgb", " 7", 2000000); }, 0},
      {"layer name of a million words", [] { return Repeat("lgn", " a", 2000000); }, 0},
      {"circle with a million tabs", [] { return Repeat("ci", "\t", 1000000, "0\t0 5"); }, 1},
  };
  for (const Case& c : test_data) {
    DialogFolder f;
    const std::string input = c.input();
    WriteBytes(f.Exchange(), input);
    const Measured m = RunMeasured([&f] { return ShowAndConfirm(f); });
    ExpectWithin(c.what, input.size(), m, 20, 400);
    EXPECT_EQ(ReadOutput(f).entities, c.entities) << c.what;
  }
}

// ------------------------------------------------------ degenerate shapes

// The writer drops degenerate shapes. The attribute flags ("z1" to "z5")
// sent for such a shape must go with it: the host applies them to the next
// entity it reads, which would otherwise gain flags it never had.
TEST(HostileInput, FlagsOfADroppedShapeStayWithIt) {
  struct Case {
    const char* what;
    std::vector<std::string> dropped;  // input lines of the degenerate entity
  };
  const Case test_data[] = {
      {"zero-length line", {"z1", "z3", "5 5 5 5"}},
      {"circle of radius 0", {"z2", "ci 0 0 0"}},
      {"arc of height 0", {"z4", "ci 0 0 5 0 90 0 0"}},
      {"blank text", {"z5", "ch 0 0 1 0 \"  \x81\x40"}},
      {"text without direction", {"z1", "ch 0 0 0 0 \"a"}},
      {"dimension without length", {"z1", "msg", "1 1 1 1", "cs 0 0 1 0 \"5"}},
      {"two-point solid on one point", {"z1", "sl 2 2 2 2"}},
      // Corners 1e-11 apart are distinct to the reader, one corner to the writer.
      {"four-point solid with a repeated corner", {"z2", "sl 0 0 1 0 1e-11 0 1 1"}},
      {"solid C with a bad code", {"z1", "sc 0 0 5 1 0 0 360 7"}},
      {"solid O with a full hole", {"z1", "so 0 0 5 1 0 0 360 5"}},
  };
  for (const Case& c : test_data) {
    DialogFolder f;
    std::vector<std::string> lines = {"ci 0 0 1"};
    lines.insert(lines.end(), c.dropped.begin(), c.dropped.end());
    lines.push_back("z2");
    lines.push_back("ci 0 0 5");
    f.WriteExchange(lines);
    ASSERT_TRUE(ShowAndConfirm(f));
    const std::string out = f.ReadExchange();
    // The next entity's own flag is the only one in the file, right before it.
    EXPECT_EQ(out.find("\r\nz"), out.find("\r\nz2\r\nci 0 0 5\r\n")) << c.what << "\n" << out;
    EXPECT_NE(out.find("\r\nz2\r\nci 0 0 5\r\n"), std::string::npos) << c.what << "\n" << out;
    TJGdata back;
    back.OpenTempFile(f.Exchange());
    ASSERT_EQ(back.EntCircN, 2) << c.what;
    EXPECT_EQ(back.EntCirc[0].att.Attr(), 0) << c.what;
    EXPECT_EQ(back.EntCirc[1].att.Attr(), 2) << c.what;
  }
}

// ------------------------------------------------------ checked-in files

// Every fixture pair: the exchange file and what the host finds after OK.
TEST(HostileInput, ExchangeFixtures) {
  const char* const names[] = {
      "nul_bytes",          "nul_bytes_utf16le",  "nul_bytes_utf8",      "truncated_utf8",
      "truncated_cp932",    "truncated_utf16le",  "truncated_utf16be",   "odd_length_utf16le",
      "odd_length_utf16be", "unpaired_surrogates", "control_characters", "mark_only_utf16le",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string input = ReadFixture(std::string(name) + ".txt");
    const std::string expected = ReadFixture(std::string(name) + ".expected");
    ASSERT_FALSE(expected.empty());
    DialogFolder f;
    WriteBytes(f.Exchange(), input);
    const Measured m = RunMeasured([&f] { return ShowAndConfirm(f); });
    EXPECT_TRUE(m.ok);
    EXPECT_LT(m.seconds, 5 * kSlowdown);
    EXPECT_EQ(f.ReadExchange(), expected);
  }
}

// Every settings fixture: the file read at show, and the file the next run
// finds after キャンセル (the geometry as read, the tables as read).
TEST(HostileInput, SettingsFixtures) {
  const char* const names[] = {"garbage", "overflowing_values", "window_far_off_screen", "window_negative",
                               "huge_sizes"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string input = ReadFixture(std::string(name) + ".dat");
    const std::string expected = ReadFixture(std::string(name) + ".dat.expected");
    DialogFolder f;
    f.WriteSettings(input);
    auto form = f.ShownForm();
    form->Button2Click();
    EXPECT_EQ(f.ReadSettings(), expected);
  }
}

// The window geometry of the fixtures as the dialog holds it: far off the
// screen and negative positions are kept as they are (bringing the window
// back on screen is the Win32 backend's part); negative sizes become 0.
TEST(HostileInput, WindowGeometryIsKept) {
  struct Case {
    const char* name;
    int left, top, width, height;
  };
  const Case test_data[] = {
      {"window_far_off_screen", 100000, 200000, 610, 448},
      {"window_negative", -32000, -32000, 0, 0},
      {"huge_sizes", 2147483647, 2147483647, 2147483647, 2147483647},
  };
  for (const Case& c : test_data) {
    DialogFolder f;
    f.WriteSettings(ReadFixture(std::string(c.name) + ".dat"));
    auto form = f.ShownForm();
    EXPECT_EQ(form->Left(), c.left) << c.name;
    EXPECT_EQ(form->Top(), c.top) << c.name;
    EXPECT_EQ(form->Width(), c.width) << c.name;
    EXPECT_EQ(form->Height(), c.height) << c.name;
    // The dialog still works: OK converts the (empty) selection.
    form->Button1Click();
    EXPECT_EQ(f.ReadExchange(), "hd\r\n") << c.name;
  }
}

// Writes input as the settings file of folder f, opens the dialog and
// cancels it within the bounds, and checks that the settings file written
// back has its 295 lines.
void ExpectSettingsRewrittenWithin(const DialogFolder& f, const char* what,
                                   const std::string& input, double max_seconds, double max_mb) {
  f.WriteSettings(input);
  const Measured m = RunMeasured([&f] {
    auto form = f.ShownForm();
    form->Button2Click();
    return form->Closed();
  });
  ExpectWithin(what, input.size(), m, max_seconds, max_mb);
  const std::string saved = f.ReadSettings();
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 295) << what;
}

// A settings file of 10,000 lines: the first 295 count, the rest is
// ignored, and the file written back has 295 lines again.
TEST(HostileInput, TenThousandLineSettings) {
  std::string input = "\xEF\xBB\xBF";
  for (int line = 1; line <= 10000; ++line) input += std::to_string(line % 7) + "\r\n";
  DialogFolder f;
  ExpectSettingsRewrittenWithin(f, "settings file of 10,000 lines", input, 5, 100);
  auto form = f.ShownForm();
  EXPECT_EQ(form->Left(), 1);
  EXPECT_EQ(form->cl[101], 1);  // line 8
  EXPECT_EQ(form->tp[62], 1);   // line 295
}

// A settings file of 50 MB of garbage is read and replaced within bounds.
TEST(HostileInput, HugeGarbageSettings) {
  std::string input;
  input.reserve(50 * kMB);
  selection::Random random(274);
  while (input.size() < 50 * kMB) input += static_cast<char>(1 + random.Below(255));
  DialogFolder f;
  ExpectSettingsRewrittenWithin(f, "settings file of 50 MB of garbage", input, 20, 600);
}

#ifdef _WIN32
// A settings file with a window far off every screen, or absurdly large:
// the dialog still opens where the user can see it, with its top-left
// corner on the primary monitor's work area and a size that fits there.
TEST(HostileInput, WindowFromHostileSettingsOpensOnScreen) {
  const platform::UniqueWindow probe(
      CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
  if (!probe) GTEST_SKIP() << "no desktop to create windows on";
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
  const RECT work = info.rcWork;
  struct Case {
    const char* what;
    const char* settings;
  };
  const Case test_data[] = {
      {"far off to the right and below", "100000\r\n200000\r\n610\r\n448\r\n"},
      {"far off to the left and above", "-32000\r\n-32000\r\n610\r\n448\r\n"},
      {"at the largest position", "2147483647\r\n2147483647\r\n610\r\n448\r\n"},
      {"covering the whole plane", "-2147483648\r\n-2147483648\r\n2147483647\r\n2147483647\r\n"},
      {"mostly left of the screen", "-5000\r\n0\r\n6000\r\n448\r\n"},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.what);
    DialogFolder f;
    f.WriteSettings(c.settings);
    forms::TWin32Backend backend;
    auto form = f.ShownForm(&backend);
    std::printf("window from hostile settings, %-32s opens at %d, %d, %d x %d\n", c.what, form->Left(), form->Top(),
                form->Width(), form->Height());
    EXPECT_GE(form->Left(), work.left);
    EXPECT_GE(form->Top(), work.top);
    EXPECT_LT(form->Left(), work.right);
    EXPECT_LT(form->Top(), work.bottom);
    EXPECT_GE(form->Width(), 100);
    EXPECT_GE(form->Height(), 100);
    EXPECT_LE(form->Left() + static_cast<long long>(form->Width()), work.right);
    EXPECT_LE(form->Top() + static_cast<long long>(form->Height()), work.bottom);
    form->Button2Click();
  }
}
#endif

}  // namespace
