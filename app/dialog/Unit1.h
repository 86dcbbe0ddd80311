// The main dialog: shows how the selected entities use the SXF line colours
// and line types, lets the user map them onto normal pen colours and line
// types, and on OK rewrites the exchange file with the mapping applied.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DialogFacts.h"
#include "Forms.h"
#include "JwwGaibu.h"
#include "MappingFile.h"
#include "Platform.h"
#include "SettingsFile.h"
#include "UndoHistory.h"

class TForm1 : public forms::TForm {
 public:
  // exe_path is the running executable; the exchange file and the settings
  // file are looked for beside it.
  explicit TForm1(std::u16string exe_path = platform::ExecutablePath());
  ~TForm1() override;

  std::u16string AppPath;  // folder of the executable, with the final separator
  std::u16string DatFile;  // the executable's path with the extension ".dat"
  bool OKflag = false;     // OK has validated and stored the grids
  // colour mapping, slots 101..356; 0 = no change
  std::array<int, dialogfacts::kColours.LastCode() + 1> cl{};
  // line type mapping, slots 31..62; 0 = no change
  std::array<int, dialogfacts::kLineTypes.LastCode() + 1> tp{};
  std::unique_ptr<TJGdata> JG;  // the drawing data, from show to close

  // Components. Each is created with its parent; siblings that share an
  // alignment are placed in declaration order (bottom ones from the bottom).
  forms::TPanel Panel2{this, u"Panel2"};
  forms::TButton Button1{&Panel2, u"Button1"};
  forms::TButton Button2{&Panel2, u"Button2"};
  forms::TButton Button3{&Panel2, u"Button3"};
  forms::TButton Button4{&Panel2, u"Button4"};
  forms::TPanel Panel1{this, u"Panel1"};
  forms::TPanel Panel3{&Panel1, u"Panel3"};
  forms::TPanel Panel5{&Panel3, u"Panel5"};
  forms::TStringGrid SG1{&Panel3, u"SG1"};
  forms::TSplitter Splitter1{&Panel1, u"Splitter1"};
  forms::TPanel Panel4{&Panel1, u"Panel4"};
  forms::TPanel Panel6{&Panel4, u"Panel6"};
  forms::TStringGrid SG2{&Panel4, u"SG2"};
  forms::TLabel LabelM{&Panel1, u"LabelM"};
  forms::TLabel Label2{&Panel1, u"Label2"};
  forms::TLabel Label1{&Panel1, u"Label1"};

  // Loads the geometry and both mapping tables from DatFile (defaults when
  // it is missing or unreadable). std::bad_alloc when its bytes do not fit,
  // so that the show can tell the user.
  void OpenDatFile();
  // The same from the bytes of a settings file (none: the defaults).
  void OpenDatBytes(std::string_view bytes);
  // A file that could not be written, and the system's reason.
  struct TWriteFailure {
    std::u16string path;
    std::u16string reason;
  };
  // Writes the geometry and both mapping tables to DatFile. A failed write
  // leaves the earlier file as it was and answers the failure; a file that
  // OpenDatFile found but could not read is not written over: it may hold
  // the user's mapping.
  std::optional<TWriteFailure> SaveDatFile();
  // What SaveDatFile writes (settingsfile::Settings), and its bytes.
  settingsfile::Settings StoredSettings() const;
  std::string DatBytes() const;

  // Handlers.
  void FormShow();
  void FormClose();
  void Button1Click();  // OK: validate, store, close
  void Button2Click();  // cancel: close without converting
  void Button3Click();  // fill the default mapping into the value cells
  void Button4Click();  // fill "0" into the value cells

  // Undo and redo of the value cells: every change of them (an edit, a
  // paste, Delete, the default and clear buttons, an import) is one step,
  // taken back or done again whole, with the grids' current cells and
  // selections as they were. An open edit ends first.
  bool CanUndo() const;
  bool CanRedo() const;
  void Undo();
  void Redo();
  // Runs change (which sets value cells of SG1/SG2) as one undo step;
  // records nothing when no value cell changed.
  void ChangeValueCells(const std::function<void()>& change);

  // Steps kept for undo. Each holds at most the 288 value cells twice, and
  // a value cell at most dialogfacts::kValueMaxLength (32) characters, so the
  // history stays below about 7 MB even if every step changed every cell.
  static constexpr std::size_t kUndoSteps = 100;

  // The context menu of both grids: undo and redo, the clipboard, Delete
  // and the mapping files. An open edit ends first (the typed value
  // counts).
  std::vector<forms::TMenuItem> GridMenu(forms::TStringGrid& grid);
  // 図面を表示: opens the drawing window, or brings it forward; the program
  // entry gives the window (OnShowDrawing), which closes with the dialog
  // (OnCloseDrawing, first thing at close). In memory there is none.
  void ShowDrawing();
  std::function<void()> OnShowDrawing;
  std::function<void()> OnCloseDrawing;
  // マッピングを書き出す: the value cells into a CSV file the user names.
  void ExportMapping();
  // マッピングを読み込む: the values of a CSV file the user picks into the
  // value cells, all or nothing, as one undo step; stored only by OK.
  void ImportMapping();

