// Helpers for the reader tests: container fields addressed by name (so that
// test tables can list expectations as data), the entity index as text, and
// exchange files written in every encoding and line-end style the host uses.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "JwwGaibu.h"
#include "Platform.h"
#include "RowTests.h"
#include "TestSupport.h"
#include "TextCodec.h"

namespace readerkit {

// One expected number: a field path and its value.
struct Expect {
  // The path in the form that SplitPath takes, such as "EntLine[0].att.Col". Only the pointer is
  // kept, so the characters must outlive the table, as a string literal does.
  const char* field;
  // Integer members are compared as double too, and the comparison in Mismatches is exact, without
  // a tolerance.
  double value;
};

// One expected text.
struct ExpectText {
  // Only the paths that Text knows are valid here; a numeric field belongs in Expect.
  const char* field;
  std::u16string value;
};

namespace detail {

// Records a non-fatal failure and lets the test go on. The NaN it returns equals no number, so
// Mismatches also lists the field, whatever value was expected.
inline double Missing(std::string_view what) {
  ADD_FAILURE() << "unknown field or index out of range: " << what;
  return std::numeric_limits<double>::quiet_NaN();
}

// Splits "Name[3].rest" into "Name", 3 and "rest" (index -1 and empty rest
// when absent).
struct Path {
  // The two views point into the string given to SplitPath, so a Path must not outlive that
  // string.
  std::string_view base;
  // -1 tells a path without brackets from one that asks for element 0.
  int index = -1;
  std::string_view rest;
};

// "EntDim[0].lin.x2" becomes "EntDim", 0 and "lin.x2"; "EntSunLine.y2" becomes "EntSunLine", -1
// and "y2". Only the first bracket or dot is split off; what follows stays in rest for the Field
// overloads to take apart.
inline Path SplitPath(std::string_view path) {
  Path p;
  const std::size_t bracket = path.find('[');
  if (bracket == std::string_view::npos) {
    const std::size_t dot = path.find('.');
    // Without a dot the length is npos, which substr cuts to the end of the string, so the whole
    // path becomes the base.
    p.base = path.substr(0, dot);
    if (dot != std::string_view::npos) p.rest = path.substr(dot + 1);
    return p;
  }
  p.base = path.substr(0, bracket);
  const std::size_t close = path.find(']', bracket);
  // std::stoi needs a number between the brackets and throws on anything else. The range is not
  // checked here but by the code that uses the index.
  p.index = std::stoi(std::string(path.substr(bracket + 1, close - bracket - 1)));
  // In "Mojisyu[2].mc" the closing bracket is at 9 and the dot at 10, so rest starts at 11 with
  // "mc". For "RGB[356]" nothing follows the bracket and rest stays empty.
  if (close + 1 < path.size() && path[close + 1] == '.') p.rest = path.substr(close + 2);
  return p;
}

// A field's name and its value as a number.
struct NamedValue {
  // Deliberately not explicit: a braced pair such as {"no", r.no} converts by itself, so int and
  // double members can stand in one list.
  template <typename T>
  NamedValue(std::string_view n, const T& v) : name(n), value(static_cast<double>(v)) {}
  std::string_view name;
  double value;
};

// The value named f among fields, else what otherwise gives.
template <typename Otherwise>
double Pick(std::string_view f, std::initializer_list<NamedValue> fields, Otherwise otherwise) {
  // The values were all read when the caller built the list, so a list may name only members that
  // can be read at any time; elements that need an index check are handled elsewhere.
  for (const NamedValue& field : fields) {
    if (field.name == f) return field.value;
  }
  // Called only when no name matched. The lookups form a chain this way: a record's own members,
  // then WithAtt, then Missing, and no failure is recorded while a later step may still find the
  // name.
  return otherwise();
}

// The end of every "att." path: "EntLine[0].att.Col" arrives here as "Col". An unknown name is
// reported in this shortened form.
inline double Field(const TJwwEntAttr& r, std::string_view f) {
  return Pick(f,
              {{"IPNo", r.IPNo},
               {"LGrp", r.LGrp},
               {"Lay", r.Lay},
               {"Col", r.Col},
               {"Ltp", r.Ltp},
               {"Wid", r.Wid},
               {"Attr", r.Attr}},
              [&] { return Missing(f); });
}

// The step shared by the records that carry attributes. The overload for TJwwEntAttr has to be
// declared above this template: the record types live outside this namespace, so a later overload
// would not be found through its argument.
template <typename T>
double WithAtt(const T& r, std::string_view f) {
  if (f.starts_with("att.")) return Field(r.att, f.substr(4));
  return Missing(f);
}

// Also answers for EntSunLine and for the "lin." part of a dimension, so a member added here
// becomes readable through those paths too.
inline double Field(const TJwwEntLine& r, std::string_view f) {
  return Pick(f, {{"CrvNo", r.CrvNo}, {"x1", r.x1}, {"y1", r.y1}, {"x2", r.x2}, {"y2", r.y2}},
              [&] { return WithAtt(r, f); });
}

inline double Field(const TJwwEntCircle& r, std::string_view f) {
  return Pick(f, {{"cx", r.cx}, {"cy", r.cy}, {"cr", r.cr}}, [&] { return WithAtt(r, f); });
}

inline double Field(const TJwwEntArc& r, std::string_view f) {
  return Pick(f,
              {{"cx", r.cx},
               {"cy", r.cy},
               {"cr", r.cr},
               {"sa", r.sa},
               {"ea", r.ea},
               {"he", r.he},
               {"ka", r.ka}},
              [&] { return WithAtt(r, f); });
}

// Numeric members only. The strings st and fo are read through Text, and asking for them here ends
// in Missing.
inline double Field(const TJwwEntText& r, std::string_view f) {
  return Pick(f,
              {{"no", r.no},
               {"cc", r.cc},
               {"cn", r.cn},
               {"mw", r.mw},
               {"mh", r.mh},
               {"md", r.md},
               {"x1", r.x1},
               {"y1", r.y1},
               {"x2", r.x2},
               {"y2", r.y2}},
              [&] { return WithAtt(r, f); });
}

inline double Field(const TJwwEntPnt& r, std::string_view f) {
  return Pick(f, {{"px", r.px}, {"py", r.py}}, [&] { return WithAtt(r, f); });
}

inline double Field(const TJwwEntMark& r, std::string_view f) {
  return Pick(f, {{"px", r.px}, {"py", r.py}, {"bai", r.bai}, {"ang", r.ang}, {"cod", r.cod}},
              [&] { return WithAtt(r, f); });
}

// A dimension holds a whole line and a whole text, each with attributes of its own. "lin.att.Col"
// is therefore the colour of its line, while "att.Col" is that of the dimension record itself.
inline double Field(const TJwwEntDim& r, std::string_view f) {
  if (f.starts_with("lin.")) return Field(r.lin, f.substr(4));
  if (f.starts_with("txt.")) return Field(r.txt, f.substr(4));
  return WithAtt(r, f);
}

// The name nam is a string and is read through Text.
inline double Field(const TJwwEntBlk& r, std::string_view f) {
  return Pick(f, {{"px", r.px}, {"py", r.py}}, [&] { return WithAtt(r, f); });
}

inline double Field(const TJwwEntSld2& r, std::string_view f) {
  return Pick(f, {{"Color", r.Color}, {"x1", r.x1}, {"y1", r.y1}, {"x2", r.x2}, {"y2", r.y2}},
              [&] { return WithAtt(r, f); });
}

inline double Field(const TJwwEntSld3& r, std::string_view f) {
  return Pick(f,
              {{"Color", r.Color},
               {"x1", r.x1},
               {"y1", r.y1},
               {"x2", r.x2},
               {"y2", r.y2},
               {"x3", r.x3},
               {"y3", r.y3}},
              [&] { return WithAtt(r, f); });
}

inline double Field(const TJwwEntSld4& r, std::string_view f) {
  return Pick(f,
              {{"Color", r.Color},
               {"x1", r.x1},
               {"y1", r.y1},
               {"x2", r.x2},
               {"y2", r.y2},
               {"x3", r.x3},
               {"y3", r.y3},
               {"x4", r.x4},
               {"y4", r.y4}},
              [&] { return WithAtt(r, f); });
}

// Answers "fl", where the TJwwEntSldD overload answers "ri"; the other names are the same in both.
// Using the wrong one falls through WithAtt to Missing.
inline double Field(const TJwwEntSldC& r, std::string_view f) {
  return Pick(f,
              {{"Color", r.Color},
               {"cx", r.cx},
               {"cy", r.cy},
               {"cr", r.cr},
               {"he", r.he},
               {"ka", r.ka},
               {"sa", r.sa},
               {"da", r.da},
               {"fl", r.fl}},
              [&] { return WithAtt(r, f); });
}

inline double Field(const TJwwEntSldD& r, std::string_view f) {
  return Pick(f,
              {{"Color", r.Color},
               {"cx", r.cx},
               {"cy", r.cy},
               {"cr", r.cr},
               {"he", r.he},
               {"ka", r.ka},
               {"sa", r.sa},
               {"da", r.da},
               {"ri", r.ri}},
              [&] { return WithAtt(r, f); });
}

// This record is not asked for attributes, so an "att." path on it is an unknown field.
inline double Field(const TJwwIndPoint& r, std::string_view f) {
  return Pick(f, {{"flg", r.flg}, {"x", r.x}, {"y", r.y}, {"sta", r.sta}},
              [&] { return Missing(f); });
}

inline double Field(const TJwwMojisyu& r, std::string_view f) {
  return Pick(f, {{"mw", r.mw}, {"mh", r.mh}, {"md", r.md}, {"mc", r.mc}},
              [&] { return Missing(f); });
}

// Record i of a list, checked against the list's count.
template <typename List>
double RecordField(const List& list, int count, const Path& p) {
  // Both limits are needed: a list may hold more elements than its count declares valid, and a
  // count larger than the list must not lead to a read past its end.
  if (p.index < 0 || p.index >= count || static_cast<std::size_t>(p.index) >= list.size()) {
    return Missing(p.base);
  }
  // The element type picks the Field overload, so all of them must be declared above this
  // template. An unknown name is reported by its rest alone; the listing in Mismatches gives the
  // full path.
  return Field(list[static_cast<std::size_t>(p.index)], p.rest);
}

template <typename Table>
double TableEntry(const Table& table, int index, std::string_view what) {
  // A path without brackets arrives with index -1 and is refused here, so a table cannot be read
  // as a whole.
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return Missing(what);
  return static_cast<double>(table[static_cast<std::size_t>(index)]);
}

}  // namespace detail

// The number held by a field of the container, addressed as in the code:
// "EntLineN", "w_Col", "LGrpScale[3]", "RGB[356]", "Mojisyu[2].mc",
// "IPoints[3].x", "EntLine[0].att.Col", "EntDim[0].lin.x2", "EntSunLine.y2".
inline double Number(TJGdata& d, std::string_view path) {
  using namespace detail;
  // Marks a name that is not among the plain fields. It is not yet a failure, because the records
  // and tables below are still to be tried.
  constexpr double kNotFound = std::numeric_limits<double>::quiet_NaN();
  // The w_ values are read through this probe, the other fields directly from d.
  TJGdataProbe w(d);
  const Path p = SplitPath(path);
  const std::string_view b = p.base;
  // Only a bare name such as "EntLineN" or "w_Col" can be a plain field. Paths with an index or a
  // rest skip this long list, which reads every one of its values when it is built.
  if (p.index < 0 && p.rest.empty()) {
    const double found = Pick(b,
                              {{"MojiCode", d.MojiCode},
                               {"Jikukaku", d.Jikukaku},
                               {"ZumenXsize", d.ZumenXsize},
                               {"ZumenYsize", d.ZumenYsize},
                               {"Zusun", d.Zusun},
                               {"AreaX1", d.AreaX1},
                               {"AreaY1", d.AreaY1},
                               {"AreaX2", d.AreaX2},
                               {"AreaY2", d.AreaY2},
                               {"CurLGrp", d.CurLGrp},
                               {"CurLay", d.CurLay},
                               {"CurCol", d.CurCol},
                               {"CurLtp", d.CurLtp},
                               {"CurWid", d.CurWid},
                               {"CurMjs", d.CurMjs},
                               {"CurMjsW", d.CurMjsW},
                               {"CurMjsH", d.CurMjsH},
                               {"CurMjsD", d.CurMjsD},
                               {"CurMjsC", d.CurMjsC},
                               {"IPointN", d.IPointN},
                               {"WidF", d.WidF},
                               {"EntN", d.EntN},
                               {"EntLineN", d.EntLineN},
                               {"EntCircN", d.EntCircN},
                               {"EntArcN", d.EntArcN},
                               {"EntTextN", d.EntTextN},
                               {"EntPntN", d.EntPntN},
                               {"EntMarkN", d.EntMarkN},
                               {"EntDimN", d.EntDimN},
                               {"EntBlkN", d.EntBlkN},
                               {"EntSld2N", d.EntSld2N},
                               {"EntSld3N", d.EntSld3N},
                               {"EntSld4N", d.EntSld4N},
                               {"EntSldCN", d.EntSldCN},
                               {"EntSldEN", d.EntSldEN},
                               {"EntSldON", d.EntSldON},
                               {"EntSldGN", d.EntSldGN},
                               {"t_MemN", d.t_MemN},
                               {"t_PLineN", d.t_PLineN},
                               {"aCol", d.aCol},
                               {"aSCol", d.aSCol},
                               {"w_FlgLGrp", w.w_FlgLGrp()},
                               {"w_FlgLay", w.w_FlgLay()},
                               {"w_FlgCol", w.w_FlgCol()},
                               {"w_FlgLtp", w.w_FlgLtp()},
                               {"w_FlgWid", w.w_FlgWid()},
                               {"w_FlgMjs", w.w_FlgMjs()},
                               {"w_FlgMbs", w.w_FlgMbs()},
                               {"w_FlgFont", w.w_FlgFont()},
                               {"w_FlgPCol", w.w_FlgPCol()},
                               {"w_FlgSCol", w.w_FlgSCol()},
                               {"w_IPNo", w.w_IPNo()},
                               {"w_LGrp", w.w_LGrp()},
                               {"w_Lay", w.w_Lay()},
                               {"w_Col", w.w_Col()},
                               {"w_Ltp", w.w_Ltp()},
                               {"w_Wid", w.w_Wid()},
                               {"w_Mjs", w.w_Mjs()},
                               {"w_MjsW", w.w_MjsW()},
                               {"w_MjsH", w.w_MjsH()},
                               {"w_MjsD", w.w_MjsD()},
                               {"w_MjsC", w.w_MjsC()},
                               {"w_Mbs", w.w_Mbs()},
                               {"w_Attr", w.w_Attr()},
                               {"w_CrvNo", w.w_CrvNo()},
                               {"w_CrvFl", w.w_CrvFl()},
                               {"w_DimFl", w.w_DimFl()},
                               {"w_PtCol", w.w_PtCol()},
                               {"w_SlCol", w.w_SlCol()}},
                              [] { return kNotFound; });
    // NaN serves as the not-found mark, so a plain field that holds NaN is treated as not found
    // too and ends in Missing.
    if (!std::isnan(found)) return found;
  }
  // A single record rather than a list, hence no index and no count to check.
  if (b == "EntSunLine") return Field(d.EntSunLine, p.rest);
  if (b == "LGrpScale") return TableEntry(d.LGrpScale, p.index, path);
  if (b == "RGB") return TableEntry(d.RGB, p.index, path);
  if (b == "LGrpStat") return TableEntry(d.LGrpStat, p.index, path);
  if (b == "LayStat") return TableEntry(d.LayStat, p.index, path);
  if (b == "Mojisyu") {
    // Rows 1..10 belong to the text types that have a size row, as in jwwrules::TakeTextSize; row
    // 0 is refused although indexes start at 0 elsewhere.
    if (p.index < 1 || p.index > 10) return Missing(path);
    return Field(d.Mojisyu[static_cast<std::size_t>(p.index)], p.rest);
  }
  if (b == "IPoints") {
    // Checked against the size of the container and not against IPointN, so a test can also look
    // at a point beyond the count.
    if (p.index < 0 || static_cast<std::size_t>(p.index) >= d.IPoints.size()) return Missing(path);
    return Field(d.IPoints[static_cast<std::size_t>(p.index)], p.rest);
  }
  if (b == "EntNo") {
    // Valid entries are those below EntN, the total over the entity index, not below the count of
    // one kind of entity.
    if (p.index < 0 || p.index >= d.EntN) return Missing(path);
    const TJwwEntNo& e = d.EntNo[static_cast<std::size_t>(p.index)];
    if (p.rest == "yn") return e.yn;
    if (p.rest == "no") return e.no;
    return Missing(path);
  }
  // Each list is paired with its own count. A new kind of entity needs a Field overload, a branch
  // here and its count in the list of plain fields above.
  if (b == "EntLine") return RecordField(d.EntLine, d.EntLineN, p);
  if (b == "EntCirc") return RecordField(d.EntCirc, d.EntCircN, p);
  if (b == "EntArc") return RecordField(d.EntArc, d.EntArcN, p);
  if (b == "EntText") return RecordField(d.EntText, d.EntTextN, p);
  if (b == "EntPnt") return RecordField(d.EntPnt, d.EntPntN, p);
  if (b == "EntMark") return RecordField(d.EntMark, d.EntMarkN, p);
  if (b == "EntDim") return RecordField(d.EntDim, d.EntDimN, p);
  if (b == "EntBlk") return RecordField(d.EntBlk, d.EntBlkN, p);
  if (b == "EntSld2") return RecordField(d.EntSld2, d.EntSld2N, p);
  if (b == "EntSld3") return RecordField(d.EntSld3, d.EntSld3N, p);
  if (b == "EntSld4") return RecordField(d.EntSld4, d.EntSld4N, p);
  if (b == "EntSldC") return RecordField(d.EntSldC, d.EntSldCN, p);
  if (b == "EntSldE") return RecordField(d.EntSldE, d.EntSldEN, p);
  if (b == "EntSldO") return RecordField(d.EntSldO, d.EntSldON, p);
  if (b == "EntSldG") return RecordField(d.EntSldG, d.EntSldGN, p);
  return Missing(path);
}

// The text held by a field: "ZumenFile", "w_Font", "CurFont", "LGrpName[k]",
// "LayName[k]", "EntText[i].st", "EntText[i].fo", "EntDim[i].txt.st",
// "EntBlk[i].nam".
inline std::u16string Text(TJGdata& d, std::string_view path) {
  using namespace detail;
  const Path p = SplitPath(path);
  // Records the failure and returns a text that is easy to spot in the listing. Expecting that
  // same text cannot make a test pass, since the failure is already recorded.
  const auto missing = [&]() {
    Missing(path);
    return std::u16string(u"<missing>");
  };
  // For the tables of names. Index -1, from a path without brackets, is refused like one past the
  // end.
  const auto entry = [&](const std::vector<std::u16string>& table) {
    if (p.index < 0 || static_cast<std::size_t>(p.index) >= table.size()) return missing();
    return table[static_cast<std::size_t>(p.index)];
  };
  // Shared by plain texts and the text inside a dimension. The return type is deduced, so every
  // branch has to yield the same string type, and the caller gets a copy.
  const auto text_field = [&](const TJwwEntText& t, std::string_view f) {
    if (f == "st") return t.st;
    if (f == "fo") return t.fo;
    return missing();
  };
  if (p.base == "ZumenFile") return d.ZumenFile;
  if (p.base == "w_Font") return TJGdataProbe(d).w_Font();
  if (p.base == "CurFont") return d.CurFont;
  if (p.base == "LGrpName") return entry(d.LGrpName);
  if (p.base == "LayName") return entry(d.LayName);
  if (p.base == "EntText") {
    if (p.index < 0 || p.index >= d.EntTextN) return missing();
    return text_field(d.EntText[static_cast<std::size_t>(p.index)], p.rest);
  }
  if (p.base == "EntDim") {
    // The prefix is checked before it is cut off: "EntDim[0].txt.st" has the rest "txt.st", of
    // which "st" is passed on. A dimension has no other text to offer.
    if (p.index < 0 || p.index >= d.EntDimN || !p.rest.starts_with("txt.")) return missing();
    return text_field(d.EntDim[static_cast<std::size_t>(p.index)].txt, p.rest.substr(4));
  }
  if (p.base == "EntBlk" && p.rest == "nam") {
    if (p.index < 0 || p.index >= d.EntBlkN) return missing();
    return d.EntBlk[static_cast<std::size_t>(p.index)].nam;
  }
  return missing();
}

using testsupport::Kinds;

// What the container holds that the expectations do not, one line per
// field; empty when every expectation holds.
inline std::string Mismatches(TJGdata& d, const std::vector<Expect>& numbers,
                              const std::vector<ExpectText>& texts, const char* kinds) {
  std::ostringstream out;
  // 17 significant digits tell any two different doubles apart. With fewer, 0.1 + 0.2 would print
  // as 0.3 and the message would show two equal numbers.
  out.precision(17);
  for (const Expect& e : numbers) {
    const double got = Number(d, e.field);
    // Exact on purpose of the tables: expected values must be the very doubles the reader yields.
    // NaN compares unequal, so a field that was not found is listed as well.
    if (!(got == e.value))
      out << "  " << e.field << " is " << got << ", expected " << e.value << "\n";
  }
  for (const ExpectText& e : texts) {
    const std::u16string got = Text(d, e.field);
    if (got != e.value) {
      out << "  " << e.field << " is \"" << textcodec::Utf16ToUtf8(got) << "\", expected \""
          << textcodec::Utf16ToUtf8(e.value) << "\"\n";
    }
  }
  // Only nullptr skips this check; an empty string is a real expectation and is compared.
  if (kinds != nullptr && Kinds(d) != kinds) {
    out << "  Kinds() is \"" << Kinds(d) << "\", expected \"" << kinds << "\"\n";
  }
  return out.str();
}

// Parses lines one by one, as the file loader does.
inline void ParseLines(TJGdata& d, const std::vector<std::u16string>& lines) {
  // d is not cleared first, so the lines add to what it already holds; pass a new container for a
  // result that depends on these lines alone.
  TJGdataProbe probe(d);
  for (const std::u16string& line : lines) probe.ParseTempLine(line);
}

// How an exchange file is encoded.
enum class Encoding { Utf8Mark, Utf16LE, Utf16BE, AnsiNoMark };
inline const char* Name(Encoding e) {
  switch (e) {
    case Encoding::Utf8Mark:
      return "UTF-8 with mark";
    case Encoding::Utf16LE:
      return "UTF-16 LE";
    case Encoding::Utf16BE:
      return "UTF-16 BE";
    case Encoding::AnsiNoMark:
      return "ANSI code page";
  }
  // Reached only by a value outside the enumerators; it gives every path a return value.
  return "?";
}
// RunCase walks through this table, so a new encoding is tested only once it is listed here, and
// it needs a case in Name and in Encode as well.
constexpr Encoding kEncodings[] = {Encoding::Utf8Mark, Encoding::Utf16LE, Encoding::Utf16BE,
                                   Encoding::AnsiNoMark};
constexpr std::u16string_view kLineEnds[] = {u"\r\n", u"\n", u"\r"};

// Bytes of text in an encoding, with its mark.
inline std::string Encode(std::u16string_view text, Encoding e) {
  // May hold zero bytes, as UTF-16 gives for plain Latin letters, so the result has to be handled
  // by its length and not as a C string.
  std::string out;
  switch (e) {
    case Encoding::Utf8Mark:
      out = "\xEF\xBB\xBF" + textcodec::Utf16ToUtf8(text);
      break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
      const bool le = e == Encoding::Utf16LE;
      // The mark is U+FEFF in the byte order of the text that follows.
      out = le ? "\xFF\xFE" : "\xFE\xFF";
      for (const char16_t c : text) {
        // U+3042 splits into lo 0x42 and hi 0x30, written 42 30 in little endian and 30 42 in big
        // endian. Surrogate pairs need no special care, as each unit is written separately.
        const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out += le ? lo : hi;
        out += le ? hi : lo;
      }
      break;
    }
    case Encoding::AnsiNoMark:
      // No mark is written, and the bytes depend on the code page of the machine that runs the
      // test; AnsiCanHold tells beforehand whether the text fits.
      out = platform::Utf16ToAnsi(text);
      break;
  }
  return out;
}

