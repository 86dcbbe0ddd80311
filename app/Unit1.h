// The main dialog: shows how the selected entities use the SXF line colours
// and line types, lets the user map them onto normal pen colours and line
// types, and on OK rewrites the exchange file with the mapping applied.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "Forms.h"
#include "JwwGaibu.h"
#include "Platform.h"

// The values OK accepts in SG1's and SG2's value cells, as StrToIntZ reads
// them (0 = no change).
bool ColourValueAccepted(int value);
bool LtpValueAccepted(int value);

class TForm1 : public forms::TForm {
 public:
  // exe_path is the running executable; the exchange file and the settings
  // file are looked for beside it.
  explicit TForm1(std::u16string exe_path = platform::ExecutablePath());
  ~TForm1() override;

  std::u16string AppPath;  // folder of the executable, with the final separator
  std::u16string DatFile;  // the executable's path with the extension ".dat"
  bool OKflag = false;     // OK has validated and stored the grids
  std::array<int, 357> cl{};  // colour mapping, slots 101..356; 0 = no change
  std::array<int, 63> tp{};   // line type mapping, slots 31..62; 0 = no change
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
  // it is missing or unreadable).
  void OpenDatFile();
  // The same from the bytes of a settings file (none: the defaults).
  void OpenDatBytes(std::string_view bytes);
  // Writes the geometry and both mapping tables to DatFile. A failed write
  // leaves the earlier file as it was.
  void SaveDatFile();
  // The bytes SaveDatFile writes.
  std::string DatBytes() const;

  // Handlers.
  void FormShow();
  void FormClose();
  void Button1Click();  // OK: validate, store, close
  void Button2Click();  // cancel: close without converting
  void Button3Click();  // fill the default mapping into the value cells
  void Button4Click();  // fill "0" into the value cells

 private:
  void CountCol(int ACol, int code);
  void CountLtp(int ACol, int code);
  void CountEntities();
  void WriteCounts();

  void SendCol(int col);
  void SendLtp(int ltp);
  void SendTextColour(int col, int cn, double mw, double mh, double md);
  void SendPointColour(int col);
  void SendSolidColour(int col, int rgb);
  void SendLayers(const TJwwEntAttr& att);
  void SendPen(const TJwwEntAttr& att);
  void SendTextAttributes(const TJwwEntText& t);
  void SendSolidAttributes(const TJwwEntAttr& att, int rgb, bool with_width);
  void ConvertEntity(int i, int& open_curve);
  void Convert();

  void EndGridEdits();
  void ShowProgress(const std::u16string& prefix, int i, int count);

  std::u16string exe_path_;
  // Usage counts while counting: [row][column] of SG1 and SG2.
  std::array<std::array<int, 7>, 257> col_counts_{};
  std::array<std::array<int, 4>, 33> ltp_counts_{};
};
