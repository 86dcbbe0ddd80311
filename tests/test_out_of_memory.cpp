// Memory that runs out while the dialog reads, counts or converts a
// selection. The allocator of this test program fails one allocation of a
// chosen size when armed; whichever allocation that is, the run either
// absorbs it and writes exactly the files of an undisturbed run, or tells
// the user (with the selection's size) and leaves both files as they were,
// with no temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "../tools/SelectionWriter.h"
#include "FormTestKit.h"
#include "Platform.h"
#include "TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define Q274_ALLOCATOR_OF_ITS_OWN 0  // the sanitizer's allocator stays
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Q274_ALLOCATOR_OF_ITS_OWN 0
#endif
#endif
#ifndef Q274_ALLOCATOR_OF_ITS_OWN
#define Q274_ALLOCATOR_OF_ITS_OWN 1
#endif

namespace {

// Armed: the allocation of at least g_fail_from bytes that comes after
// g_let_through others of that size fails: once, or with g_every_one each
// one from there on.
std::atomic<std::size_t> g_fail_from{0};
std::atomic<long> g_let_through{0};
std::atomic<bool> g_every_one{false};
std::atomic<int> g_failed{0};

bool FailsNow(std::size_t n) {
  const std::size_t from = g_fail_from.load(std::memory_order_relaxed);
  if (from == 0 || n < from) return false;
  if (g_let_through.fetch_sub(1) > 0) return false;
  if (!g_every_one.load()) {
    // One failure only, also when threads allocate at the same moment: the
    // one that disarms it fails.
    std::size_t armed = from;
    if (!g_fail_from.compare_exchange_strong(armed, 0)) return false;
  }
  g_failed.fetch_add(1);
  return true;
}

void Arm(std::size_t from, long let_through, bool every_one = false) {
  g_failed.store(0);
  g_let_through.store(let_through);
  g_every_one.store(every_one);
  g_fail_from.store(from);
}

void Disarm() { g_fail_from.store(0); }

}  // namespace

#if Q274_ALLOCATOR_OF_ITS_OWN
#ifdef __GNUC__
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  if (FailsNow(n)) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

namespace fs = std::filesystem;
using formkit::DialogFolder;

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A selection of a little over 1 MiB, so that the lists take their room
// from the file's shape, and the settings of an earlier run.
const std::string& HostInput() {
  static const std::string bytes = selection::Generate(25000, selection::FileEncoding::Cp932, 7);
  return bytes;
}
const std::string kEarlierSettings = formkit::SettingsBytes(
    formkit::SettingsValues({120, 80, 700, 500, 360, 44, 46}, std::array<int, 357>{}, std::array<int, 63>{}));

// A backend that keeps only the failures it is told of: the test's own
// records must not take the allocations the sweep counts.
class FailureBackend : public forms::TBackend {
 public:
  std::vector<std::u16string> failures;
  std::unique_ptr<forms::TControlPeer> CreatePeer(forms::TControl&) override {
    return std::make_unique<forms::TControlPeer>();
  }
  void ShowMessage(const std::u16string&, const std::u16string& text, forms::TMessageKind kind) override {
    if (kind == forms::TMessageKind::Error) failures.push_back(text);
  }
};

struct Files {
  std::string exchange;
  std::string settings;
};