// True when text survives the ANSI code page unchanged.
inline bool AnsiCanHold(std::u16string_view text) {
  // A character the code page lacks is lost or replaced on the way out, so the text that comes
  // back differs.
  return platform::AnsiToUtf16(platform::Utf16ToAnsi(text)) == text;
}

// Joins lines with a line end after each.
inline std::u16string JoinLines(const std::vector<std::u16string>& lines, std::u16string_view eol) {
  std::u16string text;
  for (const std::u16string& line : lines) {
    // The last line gets its end too: "a" and "b" with CR LF give "a", CR LF, "b", CR LF. No lines
    // give an empty text.
    text += line;
    text += eol;
  }
  return text;
}

// Writes lines as an exchange file and reads it into d.
inline void LoadFile(TJGdata& d, const testsupport::ScopedTempDir& dir,
                     const std::vector<std::u16string>& lines, Encoding e,
                     std::u16string_view eol) {
  // The name is the same on every call, so each call replaces the previous file of that folder and
  // must read it before the next call writes.
  const std::u16string path = dir.File(u"JWC_TEMP.TXT");
  testsupport::WriteBytes(path, Encode(JoinLines(lines, eol), e));
  d.OpenTempFile(path);
}

// A line-end style for messages.
inline std::string Name(std::u16string_view eol) {
  // Knows only the entries of kLineEnds; anything other than CR LF and LF is called CR.
  return eol == u"\r\n" ? "CR LF" : eol == u"\n" ? "LF" : "CR";
}

