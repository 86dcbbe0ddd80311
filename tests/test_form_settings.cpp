// The settings file beside the executable: reading in every encoding, the
// defaults, odd files, and the bytes written on every close.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FormTestKit.h"
#include "SettingsFile.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using formkit::DialogFolder;
using formkit::SettingsBytes;
using formkit::SettingsValues;

// The slots are left, top, width, height, Panel3 width, SG1 column 7 width and SG2 column 4 width,
// the same order as the first seven lines of the file.
const std::vector<int> kDefaultGeometry = {50, 50, 610, 448, 355, 40, 40};

// Empty braces leave both mapping arrays at zero, so 288 zeros follow the seven geometry values.
std::vector<int> DefaultValues() { return SettingsValues(kDefaultGeometry, {}, {}); }

// A sample of everything the file holds, as the dialog reads it.
struct Loaded {
  // kSample, kDefaults and the table rows fill these fields by position, so a new field has to go
  // in at the same place there, in Load and in operator<<.
  int left, top, width, height, panel3, sg1_value_col, sg2_value_col;
  int cl101, cl200, cl356, tp31, tp46, tp62;
  bool operator==(const Loaded&) const = default;
};

// cl and tp are indexed by the SXF number itself. The picks are the first, an inner and the last
// entry of each block, so a mapping shifted by one line shows up.
Loaded Load(TForm1& f) {
  return {f.Left(), f.Top(), f.Width(), f.Height(), f.Panel3.Width(), f.SG1.ColWidth(7),
          f.SG2.ColWidth(4), f.cl[101], f.cl[200], f.cl[356], f.tp[31], f.tp[46], f.tp[62]};
}

// GoogleTest prints a failed comparison through this operator; without it the message would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Loaded& l) {
  return os << l.left << "," << l.top << "," << l.width << "," << l.height << "," << l.panel3
            << "," << l.sg1_value_col << "," << l.sg2_value_col << " cl " << l.cl101 << ","
            << l.cl200 << "," << l.cl356 << " tp " << l.tp31 << "," << l.tp46 << "," << l.tp62;
}

// 295 lines with a recognisable value in every slot used by Loaded.
std::vector<std::string> SampleLines() {
  std::vector<std::string> lines = {"120", "80", "700", "500", "300", "55", "66"};
  // Colour c lands at index c - 94: 101 at 7, 200 at 106 and 356 at 262.
  for (int c = 101; c <= 356; ++c) lines.push_back(c == 101 ? "3" : c == 200 ? "7" : c == 356 ? "9" : "0");
  // Line type t lands at index t + 232: 31 at 263, 46 at 278 and 62 at 294, which makes 295 lines.
  for (int t = 31; t <= 62; ++t) lines.push_back(t == 31 ? "1" : t == 46 ? "11" : t == 62 ? "19" : "0");
  return lines;
}
const Loaded kSample = {120, 80, 700, 500, 300, 55, 66, 3, 7, 9, 1, 11, 19};
const Loaded kDefaults = {50, 50, 610, 448, 355, 40, 40, 0, 0, 0, 0, 0, 0};

// The last line gets a line end only when final_end is set; an empty list gives an empty string
// either way.
std::string JoinWith(const std::vector<std::string>& lines, const std::string& end, bool final_end) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || final_end) out += end;
  }
  return out;
}

// Pairs each character with a zero byte, which is right for ASCII input only: after the mark, '1'
// becomes 00 31 in big-endian and 31 00 in little-endian order.
std::string Utf16(const std::string& ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char ch : ascii) {
    if (big_endian) {
      out += '\0';
      out += ch;
    } else {
      out += ch;
      out += '\0';
    }
  }
  return out;
}

