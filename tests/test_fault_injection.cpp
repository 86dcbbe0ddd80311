// Every way a write can go wrong, for both files the tool writes: the
// exchange file (TJGdata::SaveTempFile, at the end of the conversion) and the
// settings file (TForm1::SaveDatFile, on every close). Whatever happens, the
// host finds the complete new exchange file or its own file untouched, never
// a partial one; no temporary file stays behind; a failed settings write
// keeps the earlier settings file; and before the tool ends one message
// tells which file could not be written and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "../tools/SelectionWriter.h"
#include "FormTestKit.h"
#include "HandleOwners.h"
#include "JwwGaibu.h"
#include "Platform.h"
#include "TestSupport.h"

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#include <initializer_list>
#include <iterator>
#else
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#endif

namespace {

namespace fs = std::filesystem;
using formkit::DialogFolder;
using testsupport::ReadBytes;
using testsupport::ScopedTempDir;
using testsupport::WriteBytes;

// The names in a folder, sorted.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The host's selection as it wrote it (code page 932), and the settings of
// an earlier run.
const std::vector<std::string> kHostLines = {"lc101", "lt31", "0 0 10 0", "ci 0 0 5", "lc102",
                                             "ch 0 0 1 0 \"\x90\x7D\x96\xCA"};
const std::string kHostInput = formkit::Joined(kHostLines);
const std::string kEarlierSettings = formkit::SettingsBytes(
    formkit::SettingsValues({120, 80, 700, 500, 360, 44, 46}, std::array<int, 357>{}, std::array<int, 63>{}));

// What one close of the dialog leaves for the host, and for the next run.
struct Outcome {
  bool exchange_exists = false;
  std::string exchange;  // its bytes, when it is a file
  bool settings_exists = false;
  std::string settings;
};

Outcome Look(const DialogFolder& f) {
  Outcome o;
  o.exchange_exists = fs::is_regular_file(fs::path(f.Exchange()));
  if (o.exchange_exists) o.exchange = f.ReadExchange();
  o.settings_exists = fs::is_regular_file(fs::path(f.Settings()));
  if (o.settings_exists) o.settings = f.ReadSettings();
  return o;
}

// The files a successful OK writes for kHostInput and kEarlierSettings with
// the dialog moved to (1, 2, 300, 400): taken from an undisturbed run.
struct Reference {
  std::string exchange;
  std::string settings;
};

void MoveAndConfirm(TForm1& form) {
  form.SetBounds(1, 2, 300, 400);
  form.Button3Click();  // the default mapping
  form.Button1Click();  // OK: convert, write both files
}

const Reference& Undisturbed() {
  static const Reference ref = [] {
    DialogFolder f;
    f.WriteExchange(kHostLines);
    f.WriteSettings(kEarlierSettings);
    auto form = f.ShownForm();
    MoveAndConfirm(*form);
    return Reference{f.ReadExchange(), f.ReadSettings()};
  }();
  return ref;
}

// --------------------------------------------------------------- the seam

// The one message of a close whose writes failed names each file that
// failed, says the drawing was not changed when the exchange file failed,
// and what to try.
void ExpectFailureMessage(const formkit::RecordingBackend& desktop, const DialogFolder& f, bool exchange_failed,
                          bool settings_failed, const std::string& where) {
  ASSERT_EQ(desktop.failures.size(), 1u) << where;
  const std::u16string& m = desktop.failures[0];
  const auto has = [&m](const std::u16string& part) { return m.find(part) != std::u16string::npos; };
  EXPECT_EQ(has(f.Exchange()), exchange_failed) << where;
  EXPECT_EQ(has(u"図面は変更されていません。"), exchange_failed) << where;
  EXPECT_EQ(has(f.Settings()), settings_failed) << where;
  EXPECT_TRUE(has(u"空き領域")) << where;
  EXPECT_TRUE(has(u"別のフォルダー")) << where;
}

// A write that breaks off after n bytes, for every n worth trying: the host
// finds its own file as it wrote it, the earlier settings file is kept
// when the fault reaches it too, and one message says so.
TEST(FaultInjection, WriteBreaksOffPartWay) {
  const Reference& ref = Undisturbed();
  ASSERT_GT(ref.exchange.size(), 10u);
  ASSERT_EQ(ref.exchange.substr(0, 4), "hd\r\n");
  const long long fail_points[] = {0, 1, 2, 3, static_cast<long long>(ref.exchange.size() / 2),
                                   static_cast<long long>(ref.exchange.size()) - 1};
  for (const long long fail_after : fail_points) {
    DialogFolder f;
    testsupport::WriteBytes(f.Exchange(), kHostInput);
    f.WriteSettings(kEarlierSettings);
    formkit::RecordingBackend desktop;
    auto form = f.ShownForm(&desktop);
    platform::SetWriteFaultForTesting(fail_after);
    MoveAndConfirm(*form);
    platform::SetWriteFaultForTesting(-1);
    const Outcome o = Look(f);
    EXPECT_EQ(o.exchange, kHostInput) << fail_after;
    const bool settings_failed = fail_after < static_cast<long long>(ref.settings.size());
    EXPECT_EQ(o.settings, settings_failed ? kEarlierSettings : ref.settings) << fail_after;
    EXPECT_EQ(Listing(f.Dir().path()), (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"})) << fail_after;
    ExpectFailureMessage(desktop, f, true, settings_failed, std::to_string(fail_after));
  }
}

// Each step of the writes at close failing in turn, as the system fails it:
// creating the temporary file, the flush, the replace (a full disk, or a
// file another process keeps holding past the retries). The exchange file
// fails alone, or the settings file fails too; and cancel with a failed
// settings write. The host's file is as it wrote it, the earlier settings
// stay, nothing stray is left, and one message tells it all.
TEST(FaultInjection, EachFailedStepAtCloseKeepsTheFilesAndTellsTheUser) {
  using platform::WriteStep;
  const Reference& ref = Undisturbed();
  const struct {
    const char* what;
    WriteStep step;
    int times;  // the exchange write first, then the settings write
    bool held;
    bool ok;    // OK, else cancel
  } test_data[] = {
      {"exchange: temporary file", WriteStep::Create, 1, false, true},
      {"exchange: flush", WriteStep::Flush, 1, false, true},
      {"exchange: replace, disk full", WriteStep::Replace, 1, false, true},
      {"exchange: replace, held past the retries", WriteStep::Replace, 10, true, true},
      {"both: temporary file", WriteStep::Create, 2, false, true},
      {"both: flush", WriteStep::Flush, 2, false, true},
      {"both: replace", WriteStep::Replace, 2, false, true},
      {"cancel, settings: temporary file", WriteStep::Create, 1, false, false},
      {"cancel, settings: replace", WriteStep::Replace, 1, false, false},
  };
  for (const auto& t : test_data) {
    DialogFolder f;
    testsupport::WriteBytes(f.Exchange(), kHostInput);
    f.WriteSettings(kEarlierSettings);
    formkit::RecordingBackend desktop;
    auto form = f.ShownForm(&desktop);
    platform::SetStepFaultForTesting(t.step, t.times, t.held);
    if (t.ok) {
      MoveAndConfirm(*form);
    } else {
      form->SetBounds(1, 2, 300, 400);
      form->Button2Click();
    }
    platform::SetStepFaultForTesting(t.step, 0);
    EXPECT_TRUE(form->Closed()) << t.what;
    const bool exchange_failed = t.ok;
    const bool settings_failed = !t.ok || (t.times > 1 && !t.held);
    const Outcome o = Look(f);
    EXPECT_EQ(o.exchange, kHostInput) << t.what;
    EXPECT_EQ(o.settings, settings_failed ? kEarlierSettings : ref.settings) << t.what;
    EXPECT_EQ(Listing(f.Dir().path()), (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"})) << t.what;
    ExpectFailureMessage(desktop, f, exchange_failed, settings_failed, t.what);
  }
  // Nothing failed: no message.
  DialogFolder f;
  testsupport::WriteBytes(f.Exchange(), kHostInput);
  formkit::RecordingBackend desktop;
  auto form = f.ShownForm(&desktop);
  MoveAndConfirm(*form);
  EXPECT_EQ(f.ReadExchange(), ref.exchange);
  EXPECT_TRUE(desktop.failures.empty());
}

// The fault strikes only when the write reaches it: one byte more than the
// file needs and both files are written in full.
TEST(FaultInjection, FaultPastTheEndChangesNothing) {
  const Reference& ref = Undisturbed();
  DialogFolder f;
  testsupport::WriteBytes(f.Exchange(), kHostInput);
  f.WriteSettings(kEarlierSettings);
  auto form = f.ShownForm();
  platform::SetWriteFaultForTesting(static_cast<long long>(std::max(ref.exchange.size(), ref.settings.size())) + 1);
  MoveAndConfirm(*form);
  platform::SetWriteFaultForTesting(-1);
  const Outcome o = Look(f);
  EXPECT_EQ(o.exchange, ref.exchange);
  EXPECT_EQ(o.settings, ref.settings);
}

// Cancel writes only the settings: a fault there keeps the earlier settings
// and leaves the host's file exactly as it was.
TEST(FaultInjection, FailedSettingsWriteOnCancel) {
  for (const long long fail_after : {0LL, 1LL, 500LL}) {
    DialogFolder f;
    testsupport::WriteBytes(f.Exchange(), kHostInput);
    f.WriteSettings(kEarlierSettings);
    auto form = f.ShownForm();
    form->SetBounds(1, 2, 300, 400);
    platform::SetWriteFaultForTesting(fail_after);
    form->Button2Click();
    platform::SetWriteFaultForTesting(-1);
    const Outcome o = Look(f);
    EXPECT_EQ(o.exchange, kHostInput);
    EXPECT_EQ(o.settings, kEarlierSettings);
    EXPECT_EQ(Listing(f.Dir().path()), (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"}));
  }
}

// ------------------------------------------------- targets that are folders

TEST(FaultInjection, TargetsThatAreFolders) {
  const Reference& ref = Undisturbed();
  // The exchange file is a folder: nothing can be read or replaced; the
  // folder stays as it is, and the settings are still written.
  {
    DialogFolder f;
    fs::create_directories(fs::path(f.Exchange()));
    WriteBytes((fs::path(f.Exchange()) / "inside.txt").u16string(), "kept");
    f.WriteSettings(kEarlierSettings);
    auto form = f.ShownForm();
    MoveAndConfirm(*form);
    EXPECT_TRUE(fs::is_directory(fs::path(f.Exchange())));
    EXPECT_EQ(Listing(fs::path(f.Exchange())), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(f.ReadSettings(), ref.settings);
    EXPECT_EQ(Listing(f.Dir().path()), (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"}));
  }
  // The settings file is a folder: the settings cannot be written, the
  // folder stays, and the exchange file is written in full.
  {
    DialogFolder f;
    testsupport::WriteBytes(f.Exchange(), kHostInput);
    fs::create_directories(fs::path(f.Settings()));
    auto form = f.ShownForm();
    MoveAndConfirm(*form);
    EXPECT_TRUE(fs::is_directory(fs::path(f.Settings())));
    EXPECT_TRUE(Listing(fs::path(f.Settings())).empty());
    // The settings were the defaults, so only the geometry differs from
    // the reference run; the exchange file does not depend on it.
    EXPECT_EQ(f.ReadExchange(), ref.exchange);
    EXPECT_EQ(Listing(f.Dir().path()), (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"}));
  }
  // The same at the container: SaveTempFile onto a folder.
  {
    ScopedTempDir dir;
    const fs::path target = dir.path() / "JWC_TEMP.TXT";
    fs::create_directories(target);
    TJGdata d;
    d.SendMem(u"hd");
    EXPECT_FALSE(d.SaveTempFile(target.u16string()));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"});
  }
}

// ------------------------------------------------------- the folder is gone

// The tool's folder disappears while the dialog is open: neither file
// appears anywhere, and the folder is not made again.
TEST(FaultInjection, FolderGoneBeforeClose) {
  for (const bool ok : {true, false}) {
    ScopedTempDir outer;
    const fs::path folder = outer.path() / "tool";
    fs::create_directories(folder);
    WriteBytes((folder / "JWC_TEMP.TXT").u16string(), kHostInput);
    WriteBytes((folder / "q274.dat").u16string(), kEarlierSettings);
    TForm1 form((folder / "q274.exe").u16string());
    form.Show();
    EXPECT_EQ(form.JG->EntN, 3);
    fs::remove_all(folder);
    if (ok) {
      MoveAndConfirm(form);
    } else {
      form.Button2Click();
    }
    EXPECT_TRUE(form.Closed());
    EXPECT_FALSE(fs::exists(folder)) << ok;
    EXPECT_TRUE(Listing(outer.path()).empty()) << ok;
  }
}

// ----------------------------------------------------------- the disk is full

#ifndef _WIN32

// A RAM disk of a fixed size, mounted for the test (root only; the test is
// skipped where mounting is refused).
class SmallDisk {
 public:
  explicit SmallDisk(const char* size) {
    mount_point_ = dir_.path() / "disk";
    fs::create_directories(mount_point_);
    const std::string options = std::string("size=") + size;
    mounted_ = mount("q274-test", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) error_ = errno;
  }
  ~SmallDisk() {
    if (mounted_) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(mount_point_, ec)) fs::remove_all(entry.path(), ec);
      umount2(mount_point_.c_str(), MNT_DETACH);
    }
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  int Error() const { return error_; }
  const fs::path& Path() const { return mount_point_; }

  // Fills the free room with one file, so that the next write fails.
  void Fill() const {
    std::ofstream out(mount_point_ / "filler", std::ios::binary | std::ios::app);
    const std::string block(4096, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  void Unfill() const { fs::remove(mount_point_ / "filler"); }

 private:
  ScopedTempDir dir_;
  fs::path mount_point_;
  bool mounted_ = false;
  int error_ = 0;
};

// The converted selection does not fit: the host finds its own file as it
// wrote it, no temporary file is left, the settings that still fit are
// written, and the message names the exchange file and the full disk.
TEST(FaultInjection, DiskFullDuringTheExchangeWrite) {
  SmallDisk disk("64k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small RAM disk here: " << std::strerror(disk.Error());
  const fs::path exe = disk.Path() / "q274.exe";
  // Circles whose numbers are written out in full: the 29 KB of input
  // become 78 KB of output, more than the disk holds.
  std::string input = "lc101\r\nlt31\r\n";
  for (int k = 0; k < 1500; ++k) input += "ci 1e14 1e14 1e14\r\n";
  ASSERT_LT(input.size(), 30000u);
  WriteBytes((disk.Path() / "JWC_TEMP.TXT").u16string(), input);
  WriteBytes((disk.Path() / "q274.dat").u16string(), kEarlierSettings);
  formkit::RecordingBackend desktop;
  TForm1 form(exe.u16string());
  form.AttachBackend(desktop);
  form.Show();
  ASSERT_EQ(form.JG->EntN, 1500);
  MoveAndConfirm(form);
  EXPECT_EQ(ReadBytes((disk.Path() / "JWC_TEMP.TXT").u16string()), input);
  EXPECT_EQ(Listing(disk.Path()), (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"}));
  EXPECT_NE(ReadBytes((disk.Path() / "q274.dat").u16string()), kEarlierSettings);  // the new geometry fitted
  ASSERT_EQ(desktop.failures.size(), 1u);
  const std::u16string& m = desktop.failures[0];
  EXPECT_NE(m.find((disk.Path() / "JWC_TEMP.TXT").u16string()), std::u16string::npos);
  EXPECT_NE(m.find(testsupport::U(std::strerror(ENOSPC))), std::u16string::npos);
  EXPECT_NE(m.find(u"図面は変更されていません。"), std::u16string::npos);
}

// No room at all when the dialog closes: the earlier settings file stays
// whole, and nothing else is left; once there is room again it is written.
TEST(FaultInjection, DiskFullDuringTheSettingsWrite) {
  SmallDisk disk("64k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small RAM disk here: " << std::strerror(disk.Error());
  const std::u16string settings = (disk.Path() / "q274.dat").u16string();
  WriteBytes(settings, kEarlierSettings);
  WriteBytes((disk.Path() / "JWC_TEMP.TXT").u16string(), kHostInput);
  {
    TForm1 form((disk.Path() / "q274.exe").u16string());
    form.Show();
    disk.Fill();
    form.SetBounds(1, 2, 300, 400);
    form.Button2Click();  // cancel: only the settings are written
    EXPECT_EQ(ReadBytes(settings), kEarlierSettings);
    EXPECT_EQ(ReadBytes((disk.Path() / "JWC_TEMP.TXT").u16string()), kHostInput);
    EXPECT_EQ(Listing(disk.Path()), (std::vector<std::string>{"JWC_TEMP.TXT", "filler", "q274.dat"}));
  }
  // OK with the disk still full: neither file can be written, the host's
  // file stays as it wrote it, and one message names both.
  {
    disk.Fill();
    formkit::RecordingBackend desktop;
    TForm1 form((disk.Path() / "q274.exe").u16string());
    form.AttachBackend(desktop);
    form.Show();
    MoveAndConfirm(form);
    EXPECT_EQ(ReadBytes(settings), kEarlierSettings);
    EXPECT_EQ(ReadBytes((disk.Path() / "JWC_TEMP.TXT").u16string()), kHostInput);
    EXPECT_EQ(Listing(disk.Path()), (std::vector<std::string>{"JWC_TEMP.TXT", "filler", "q274.dat"}));
    ASSERT_EQ(desktop.failures.size(), 1u);
    EXPECT_NE(desktop.failures[0].find((disk.Path() / "JWC_TEMP.TXT").u16string()), std::u16string::npos);
    EXPECT_NE(desktop.failures[0].find(settings), std::u16string::npos);
  }
  // The same with no selection.
  {
    fs::remove(disk.Path() / "JWC_TEMP.TXT");
    disk.Fill();
    TForm1 form((disk.Path() / "q274.exe").u16string());
    form.Show();
    MoveAndConfirm(form);
    EXPECT_EQ(ReadBytes(settings), kEarlierSettings);
    EXPECT_EQ(Listing(disk.Path()), (std::vector<std::string>{"filler", "q274.dat"}));
  }
  disk.Unfill();
  {
    TForm1 form((disk.Path() / "q274.exe").u16string());
    form.Show();
    form.SetBounds(1, 2, 300, 400);
    form.Button2Click();
    EXPECT_EQ(ReadBytes(settings).substr(0, 13), "\xEF\xBB\xBF" "1\r\n2\r\n300\r");
  }
}

#endif  // !_WIN32

// ------------------------------------- the target is held open (Windows)

#ifdef _WIN32

using platform::UniqueHandle;

constexpr wchar_t kHoldFile[] = L"Q274_TEST_HOLD_FILE";
constexpr wchar_t kHoldShare[] = L"Q274_TEST_HOLD_SHARE";
constexpr wchar_t kHoldReady[] = L"Q274_TEST_HOLD_READY";
constexpr wchar_t kHoldRelease[] = L"Q274_TEST_HOLD_RELEASE";
constexpr wchar_t kHoldMs[] = L"Q274_TEST_HOLD_MS";

std::wstring Env(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  return v == nullptr ? std::wstring() : std::wstring(v);
}

// Not a test of its own: the second process of HeldOpenByAnotherProcess.
// It opens the file it is told to, says so, and keeps it open until told to
// let go, or, when given a time, until that time has passed.
TEST(FaultInjectionHelper, HoldsAFileOpen) {
  const std::wstring path = Env(kHoldFile);
  if (path.empty()) GTEST_SKIP() << "runs only as the second process of FaultInjection.HeldOpenByAnotherProcess";
  const DWORD share = static_cast<DWORD>(std::wcstoul(Env(kHoldShare).c_str(), nullptr, 10));
  const platform::UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(file.get(), INVALID_HANDLE_VALUE) << GetLastError();
  UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, Env(kHoldReady).c_str()));
  UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, Env(kHoldRelease).c_str()));
  ASSERT_TRUE(ready && release);
  const std::wstring hold_ms = Env(kHoldMs);
  SetEvent(ready.get());
  if (!hold_ms.empty()) {
    WaitForSingleObject(release.get(), static_cast<DWORD>(std::wcstoul(hold_ms.c_str(), nullptr, 10)));
    return;
  }
  ASSERT_EQ(WaitForSingleObject(release.get(), 60000), WAIT_OBJECT_0);
}

// Starts this test program as a second process that runs only the test
// filter names, with the given environment variables set for it; null when
// it cannot be started.
UniqueHandle StartThisProgram(const wchar_t* filter,
                              std::initializer_list<std::pair<const wchar_t*, std::wstring>> environment) {
  for (const auto& [name, value] : environment) SetEnvironmentVariableW(name, value.c_str());
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + filter;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &info);
  for (const auto& entry : environment) SetEnvironmentVariableW(entry.first, nullptr);
  if (!started) return nullptr;
  UniqueHandle thread(info.hThread);
  return UniqueHandle(info.hProcess);
}

// A name for a named event, unique to this process.
std::wstring EventName(const wchar_t* what) {
  static int serial = 0;
  return L"q274-" + std::wstring(what) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++serial);
}

// Starts this test program as a second process that holds path open with
// the given sharing, and ends it on destruction.
class HolderProcess {
 public:
  // hold_ms: lets go by itself that long after it holds the file (0: only
  // when released).
  HolderProcess(const std::u16string& path, DWORD share, unsigned hold_ms = 0) {
    const std::wstring ready = EventName(L"hold-ready"), release = EventName(L"hold-release");
    ready_.reset(CreateEventW(nullptr, TRUE, FALSE, ready.c_str()));
    release_.reset(CreateEventW(nullptr, TRUE, FALSE, release.c_str()));
    process_ = StartThisProgram(L"FaultInjectionHelper.HoldsAFileOpen",
                                {{kHoldFile, std::wstring(reinterpret_cast<const wchar_t*>(path.c_str()))},
                                 {kHoldShare, std::to_wstring(share)},
                                 {kHoldReady, ready},
                                 {kHoldRelease, release},
                                 {kHoldMs, hold_ms == 0 ? std::wstring() : std::to_wstring(hold_ms)}});
    if (!process_) return;
    const HANDLE waits[] = {ready_.get(), process_.get()};
    holding_ = WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
  }
  ~HolderProcess() { Release(); }
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  bool Holding() const { return holding_; }
  // Lets go of the file; true when the second process ended cleanly.
  bool Release() {
    if (!process_) return false;
    SetEvent(release_.get());
    DWORD code = 1;
    const bool ended = WaitForSingleObject(process_.get(), 60000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process_.get(), 1);
    GetExitCodeProcess(process_.get(), &code);
    process_.reset();
    return ended && code == 0;
  }

 private:
  UniqueHandle ready_, release_, process_;
  bool holding_ = false;
};

// Another process holds the file open: without delete sharing the file
// cannot be replaced, and the host finds its own file untouched; with it,
// the host finds its file or the new one, complete either way.
TEST(FaultInjection, HeldOpenByAnotherProcess) {
  const Reference& ref = Undisturbed();
  struct Case {
    const char* what;
    DWORD share;
    bool must_keep_old;
  };
  const Case test_data[] = {
      {"no sharing", 0, true},
      {"read sharing", FILE_SHARE_READ, true},
      {"read and write sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"all sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
  };
  for (const Case& c : test_data) {
    // The exchange file held during the whole close.
    {
      DialogFolder f;
      testsupport::WriteBytes(f.Exchange(), kHostInput);
      f.WriteSettings(kEarlierSettings);
      auto form = f.ShownForm();
      HolderProcess holder(f.Exchange(), c.share);
      ASSERT_TRUE(holder.Holding()) << c.what;
      MoveAndConfirm(*form);
      EXPECT_TRUE(holder.Release()) << c.what;
      const Outcome o = Look(f);
      if (c.must_keep_old) {
        EXPECT_EQ(o.exchange, kHostInput) << c.what;
      } else {
        EXPECT_TRUE(!o.exchange_exists || o.exchange == kHostInput || o.exchange == ref.exchange) << c.what;
      }
      EXPECT_EQ(o.settings, ref.settings) << c.what;
      const std::vector<std::string> names = Listing(f.Dir().path());
      EXPECT_TRUE(names == (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"}) ||
                  names == std::vector<std::string>{"q274.dat"})
          << c.what;
    }
    // The settings file held: the earlier settings stay whole.
    {
      DialogFolder f;
      testsupport::WriteBytes(f.Exchange(), kHostInput);
      f.WriteSettings(kEarlierSettings);
      auto form = f.ShownForm();
      HolderProcess holder(f.Settings(), c.share);
      ASSERT_TRUE(holder.Holding()) << c.what;
      MoveAndConfirm(*form);
      EXPECT_TRUE(holder.Release()) << c.what;
      const Outcome o = Look(f);
      EXPECT_EQ(o.exchange, ref.exchange) << c.what;
      if (c.must_keep_old) {
        EXPECT_EQ(o.settings, kEarlierSettings) << c.what;
      } else {
        EXPECT_TRUE(o.settings == kEarlierSettings || o.settings == ref.settings) << c.what;
      }
      EXPECT_EQ(Listing(f.Dir().path()), (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"})) << c.what;
    }
  }
}

// A virus scanner, the search indexer or a sync client holds the exchange
// file without delete sharing for a moment: held 1.5 s, the replace goes
// through once it lets go and nothing is said; held 15 s, the close gives
// up after about 2 s, the host finds its own file, nothing stray is left,
// and the message says why.
TEST(FaultInjection, HeldForAMomentOrForLonger) {
  const Reference& ref = Undisturbed();
  for (const unsigned hold_ms : {1500u, 15000u}) {
    const std::string what = std::to_string(hold_ms) + " ms";
    DialogFolder f;
    testsupport::WriteBytes(f.Exchange(), kHostInput);
    f.WriteSettings(kEarlierSettings);
    formkit::RecordingBackend desktop;
    auto form = f.ShownForm(&desktop);
    HolderProcess holder(f.Exchange(), FILE_SHARE_READ, hold_ms);
    ASSERT_TRUE(holder.Holding()) << what;
    const auto start = std::chrono::steady_clock::now();
    MoveAndConfirm(*form);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(holder.Release()) << what;
    const Outcome o = Look(f);
    EXPECT_EQ(o.settings, ref.settings) << what;
    EXPECT_EQ(Listing(f.Dir().path()), (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"})) << what;
    if (hold_ms < 2000) {
      EXPECT_EQ(o.exchange, ref.exchange) << what;
      EXPECT_TRUE(desktop.failures.empty()) << what;
    } else {
      EXPECT_EQ(o.exchange, kHostInput) << what;
      ExpectFailureMessage(desktop, f, true, false, what);
      EXPECT_GT(seconds, 1.8) << what;
      EXPECT_LT(seconds, 5.0) << what;
    }
    std::printf("held %u ms: the close took %.2f s\n", hold_ms, seconds);
  }
}

// A read-only exchange file: Windows refuses to replace it or delete it,
// so the host finds its own file untouched; Wine replaces it. Either way the
// file is complete and nothing else is left.
TEST(FaultInjection, ReadOnlyTarget) {
  const Reference& ref = Undisturbed();
  DialogFolder f;
  testsupport::WriteBytes(f.Exchange(), kHostInput);
  f.WriteSettings(kEarlierSettings);
  const std::wstring path(reinterpret_cast<const wchar_t*>(f.Exchange().c_str()));
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  auto form = f.ShownForm();
  MoveAndConfirm(*form);
  const std::string found = f.ReadExchange();
  EXPECT_TRUE(found == kHostInput || found == ref.exchange) << found;
  EXPECT_EQ(f.ReadSettings(), ref.settings);
  EXPECT_EQ(Listing(f.Dir().path()), (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"}));
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

#endif  // _WIN32

// ------------------------------------- killed in the middle of the work

// The temporary files of the replacing write: "<target>.<pid>.<n>.tmp".
bool IsTemporaryOf(const std::string& name, const std::string& target, unsigned long pid) {
  const std::string head = target + "." + std::to_string(pid) + ".";
  if (name.size() <= head.size() + 4 || name.compare(0, head.size(), head) != 0) return false;
  if (name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
  const std::string counter = name.substr(head.size(), name.size() - head.size() - 4);
  return !counter.empty() && std::all_of(counter.begin(), counter.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The work of the process that is killed: the dialog of the executable at
// exe_path shown, the default mapping filled in, the dialog moved; then
// step() tells that OK is pressed next, OK converts and writes both files,
// and step() tells that this is done. True when the dialog closed.
template <class Step>
bool ConvertAndWrite(const std::u16string& exe_path, Step step) {
  TForm1 form(exe_path);
  form.Show();
  form.Button3Click();
  form.SetBounds(1, 2, 300, 400);
  if (!step()) return false;
  form.Button1Click();
  return step() && form.Closed();
}

#ifdef _WIN32

constexpr wchar_t kConvertExe[] = L"Q274_TEST_CONVERT_EXE";
constexpr wchar_t kConvertSteps[] = L"Q274_TEST_CONVERT_STEPS";

// Not a test of its own: the process that FaultInjection.KilledDuringTheConversion
// terminates.
TEST(FaultInjectionHelper, ConvertsUntilKilled) {
  const std::wstring exe = Env(kConvertExe);
  if (exe.empty()) GTEST_SKIP() << "runs only as the second process of FaultInjection.KilledDuringTheConversion";
  UniqueHandle steps(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, Env(kConvertSteps).c_str()));
  ASSERT_TRUE(steps);
  EXPECT_TRUE(ConvertAndWrite(std::u16string(reinterpret_cast<const char16_t*>(exe.c_str())),
                              [&] { return ReleaseSemaphore(steps.get(), 1, nullptr) != 0; }));
}

// ConvertAndWrite for folder f in this test program started once more, from
// the moment OK is pressed. TerminateProcess ends it as the system does: no
// clean-up of any kind.
class ConversionProcess {
 public:
  explicit ConversionProcess(const DialogFolder& f) {
    const std::wstring steps = EventName(L"convert-steps");
    steps_.reset(CreateSemaphoreW(nullptr, 0, 2, steps.c_str()));
    process_ = StartThisProgram(L"FaultInjectionHelper.ConvertsUntilKilled",
                                {{kConvertExe, std::wstring(reinterpret_cast<const wchar_t*>(f.ExePath().c_str()))},
                                 {kConvertSteps, steps}});
    started_ = steps_ && process_ && NextStep();
  }
  ~ConversionProcess() {
    if (process_) Kill();
  }
  ConversionProcess(const ConversionProcess&) = delete;
  ConversionProcess& operator=(const ConversionProcess&) = delete;

  bool Started() const { return started_; }
  // Waits until the files are written.
  bool WorkDone() { return NextStep(); }
  unsigned long Pid() const { return GetProcessId(process_.get()); }
  // True once the process has ended, without waiting.
  bool Ended() const { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }
  void Kill() {
    TerminateProcess(process_.get(), 9);
    WaitForSingleObject(process_.get(), 60000);
  }
  // Waits for the end; true when the work was done.
  bool EndedCleanly() {
    DWORD code = 1;
    return WaitForSingleObject(process_.get(), 120000) == WAIT_OBJECT_0 && GetExitCodeProcess(process_.get(), &code) &&
           code == 0;
  }

 private:
  bool NextStep() {
    const HANDLE waits[] = {steps_.get(), process_.get()};
    return WaitForMultipleObjects(2, waits, FALSE, 120000) == WAIT_OBJECT_0;
  }
  UniqueHandle steps_, process_;
  bool started_ = false;
};

#else

// ConvertAndWrite for folder f in a forked process, from the moment OK is
// pressed. SIGKILL ends it: no clean-up of any kind.
class ConversionProcess {
 public:
  explicit ConversionProcess(const DialogFolder& f) {
    int fds[2];
    if (pipe(fds) != 0) return;
    platform::UniqueFd read_end(fds[0]), write_end(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
      read_end.Close();
      const char byte = 's';
      _exit(ConvertAndWrite(f.ExePath(), [&] { return write(write_end.get(), &byte, 1) == 1; }) ? 0 : 4);
    }
    write_end.Close();
    steps_ = std::move(read_end);
    started_ = pid_ > 0 && NextStep();
  }
  ~ConversionProcess() {
    if (pid_ > 0 && !reaped_) Kill();
  }
  ConversionProcess(const ConversionProcess&) = delete;
  ConversionProcess& operator=(const ConversionProcess&) = delete;

  bool Started() const { return started_; }
  // Waits until the files are written.
  bool WorkDone() { return NextStep(); }
  unsigned long Pid() const { return static_cast<unsigned long>(pid_); }
  // True once the process has ended, without waiting (it is reaped then).
  bool Ended() {
    if (pid_ > 0 && !reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }
  void Kill() {
    if (pid_ <= 0 || reaped_) return;  // a reaped pid may be another process's
    kill(pid_, SIGKILL);
    Reap();
  }
  // Waits for the end; true when the work was done.
  bool EndedCleanly() {
    const int status = Reap();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  bool NextStep() {
    char byte = 0;
    return read(steps_.get(), &byte, 1) == 1;
  }
  int Reap() {
    if (pid_ > 0 && !reaped_ && waitpid(pid_, &status_, 0) == pid_) reaped_ = true;
    return reaped_ ? status_ : -1;
  }
  pid_t pid_ = -1;
  platform::UniqueFd steps_;  // read end of the pipe the process tells its steps through
  bool started_ = false, reaped_ = false;
  int status_ = -1;
};

#endif  // _WIN32

// How far the process that is killed has got, as the files it writes show
// it: the conversion streams the new exchange file into its temporary file,
// which then replaces JWC_TEMP.TXT; the settings' temporary file follows.
struct WorkSeen {
  bool exchange_started = false;
  std::uintmax_t exchange_bytes = 0;  // in the temporary file
  bool exchange_committed = false;    // its temporary file came and went
  bool settings_started = false;
};

WorkSeen LookAtWork(const DialogFolder& f, unsigned long pid, WorkSeen seen) {
  bool exchange_temporary = false;
  for (const std::string& name : Listing(f.Dir().path())) {
    if (IsTemporaryOf(name, "JWC_TEMP.TXT", pid)) {
      exchange_temporary = true;
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(fs::path(f.Dir().path()) / name, ec);
      if (!ec) seen.exchange_bytes = std::max(seen.exchange_bytes, size);
    } else if (IsTemporaryOf(name, "q274.dat", pid)) {
      seen.settings_started = true;
    }
  }
  if (exchange_temporary) {
    seen.exchange_started = true;
  } else if (seen.exchange_started) {
    seen.exchange_committed = true;
  }
  return seen;
}

// A moment of the work, told by its files rather than by a time, so that it
// falls where it is meant to however busy the machine is.
struct KillPoint {
  enum class Kind {
    kConverting,         // share of the new exchange file's bytes streamed
    kExchangeWritten,    // every byte streamed, not yet in place
    kExchangeCommitted,  // the new exchange file in place
    kSettingsWriting,    // the settings' temporary file there
  } kind = Kind::kConverting;
  double share = 0;

  bool Reached(const WorkSeen& seen, std::size_t new_exchange_size) const {
    switch (kind) {
      case Kind::kConverting:
        return seen.exchange_started &&
               static_cast<double>(seen.exchange_bytes) >= share * static_cast<double>(new_exchange_size);
      case Kind::kExchangeWritten:
        return seen.exchange_bytes >= new_exchange_size || seen.exchange_committed;
      case Kind::kExchangeCommitted:
        return seen.exchange_committed || seen.settings_started;
      case Kind::kSettingsWriting:
        return seen.settings_started;
    }
    return true;
  }
};

// The tool is killed at random moments of the conversion of a large
// selection and of the writes after it. The host then always finds its own
// file or the complete new one, and the settings file is the earlier one or
// the complete new one. A killed process cannot remove its temporary file:
// the only thing it may leave is that file, under its recognisable name.
TEST(FaultInjection, KilledDuringTheConversion) {
  const std::string input = selection::Generate(100000, selection::FileEncoding::Cp932, 274);
  // One undisturbed run gives the new files.
  std::string new_exchange, new_settings;
  {
    DialogFolder f;
    WriteBytes(f.Exchange(), input);
    f.WriteSettings(kEarlierSettings);
    ConversionProcess process(f);
    ASSERT_TRUE(process.Started());
    ASSERT_TRUE(process.WorkDone());
    ASSERT_TRUE(process.EndedCleanly());
    new_exchange = f.ReadExchange();
    new_settings = f.ReadSettings();
    ASSERT_GT(new_exchange.size(), input.size() / 2);
  }

  std::mt19937 random(274);
  constexpr int kRuns = 30;
  int found_old = 0, found_new = 0, temporaries_left = 0, killed_while_working = 0;
  for (int run = 0; run < kRuns; ++run) {
    DialogFolder f;
    WriteBytes(f.Exchange(), input);
    f.WriteSettings(kEarlierSettings);
    // Spread over the conversion, with every fourth kill in the writes
    // after it, at each of their three moments in turn.
    KillPoint point;
    if (run % 4 == 3) {
      constexpr KillPoint::Kind kWrites[] = {KillPoint::Kind::kExchangeWritten, KillPoint::Kind::kExchangeCommitted,
                                             KillPoint::Kind::kSettingsWriting};
      point.kind = kWrites[(run / 4) % 3];
    } else {
      point.share = std::uniform_real_distribution<double>(0, 1)(random);
    }
    ConversionProcess process(f);
    ASSERT_TRUE(process.Started()) << run;
    WorkSeen seen;
    while (!process.Ended()) {
      seen = LookAtWork(f, process.Pid(), seen);
      if (point.Reached(seen, new_exchange.size())) break;
      std::this_thread::yield();
    }
    if (!process.Ended()) ++killed_while_working;
    process.Kill();

    const Outcome o = Look(f);
    ASSERT_TRUE(o.exchange_exists) << run;
    EXPECT_TRUE(o.exchange == input || o.exchange == new_exchange) << "partial exchange file, run " << run;
    EXPECT_TRUE(o.settings == kEarlierSettings || o.settings == new_settings) << "partial settings, run " << run;
    if (o.exchange == input) ++found_old;
    if (o.exchange == new_exchange) ++found_new;
    for (const std::string& name : Listing(f.Dir().path())) {
      if (name == "JWC_TEMP.TXT" || name == "q274.dat") continue;
      EXPECT_TRUE(IsTemporaryOf(name, "JWC_TEMP.TXT", process.Pid()) || IsTemporaryOf(name, "q274.dat", process.Pid()))
          << "unexpected file " << name;
      ++temporaries_left;
    }
    // The next run, even one that is cancelled, removes what the killed one
    // left; it comes with the host's next selection, a small one here.
    WriteBytes(f.Exchange(), kHostInput);
    {
      auto next = f.ShownForm();
      next->Button2Click();
    }
    std::vector<std::string> after = Listing(f.Dir().path());
    EXPECT_EQ(after, (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"})) << "run " << run;
  }
  std::printf("killed %d times, %d of them while it worked: host found its own file %d times, the new one %d times; "
              "%d temporary files left by the killed process, all removed by the next run\n",
              kRuns, killed_while_working, found_old, found_new, temporaries_left);
  EXPECT_GT(found_old, 0);
  EXPECT_GT(found_new, 0);
}

}  // namespace