// One table row: lines in file order and what the container holds after them.
struct Case {
  std::vector<std::u16string> lines;
  std::vector<Expect> numbers;
  std::vector<ExpectText> texts = {};
  const char* kinds = nullptr;  // expected Kinds(), or nullptr to skip
  bool memory_only = false;     // lines that no file encoding can carry unchanged
};

inline std::string Describe(const Case& c) {
  std::string out;
  // Two lines "a" and "b" are shown as "[a | b]", so that a whole row fits on one line of a
  // message.
  for (const std::u16string& line : c.lines) {
    if (!out.empty()) out += " | ";
    out += textcodec::Utf16ToUtf8(line);
  }
  return "[" + out + "]";
}

// A row's words: its lines.
inline std::string RowWords(const Case& c) { return Describe(c); }

// Runs a row line by line through the parser, then as a real file in every
// encoding and line-end style and as the bytes of a file in memory in every
// encoding (the ANSI code page only when it can hold the lines). A row that fails reports once: the readings that failed, and what
// the first of them holds.
inline void RunCase(const Case& c) {
  // Keeps the details of the first failing reading only; the later ones usually repeat them and
  // add just their names to failed.
  std::string first;
  std::string failed;
  // At most 17: one parse, and for each of the four encodings three files and one reading from
  // memory. It is 13 when the ANSI code page cannot hold the lines, and 1 for a memory_only row.
  int readings = 0;
  int failures = 0;
  const auto check = [&](TJGdata& d, const std::string& reading) {
    ++readings;
    const std::string m = Mismatches(d, c.numbers, c.texts, c.kinds);
    if (m.empty()) return;
    if (first.empty()) first = reading + ":\n" + m;
    failed += failed.empty() ? reading : "; " + reading;
    ++failures;
  };
  {
    // Every reading starts with a container of its own, so values left by an earlier reading
    // cannot hide a failure.
    TJGdata d;
    ParseLines(d, c.lines);
    check(d, "parsed");
  }
  if (!c.memory_only) {
    const testsupport::ScopedTempDir dir;
    for (const Encoding e : kEncodings) {
      // Skips the file readings and the memory reading of this encoding together. Which line end
      // is used for the question does not matter, since CR and LF survive the code page.
      if (e == Encoding::AnsiNoMark && !AnsiCanHold(JoinLines(c.lines, u"\n"))) continue;
      for (const std::u16string_view eol : kLineEnds) {
        TJGdata d;
        LoadFile(d, dir, c.lines, e, eol);
        check(d, std::string("from a file, ") + Name(e) + ", " + Name(eol));
      }
      TJGdata d;
      // Line ends are varied only in the files; from memory one style is enough to compare the two
      // ways in, so CR LF stands for all.
      d.OpenTempBytes(platform::CopyToFileBytes(Encode(JoinLines(c.lines, u"\r\n"), e), 1));
      check(d, std::string("from memory, ") + Name(e));
    }
  }
  if (failed.empty()) return;
  // If all 17 readings fail the text is "all 17 readings" without their names; if 3 fail it is "3
  // of 17 readings" with the three names in parentheses, which shows whether an encoding or a line
  // end is to blame.
  const std::string which = failures == readings ? "all " + std::to_string(readings) + " readings"
                                                 : std::to_string(failures) + " of " +
                                                       std::to_string(readings) + " readings (" +
                                                       failed + ")";
  rowtests::FailRow(Describe(c) + " fails in " + which + "\nFirst, " + first);
}

}  // namespace readerkit