TEST(FormSettings, ReadingInEveryForm) {
  const std::vector<std::string> sample = SampleLines();
  std::vector<std::string> seven(sample.begin(), sample.begin() + 7);
  std::vector<std::string> long_file = sample;
  for (int i = 0; i < 50; ++i) long_file.push_back("5");
  std::vector<std::string> malformed = sample;
  malformed[2] = "abc";      // width
  malformed[7] = "4294967299";  // cl[101]: overflows 32 bits
  malformed[8 + 99 - 1] = " 7";  // cl[200], leading blank accepted
  malformed[263] = "1.5";    // tp[31]
  malformed[294] = "$13";    // tp[62], hexadecimal
  struct Case {
    const char* name;
    std::string bytes;
    Loaded loaded;
  };
  const Case test_data[] = {
      {"UTF-8 with mark, CR LF", "\xEF\xBB\xBF" + JoinWith(sample, "\r\n", true), kSample},
      {"ASCII without mark", JoinWith(sample, "\r\n", true), kSample},
      {"lone LF, no final break", JoinWith(sample, "\n", false), kSample},
      {"lone CR", JoinWith(sample, "\r", true), kSample},
      {"UTF-16 LE", Utf16(JoinWith(sample, "\r\n", true), false), kSample},
      {"UTF-16 BE", Utf16(JoinWith(sample, "\r\n", true), true), kSample},
      {"seven lines", JoinWith(seven, "\r\n", true), {120, 80, 700, 500, 300, 55, 66, 0, 0, 0, 0, 0, 0}},
      {"more than 295 lines", JoinWith(long_file, "\r\n", true), kSample},
      {"malformed and overflowing values",
       JoinWith(malformed, "\r\n", true),
       {120, 80, 0, 500, 300, 55, 66, 0, 7, 9, 0, 11, 19}},
      {"empty file", "", kDefaults},
      {"binary garbage", std::string("\x00\x01\x02\xFF\xFE", 5), kDefaults},
      {"garbage text", "hello\r\nworld\r\n", {0, 0, 610, 448, 355, 40, 40, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : test_data) {
    DialogFolder folder;
    folder.WriteSettings(c.bytes);
    auto form = folder.ShownForm();
    EXPECT_EQ(Load(*form), c.loaded) << c.name;
    // The same bytes in memory read the same; the bytes to save are those
    // SaveDatFile writes.
    auto in_memory = folder.NewForm();
    in_memory->OpenDatBytes(c.bytes);
    EXPECT_EQ(Load(*in_memory), c.loaded) << c.name << ", in memory";
    form->SaveDatFile();
    EXPECT_EQ(in_memory->DatBytes(), folder.ReadSettings()) << c.name;
    // The file's reader and writer alone, without a dialog: the settings the
    // dialog holds, and the bytes it saves, which read back to them.
    const settingsfile::Settings read = settingsfile::Read(c.bytes);
    EXPECT_TRUE(read == form->StoredSettings()) << c.name;
    EXPECT_EQ(settingsfile::Write(read), folder.ReadSettings()) << c.name;
    EXPECT_TRUE(settingsfile::Read(settingsfile::Write(read)) == read) << c.name;
  }
}

// The first run starts from the defaults and leaves a complete file.
TEST(FormSettings, FirstRunWritesAFullFile) {
  DialogFolder folder;
  auto form = folder.ShownForm();
  EXPECT_EQ(Load(*form), kDefaults);
  form->Button2Click();
  EXPECT_TRUE(form->Closed());
  EXPECT_EQ(folder.ReadSettings(), SettingsBytes(DefaultValues()));
  EXPECT_EQ(folder.ReadSettings().size(), 3u + 2 + 2 + 3 + 3 + 3 + 2 + 2 + 7 * 2 + 288 * 3);
}

// What is saved on each way of closing: the geometry always, the mapping
// only after a successful OK.
TEST(FormSettings, SavedOnEveryClose) {
  struct Case {
    const char* name;
    std::function<void(TForm1&)> act;
    bool defaults_stored;
  };
  const Case test_data[] = {
      {"cancel", [](TForm1& f) { f.Button2Click(); }, false},
      {"defaults then cancel", [](TForm1& f) { f.Button3Click(); f.Button2Click(); }, false},
      {"defaults then Escape", [](TForm1& f) { f.Button3Click(); f.PressEscape(); }, false},
      {"defaults then close box", [](TForm1& f) { f.Button3Click(); f.Close(); }, false},
      {"defaults then OK", [](TForm1& f) { f.Button3Click(); f.Button1Click(); }, true},
      {"defaults then Enter", [](TForm1& f) { f.Button3Click(); f.PressEnter(); }, true},
  };
  for (const Case& c : test_data) {
    DialogFolder folder;
    auto form = folder.ShownForm();
    form->SetBounds(11, 22, 640, 480);
    form->Splitter1.MoveTo(200);
    form->SG1.SetColWidth(7, 45);
    form->SG2.SetColWidth(4, 50);
    c.act(*form);
    ASSERT_TRUE(form->Closed()) << c.name;
    std::array<int, 357> cl{};
    std::array<int, 63> tp{};
    if (c.defaults_stored) {
      const int first_cl[] = {2, 8, 3, 6, 4, 5, 1, 2, 5, 4, 4, 3, 6, 5, 2, 2};
      for (int k = 0; k < 256; ++k) cl[101 + k] = k < 16 ? first_cl[k] : 2;
      const int first_tp[] = {1, 4, 3, 5, 7, 7, 2, 6, 8, 6, 6, 8, 8, 8, 8};
      for (int k = 0; k < 32; ++k) tp[31 + k] = k < 15 ? first_tp[k] : 1;
    }
    EXPECT_EQ(folder.ReadSettings(),
              SettingsBytes(SettingsValues({11, 22, 640, 480, 200, 45, 50}, cl, tp)))
        << c.name;
    EXPECT_EQ(form->JG, nullptr) << c.name;
  }
}

// Negative and large values are written as they stand.
TEST(FormSettings, ValuesRoundTrip) {
  DialogFolder folder;
  std::vector<std::string> lines = SampleLines();
  lines[0] = "-1200";
  lines[1] = "-30";
  lines[4] = "2147483647";
  lines[5] = "1";  // a column width as stored, even a senseless one
  lines[6] = "2147483647";
  lines[7] = "-2147483648";
  folder.WriteSettings(JoinWith(lines, "\r\n", true));
  {
    auto form = folder.ShownForm();
    form->Button2Click();
  }
  std::string expected = "\xEF\xBB\xBF" + JoinWith(lines, "\r\n", true);
  EXPECT_EQ(folder.ReadSettings(), expected);
  auto again = folder.ShownForm();
  EXPECT_EQ(again->Left(), -1200);
  EXPECT_EQ(again->SG1.ColWidth(7), 1);
  EXPECT_EQ(again->SG2.ColWidth(4), 2147483647);
  EXPECT_EQ(again->cl[101], -2147483647 - 1);
}

// A width of 0 or less would hide a value column or the left grid for good:
// it is taken as the form's design width, and that is what is saved.
TEST(FormSettings, WidthsOfZeroOrLessAreTheDesignWidths) {
  struct Case {
    const char* panel3;
    const char* sg1_value_col;
    const char* sg2_value_col;
    int panel3_width, sg1_width, sg2_width;
  };
  const Case test_data[] = {
      {"0", "40 ", "-5", 353, 40, 40},  // "40 " reads as 0
      {"-1", "0", "-2147483648", 353, 40, 40},
      {"", "abc", "0", 353, 40, 40},
      {"1", "1", "1", 1, 1, 1},
      {"354", "2147483647", "45", 354, 2147483647, 45},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(testing::Message() << c.panel3 << "|" << c.sg1_value_col << "|" << c.sg2_value_col);
    DialogFolder folder;
    std::vector<std::string> lines = SampleLines();
    lines[4] = c.panel3;
    lines[5] = c.sg1_value_col;
    lines[6] = c.sg2_value_col;
    folder.WriteSettings(JoinWith(lines, "\r\n", true));
    {
      auto form = folder.ShownForm();
      EXPECT_EQ(form->Panel3.Width(), c.panel3_width);
      EXPECT_EQ(form->SG1.ColWidth(7), c.sg1_width);
      EXPECT_EQ(form->SG2.ColWidth(4), c.sg2_width);
      EXPECT_EQ(form->cl[200], 7);  // the mapping is read as ever
      form->Button2Click();
    }
    lines[4] = std::to_string(c.panel3_width);
    lines[5] = std::to_string(c.sg1_width);
    lines[6] = std::to_string(c.sg2_width);
    EXPECT_EQ(folder.ReadSettings(), "\xEF\xBB\xBF" + JoinWith(lines, "\r\n", true));
  }
}

// A write that fails part way leaves the earlier settings file as it was.
TEST(FormSettings, FailedSaveKeepsTheEarlierFile) {
  struct Case {
    long long fail_after_bytes;
  };
  const Case test_data[] = {{0}, {3}, {100}, {897}};  // the file has 898 bytes
  for (const Case& c : test_data) {
    DialogFolder folder;
    const std::string earlier = "\xEF\xBB\xBF" + JoinWith(SampleLines(), "\r\n", true);
    folder.WriteSettings(earlier);
    auto form = folder.ShownForm();
    form->SetBounds(1, 2, 300, 400);
    platform::SetWriteFaultForTesting(c.fail_after_bytes);
    form->Button2Click();
    platform::SetWriteFaultForTesting(-1);
    EXPECT_TRUE(form->Closed());
    EXPECT_EQ(folder.ReadSettings(), earlier) << c.fail_after_bytes;
    // Nothing else is left in the folder (no temporary file).
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Dir().path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 1) << c.fail_after_bytes;
  }
}

#ifndef _WIN32
// A settings file that is there but cannot be read (here a pipe, which is
// not read at all) may hold the user's mapping: the dialog starts from the
// defaults and leaves it as it is on every close.
TEST(FormSettings, UnreadableFileIsNotWrittenOver) {
  struct Case {
    const char* name;
    std::function<void(TForm1&)> close;
  };
  const Case test_data[] = {
      {"キャンセル", [](TForm1& form) { form.Button2Click(); }},
      {"デフォルト設定, ＯＫ", [](TForm1& form) {
         form.Button3Click();
         form.Button1Click();
       }},
  };
  for (const Case& c : test_data) {
    DialogFolder folder;
    const std::filesystem::path settings(folder.Settings());
    ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0) << c.name;
    folder.WriteExchange({"lc101", "0 0 10 0"});
    formkit::RecordingBackend backend;
    auto form = folder.ShownForm(&backend);
    EXPECT_EQ(Load(*form), kDefaults) << c.name;
    c.close(*form);
    EXPECT_TRUE(form->Closed()) << c.name;
    EXPECT_TRUE(std::filesystem::is_fifo(settings)) << c.name;
    // The user is told that the settings were not stored.
    ASSERT_EQ(backend.failures.size(), 1u) << c.name;
    EXPECT_NE(backend.failures[0].find(folder.Settings()), std::u16string::npos) << c.name;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Dir().path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 2) << c.name;  // the pipe and the exchange file
  }
}
#endif

