// Helpers for the dialog tests: the dialog run in a temporary folder as if
// the executable lived there, a backend that records what the peers are
// told, and exchange and settings files written from lines and values.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Forms.h"
#include "Platform.h"
#include "TestSupport.h"
#include "TextCodec.h"
#include "Unit1.h"

namespace formkit {

// One thing a peer was told: which control, what, and the control's
// caption at that moment.
struct PeerEvent {
  std::u16string control;
  std::string what;
  std::u16string caption;
};

class RecordingBackend : public forms::TBackend {
 public:
  std::vector<PeerEvent> events;
  int discarded_escape_calls = 0;

  std::unique_ptr<forms::TControlPeer> CreatePeer(forms::TControl& control) override {
    return std::make_unique<Peer>(*this, control);
  }
  void DiscardQueuedEscapeKeys() override {
    ++discarded_escape_calls;
    events.push_back({u"", "DiscardQueuedEscapeKeys", u""});
  }
  // The texts of the failures shown, in order.
  std::vector<std::u16string> failures;
  void ShowMessage(const std::u16string& /*caption*/, const std::u16string& text,
                   forms::TMessageKind kind) override {
    if (kind == forms::TMessageKind::Error) failures.push_back(text);
    events.push_back({u"", "ShowMessage", text});
  }

  // Captions of control at each RepaintNow, in order.
  std::vector<std::u16string> Repaints(std::u16string_view control) const {
    std::vector<std::u16string> out;
    for (const PeerEvent& e : events) {
      if (e.control == control && e.what == "RepaintNow") out.push_back(e.caption);
    }
    return out;
  }
  // Index of the first event what of control, or -1.
  int IndexOf(std::u16string_view control, std::string_view what) const {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].control == control && events[i].what == what) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  class Peer : public forms::TControlPeer {
   public:
    Peer(RecordingBackend& owner, forms::TControl& control) : owner_(owner), control_(control) {}
    void BoundsChanged() override { Log("BoundsChanged"); }
    void CaptionChanged() override { Log("CaptionChanged"); }
    void Invalidate() override { Log("Invalidate"); }
    void RepaintNow() override { Log("RepaintNow"); }
    void FocusGained() override { Log("FocusGained"); }
    void ContentChanged() override { Log("ContentChanged"); }
    void Reveal() override { Log("Reveal"); }

   private:
    void Log(const char* what) {
      owner_.events.push_back({control_.Name(), what, control_.Caption()});
    }
    RecordingBackend& owner_;
    forms::TControl& control_;
  };
};

using testsupport::ScriptedEscape;
using testsupport::U8;

// Lines joined with CR LF after each, optionally behind the UTF-8 mark.
inline std::string Joined(const std::vector<std::string>& lines, bool utf8_mark = false) {
  std::string out = utf8_mark ? "\xEF\xBB\xBF" : "";
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The dialog in a temporary folder that stands for the executable's folder.
class DialogFolder {
 public:
  explicit DialogFolder(std::u16string exe_name = u"q274.exe") : exe_name_(std::move(exe_name)) {}

  std::u16string ExePath() const { return dir_.File(exe_name_); }
  std::u16string Exchange() const { return dir_.File(u"JWC_TEMP.TXT"); }
  std::u16string Settings() const { return dir_.File(u"q274.dat"); }
  const testsupport::ScopedTempDir& Dir() const { return dir_; }

  void WriteExchange(const std::vector<std::string>& lines, bool utf8_mark = false) const {
    testsupport::WriteBytes(Exchange(), Joined(lines, utf8_mark));
  }
  void WriteSettings(std::string_view bytes) const { testsupport::WriteBytes(Settings(), bytes); }
  std::string ReadExchange() const { return testsupport::ReadBytes(Exchange()); }
  std::string ReadSettings() const { return testsupport::ReadBytes(Settings()); }

  // A new dialog for this folder, with backend attached when given.
  std::unique_ptr<TForm1> NewForm(forms::TBackend* backend = nullptr) const {
    auto form = std::make_unique<TForm1>(ExePath());
    if (backend != nullptr) form->AttachBackend(*backend);
    return form;
  }
  // The same, shown: the exchange file read and counted, as the host starts
  // the tool.
  std::unique_ptr<TForm1> ShownForm(forms::TBackend* backend = nullptr) const {
    std::unique_ptr<TForm1> form = NewForm(backend);
    form->Show();
    return form;
  }

 private:
  testsupport::ScopedTempDir dir_;
  std::u16string exe_name_;
};

// The settings file the dialog writes for these 295 values.
inline std::string SettingsBytes(const std::vector<int>& values) {
  std::string out = "\xEF\xBB\xBF";
  for (int v : values) out += std::to_string(v) + "\r\n";
  return out;
}

// 295 values: the geometry, then cl[101..356], then tp[31..62].
inline std::vector<int> SettingsValues(std::vector<int> geometry, const std::array<int, 357>& cl,
                                       const std::array<int, 63>& tp) {
  std::vector<int> v = std::move(geometry);
  for (int c = 101; c <= 356; ++c) v.push_back(cl[c]);
  for (int t = 31; t <= 62; ++t) v.push_back(tp[t]);
  return v;
}

}  // namespace formkit