 public:
  // Threads the conversion at OK formats on (see convert_threads_).
  void SetConvertThreads(int threads) { convert_threads_ = threads; }

 private:
  // The exchange file's name; the host writes it into AppPath.
  static inline const std::u16string kExchangeFile = u"JWC_TEMP.TXT";

  // FormShow's steps: the settings, the grids, the selection read and
  // counted.
  void ShowAndCount();
  void CountCol(int ACol, int code);
  void CountLtp(int ACol, int code);
  void CountEntities();
  void WriteCounts();

  void SendCol(TJGdata& out, int col);
  void SendLtp(TJGdata& out, int ltp);
  void SendTextColour(TJGdata& out, int col, int cn, double mw, double mh, double md);
  void SendPointColour(TJGdata& out, int col);
  void SendSolidColour(TJGdata& out, int col, int rgb);
  void SendLayers(TJGdata& out, const TJwwPackedAttr& att);
  void SendPen(TJGdata& out, const TJwwPackedAttr& att);
  void SendTextAttributes(TJGdata& out, const TJwwEntText& t);
  void SendSolidAttributes(TJGdata& out, const TJwwPackedAttr& att, int rgb, bool with_width);
  // Sends index entry i to out; without geometry only what changes out's
  // attribute state (the lines are not the entity's).
  template <bool kWithGeometry>
  void ConvertEntity(TJGdata& out, int i, int& open_curve);
  // The conversion of every entry after "hd" on threads writers (above 1),
  // in ranges formatted side by side and written in order; false when
  // Escape stopped it, none when the threads could not start (nothing was
  // sent then).
  std::optional<bool> ConvertOnThreads(int threads);
  // The conversion pass and the save of the exchange file; the failure
  // when the file could not be written (it is then as the host wrote it).
  std::optional<TWriteFailure> Convert();
  // Threads the conversion formats on: 1 the calling thread alone; 0 (the
  // default) picks by the machine's cores and the selection's size.
  int convert_threads_ = 0;
  // The message when the exchange file is there but could not be read
  // whole; the conversion is then left out.
  void TellUnreadExchange();
  // The one message box after a close that could not write a file.
  void TellWriteFailures(const std::optional<TWriteFailure>& exchange, const std::optional<TWriteFailure>& settings);

  // Out of memory while reading, counting or converting: gives the memory
  // back, tells the user how big the selection was, and closes without
  // writing either file.
  void GiveUpOutOfMemory();
  friend int RunMainForm(forms::TBackend& backend, const std::function<int(TForm1&)>& run,
                         const std::u16string& exe_path);

  void EndGridEdits();
  forms::TFileRequest MappingFileRequest(forms::TFileRequest::Kind kind) const;
  void ShowMappingMessage(const std::u16string& text);
  // Whether writing path would overwrite the exchange file, the settings
  // file or the executable, by whatever spelling.
  bool IsToolsOwnFile(const std::u16string& path) const;
  void ShowProgress(const std::u16string& prefix, int i, int count);

  // The value cells in undo order (SG1 rows 1..256, then SG2 rows 1..32),
  // and where each grid's current cell and selection are.
  std::vector<std::u16string> ValueCells() const;
  std::vector<TGridPlace> GridPlaces() const;
  forms::TStringGrid& GridOfCell(int cell, int& col, int& row);
  void ApplyStep(const TUndoStep& step, bool forward);

  // A stored window size below the minimum (one dimension): what the
  // settings file gave, and the size the window opened at instead. The
  // stored one is saved while the window keeps the size it opened at.
  struct TRaisedSize {
    int stored = 0, opened = 0;
  };
  std::optional<TRaisedSize> raised_width_, raised_height_;
  static int SavedSize(const std::optional<TRaisedSize>& raised, int shown);

  TUndoHistory history_{kUndoSteps};
  int changing_ = 0;  // depth of ChangeValueCells
  std::u16string exe_path_;
  bool out_of_memory_ = false;
  bool exchange_unread_ = false;  // the exchange file is there but could not be read whole
  bool dat_unreadable_ = false;  // DatFile is there but could not be read
  // Usage counts while counting: [row][column] of SG1 and SG2.
  std::array<std::array<int, dialogfacts::kColours.CountCols() + 1>, dialogfacts::kColours.rows + 1> col_counts_{};
  std::array<std::array<int, dialogfacts::kLineTypes.CountCols() + 1>, dialogfacts::kLineTypes.rows + 1>
      ltp_counts_{};
};

// The program's one dialog: makes TForm1 for the executable at exe_path
// (empty: the running one), attaches it to backend and hands it to run (the
// backend's message loop), whose exit status it returns. Memory that runs
// out in there, while the form is made or in any of its handlers, ends the
// dialog as it does at show: the memory goes back, the user is told, and
// neither file is written (exit status 0, as after that show).
int RunMainForm(forms::TBackend& backend, const std::function<int(TForm1&)>& run,
                const std::u16string& exe_path = {});