// A restored position is handed to the backend, which may bring it on screen.
TEST(FormSettings, RestoredPositionIsPlacedOnScreen) {
  struct OnScreen : formkit::RecordingBackend {
    forms::TRect asked{};
    forms::TRect PlaceOnScreen(const forms::TRect& outer) override {
      asked = outer;
      return forms::TRect{0, 0, outer.Width(), outer.Height()};
    }
  };
  DialogFolder folder;
  folder.WriteSettings("5000\r\n-4000\r\n700\r\n500\r\n");
  OnScreen backend;
  auto form = folder.ShownForm(&backend);
  EXPECT_EQ(backend.asked.Left, 5000);
  EXPECT_EQ(backend.asked.Top, -4000);
  EXPECT_EQ(form->Left(), 0);
  EXPECT_EQ(form->Top(), 0);
  EXPECT_EQ(form->Width(), 700);
  EXPECT_EQ(form->Height(), 500);
}

// The geometry lines are applied one at a time in the file's order, each
// after the window system has had its say on the one before: here a system
// that keeps the window inside a 1024 x 768 screen, moving it in and
// shrinking it to the screen, as the window's bounds come back into the
// form.
TEST(FormSettings, GeometryLinesApplyInTheFilesOrder) {
  struct ScreenBackend : forms::TBackend {
    class FormPeer : public forms::TControlPeer {
     public:
      explicit FormPeer(forms::TControl& form) : form_(form) {}
      void BoundsChanged() override {
        const int width = std::min(form_.Width(), 1024), height = std::min(form_.Height(), 768);
        const int left = std::clamp(form_.Left(), 0, 1024 - width);
        const int top = std::clamp(form_.Top(), 0, 768 - height);
        form_.SetBounds(left, top, width, height);
      }

     private:
      forms::TControl& form_;
    };
    std::unique_ptr<forms::TControlPeer> CreatePeer(forms::TControl& control) override {
      if (control.Name() == u"Form1") return std::make_unique<FormPeer>(control);
      return std::make_unique<forms::TControlPeer>();
    }
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> bounds;  // left, top, width, height
  };
  const Case test_data[] = {
      // The left is brought in while the window is 610 wide, before the
      // width of 600 comes.
      {"moved in before the width", "900\r\n50\r\n600\r\n448\r\n", {414, 50, 600, 448}},
      {"no width line", "900\r\n60\r\n", {414, 60, 610, 448}},
      {"shrunk after the move", "300\r\n200\r\n2000\r\n900\r\n", {0, 0, 1024, 768}},
      {"every line beyond the screen", "2147483647\r\n2147483647\r\n2147483647\r\n2147483647\r\n",
       {0, 0, 1024, 768}},
  };
  for (const Case& c : test_data) {
    DialogFolder folder;
    ScreenBackend backend;
    auto form = folder.NewForm(&backend);
    form->OpenDatBytes(c.bytes);
    EXPECT_EQ((std::vector<int>{form->Left(), form->Top(), form->Width(), form->Height()}), c.bounds) << c.name;
    EXPECT_EQ(form->DatBytes().substr(0, 3 + std::to_string(c.bounds[0]).size() + 2),
              "\xEF\xBB\xBF" + std::to_string(c.bounds[0]) + "\r\n")
        << c.name;
  }
}

}  // namespace