// One run of the dialog: show, defaults, OK; armed from before the show.
Files RunDialog(FailureBackend& backend, std::size_t fail_from, long let_through,
                bool every_one = false) {
  DialogFolder f;
  testsupport::WriteBytes(f.Exchange(), HostInput());
  f.WriteSettings(kEarlierSettings);
  {
    auto form = f.NewForm(&backend);
    if (fail_from != 0) Arm(fail_from, let_through, every_one);
    form->Show();
    if (!form->Closed()) {
      form->SetBounds(1, 2, 300, 400);
      form->Button3Click();
      form->Button1Click();
    }
    Disarm();
    EXPECT_TRUE(form->Closed());
  }
  const std::vector<std::string> left = Listing(f.Dir().path());
  EXPECT_EQ(left, (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"})) << fail_from << " " << let_through;
  return Files{f.ReadExchange(), f.ReadSettings()};
}

const Files& Undisturbed() {
  static const Files files = [] {
    FailureBackend backend;
    return RunDialog(backend, 0, 0);
  }();
  return files;
}

// How the close's message begins when only the settings file failed.
const std::u16string kSettingsNotWritten = u"設定ファイルを書き込めませんでした。";

// Every allocation of its size, one after the other, fails in its own run
// until a run passes them all.
void SweepAllocationsFrom(std::size_t size, long step) {
  ASSERT_GT(HostInput().size(), std::size_t{1} << 20);
  const Files& ref = Undisturbed();
  ASSERT_NE(ref.exchange, HostInput());
  const std::u16string size_text = testsupport::ToU16(fs::path(std::to_string(HostInput().size())));
  int told = 0;
  for (long k = 0;; k += step) {
    FailureBackend backend;
    const Files files = RunDialog(backend, size, k);
    const std::string where = "allocation " + std::to_string(k) + " of " + std::to_string(size) + " bytes or more";
    if (g_failed.load() == 0) break;  // none left to fail
    if (backend.failures.empty()) {
      // Absorbed: the same files as without the failure, or, when it
      // struck the settings' own write, the earlier settings.
      EXPECT_EQ(files.exchange, ref.exchange) << where;
      EXPECT_TRUE(files.settings == ref.settings || files.settings == kEarlierSettings) << where;
    } else if (backend.failures.size() == 1 && backend.failures[0].rfind(kSettingsNotWritten, 0) == 0) {
      // It struck the settings' own write after the conversion: the drawing
      // is converted, the earlier settings stay, and the close says so.
      EXPECT_EQ(files.exchange, ref.exchange) << where;
      EXPECT_EQ(files.settings, kEarlierSettings) << where;
    } else {
      ++told;
      ASSERT_EQ(backend.failures.size(), 1u) << where;
      EXPECT_NE(backend.failures[0].find(size_text), std::u16string::npos) << where;
      EXPECT_EQ(files.exchange, HostInput()) << where;
      EXPECT_EQ(files.settings, kEarlierSettings) << where;
    }
    ASSERT_LT(k, 400000) << "the sweep does not end";
  }
  EXPECT_GT(told, 0);
}

TEST(OutOfMemory, EveryLargeAllocationFailing) {
  if (!Q274_ALLOCATOR_OF_ITS_OWN) GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
  SweepAllocationsFrom(64 * 1024, 1);
}

TEST(OutOfMemory, SmallAllocationsFailingHereAndThere) {
  if (!Q274_ALLOCATOR_OF_ITS_OWN) GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
  SweepAllocationsFrom(1, 97);
}

// The selection's own storage does not fit: the user is told at show, and
// the dialog closes without writing. The file is read in pieces, so its
// records are what must fit: every allocation of a quarter of the file or
// more fails.
// Each allocation of the replace failing in turn: either the replace
// throws with the file as it was, or it says it replaced the file and did.
TEST(OutOfMemory, AReplaceThatRunsOutTellsWhatHappened) {
  if (!Q274_ALLOCATOR_OF_ITS_OWN) GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
  const testsupport::ScopedTempDir dir;
  const std::u16string target = dir.File(u"a folder name long enough to be stored on the heap.txt");
  for (long k = 0;; ++k) {
    testsupport::WriteBytes(target, "old");
    bool committed = false;
    bool threw = false;
    {
      platform::ReplacingFile file(target);
      ASSERT_TRUE(file.Write("new"));
      Arm(1, k);
      try {
        committed = file.Commit();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      Disarm();
    }
    const std::string bytes = testsupport::ReadBytes(target);
    if (threw) {
      EXPECT_EQ(bytes, "old") << "allocation " << k;
    } else {
      EXPECT_TRUE(committed) << "allocation " << k;
      EXPECT_EQ(bytes, "new") << "allocation " << k;
    }
    if (g_failed.load() == 0) break;
    ASSERT_LT(k, 1000) << "the sweep does not end";
  }
}

TEST(OutOfMemory, SelectionThatDoesNotFitAtAll) {
  if (!Q274_ALLOCATOR_OF_ITS_OWN) GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
  FailureBackend backend;
  const Files files = RunDialog(backend, HostInput().size() / 4, 0, true);
  EXPECT_GE(g_failed.load(), 1);
  ASSERT_EQ(backend.failures.size(), 1u);
  EXPECT_EQ(files.exchange, HostInput());
  EXPECT_EQ(files.settings, kEarlierSettings);
}


// ------------------------------------------ the program's run, one phase

// What a run of the program leaves: its files, its exit status and the
// failures it told.
struct ProgramRun {
  Files files;
  int exit_code = -1;
  std::vector<std::u16string> failures;
  bool fired = false;  // the armed allocation failed
};

// The part of the run in which one allocation is made to fail.
enum class Phase {
  kFormMaking,  // the form made and attached
  kShow,        // the settings read, the selection read and counted
  kDefaults,    // デフォルト設定
};

// Disarms the allocator when it goes, on a throw too.
struct ArmedScope {
  ArmedScope(std::size_t from, long let_through) { Arm(from, let_through); }
  ~ArmedScope() { Disarm(); }
  ArmedScope(const ArmedScope&) = delete;
  ArmedScope& operator=(const ArmedScope&) = delete;
};

// Settings of an earlier run that hold a mapping of the user's.
const std::string& UsersSettings() {
  static const std::string bytes = [] {
    std::array<int, 357> cl{};
    std::array<int, 63> tp{};
    for (int c = 101; c <= 356; ++c) cl[static_cast<std::size_t>(c)] = c % 10;
    for (int t = 31; t <= 62; ++t) tp[static_cast<std::size_t>(t)] = t % 10 + (t % 2 == 0 ? 10 : 0);
    return formkit::SettingsBytes(formkit::SettingsValues({120, 80, 700, 500, 360, 44, 46}, cl, tp));
  }();
  return bytes;
}

// The program as its entry runs it (RunMainForm) on selection: show, then
// OK after デフォルト設定, or cancel; the allocation that comes after
// let_through others fails once, in phase only (let_through < 0: none).
ProgramRun RunProgram(const std::string& selection, Phase phase, long let_through, bool ok) {
  DialogFolder f;
  testsupport::WriteBytes(f.Exchange(), selection);
  f.WriteSettings(UsersSettings());
  FailureBackend backend;
  ProgramRun out;
  {
    // Made before the allocator is armed: only the program's own
    // allocations count.
    std::optional<ArmedScope> making;
    const std::u16string exe_path = f.ExePath();
    const std::function<int(TForm1&)> run = [&](TForm1& form) {
      making.reset();
      {
        std::optional<ArmedScope> show;
        if (phase == Phase::kShow && let_through >= 0) show.emplace(1, let_through);
        form.Show();
      }
      if (form.Closed()) return 0;
      if (!ok) {
        form.Button2Click();
        return 0;
      }
      {
        std::optional<ArmedScope> defaults;
        if (phase == Phase::kDefaults && let_through >= 0) defaults.emplace(1, let_through);
        form.Button3Click();
      }
      form.Button1Click();
      EXPECT_TRUE(form.Closed());
      return 0;
    };
    if (phase == Phase::kFormMaking && let_through >= 0) making.emplace(1, let_through);
    out.exit_code = RunMainForm(backend, run, exe_path);
  }
  out.fired = g_failed.load() > 0;
  out.failures = backend.failures;
  EXPECT_EQ(Listing(f.Dir().path()), (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"}))
      << "allocation " << let_through;
  out.files = Files{f.ReadExchange(), f.ReadSettings()};
  return out;
}

// Every allocation of phase, one after the other, fails in its own run
// until a run passes them all: each run either absorbs it and leaves the
// files of an undisturbed run, or tells the user with the selection's size
// and leaves both files as they were. Returns how many were told.
int SweepPhase(const std::string& selection, Phase phase, bool ok) {
  const ProgramRun ref = RunProgram(selection, phase, -1, ok);
  EXPECT_TRUE(ref.failures.empty());
  const std::u16string size_text = testsupport::ToU16(fs::path(std::to_string(selection.size())));
  int told = 0;
  long k = 0;
  for (;; ++k) {
    const ProgramRun run = RunProgram(selection, phase, k, ok);
    const std::string where = "allocation " + std::to_string(k);
    if (!run.fired) break;  // none left to fail
    EXPECT_EQ(run.exit_code, 0) << where;
    if (run.failures.empty()) {
      EXPECT_EQ(run.files.exchange, ref.files.exchange) << where;
      EXPECT_EQ(run.files.settings, ref.files.settings) << where;
    } else {
      ++told;
      EXPECT_EQ(run.failures.size(), 1u) << where;
      EXPECT_NE(run.failures[0].find(size_text), std::u16string::npos) << where;
      EXPECT_EQ(run.files.exchange, selection) << where;
      EXPECT_EQ(run.files.settings, UsersSettings()) << where;
    }
    if (k >= 100000) {
      ADD_FAILURE() << "the sweep does not end";
      break;
    }
  }
  std::printf("%ld allocations failed in turn: %d told, %ld absorbed\n", k, told, k - told);
  return told;
}

// The form cannot be made: the user is told, as when the selection does
// not fit, and the host's file and the settings stay as they were.
TEST(OutOfMemory, EveryAllocationOfTheFormsMaking) {
  if (!Q274_ALLOCATOR_OF_ITS_OWN) GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
  EXPECT_GT(SweepPhase(HostInput(), Phase::kFormMaking, true), 0);
}

// The settings file's read runs out: the user is told, and the file with
// the user's mapping is not written over with the defaults.
TEST(OutOfMemory, EveryAllocationOfTheShowOnASmallSelection) {
  if (!Q274_ALLOCATOR_OF_ITS_OWN) GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
  const std::string small = formkit::Joined({"lc101", "lt31", "0 0 10 0", "ci 0 0 5"});
  EXPECT_GT(SweepPhase(small, Phase::kShow, false), 0);
}

// デフォルト設定 runs out while the dialog waits: the user is told, and the
// dialog ends without writing either file.
TEST(OutOfMemory, EveryAllocationOfTheDefaults) {
  if (!Q274_ALLOCATOR_OF_ITS_OWN) GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
  EXPECT_GT(SweepPhase(HostInput(), Phase::kDefaults, true), 0);
}

}  // namespace
