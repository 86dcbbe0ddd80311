// The drawing window's model, portable and without any window: what each
// entity of the container is drawn as (in drawing units, y upwards), its
// colours before and after the mapping, the view that fits, zooms and pans
// it, and which entities a selection of grid rows picks out. The Win32
// window only paints what the scene lays out for it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "JwwGaibu.h"

namespace drawing {

struct TPoint {
  double x = 0.0, y = 0.0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// The colour numbers and line type of one drawn part of an entity: a
// dimension has two (its line and its text), every other kind one.
struct TPart {
  int col = 0;  // colour number as read (1..9 pen, 10 own RGB, 101..356 SXF)
  int ltp = 0;  // line type number as read; 0 for parts that have none
  int rgb = 0;  // the solid's own colour (0x00BBGGRR) when col is 10
  friend bool operator==(const TPart&, const TPart&) = default;
};

// What a part is drawn as, in drawing units. Curves come already as
// polylines, as fine as the scale asks for.
class TShapeSink {
 public:
  virtual ~TShapeSink() = default;
  virtual void Part(const TPart& part) = 0;  // the parts' shapes follow it
  virtual void Path(std::span<const TPoint> points, bool closed) = 0;
  // The next Path goes on along a polyline whose dash pattern has already
  // run `along` drawing units (per segment the larger of its x and y runs,
  // as the pixel walk counts them); 0 for a path of its own.
  virtual void PathAlong(double along) { (void)along; }
  virtual void Fill(std::span<const TPoint> outline) = 0;
  virtual void Dot(TPoint at) = 0;
  virtual void Cross(TPoint at) = 0;  // a mark: a small cross of fixed size on screen
  // A text: its first character's baseline at `at`, `height` drawing units
  // tall, along angle_degrees counter-clockwise from +x.
  virtual void Text(TPoint at, double height, double angle_degrees, std::u16string_view font,
                    std::u16string_view text) = 0;
};

// Sends the shapes of index entry i. px_per_unit decides how finely curves
// are cut: about one segment per 4 px of arc, 8 to 256 per full turn.
// Blocks are not drawn. Nothing is sent for a record with a coordinate that
// is not finite.
void EmitEntity(const TJGdata& data, int i, double px_per_unit, TShapeSink& sink);
// The same with the caller's list for the curves' points, so that a paint
// makes no allocation per entity (worker threads would queue for the heap).
void EmitEntity(const TJGdata& data, int i, double px_per_unit, TShapeSink& sink, std::vector<TPoint>& scratch);

// An axis-aligned box in drawing units; empty until something is added.
struct TBox {
  double left = 0.0, bottom = 0.0, right = 0.0, top = 0.0;
  bool empty = true;
  void Add(TPoint p);
  void Add(const TBox& b);
  bool Contains(TPoint p) const {
    return !empty && p.x >= left && p.x <= right && p.y >= bottom && p.y <= top;
  }
  friend bool operator==(const TBox&, const TBox&) = default;
};

// The box of what entry i draws; empty for blocks and for entities with a
// coordinate or extent that is not finite (they are not drawn at all).
// Texts count their anchor and an estimate of their run.
TBox EntityBox(const TJGdata& data, int i);

// The points of an elliptic arc: centre, radius, ratio of the second axis
// to the radius, tilt, start and sweep in degrees counter-clockwise.
void ArcPoints(TPoint centre, double radius, double ratio, double tilt_degrees, double start_degrees,
               double sweep_degrees, double px_per_unit, std::vector<TPoint>& out);

// ------------------------------------------------------------- colours

using TRgb = std::uint32_t;  // 0x00BBGGRR

// The colour every entity that is not picked out is drawn in.
constexpr TRgb kDimmedColour = 0x00C8C8C8;  // light grey 200, 200, 200
constexpr TRgb kPaperColour = 0x00FFFFFF;

// The mapping as the value cells stand: what OK would store (0: no change;
// values OK would refuse count as no change too).
struct TMapping {
  std::array<int, 357> cl{};  // 101..356
  std::array<int, 63> tp{};   // 31..62
};

enum class TStage { kBefore, kAfter };  // 変換前, 変換後

// The colour number and line type a part has at a stage.
int ColourAt(int col, TStage stage, const TMapping& mapping);
int LineTypeAt(int ltp, TStage stage, const TMapping& mapping);
// The screen colour of a colour number: pen colours 1..9 and SXF colours
// 101..116 as TJGdata::PenColorRGB (SXF white dark, as the host shows it
// on white paper), 10 the solid's own RGB, anything else black.
TRgb ScreenColour(int col, int rgb);
// A part's screen colour at a stage.
TRgb PartColour(const TPart& part, TStage stage, const TMapping& mapping);

// The dash pattern of a line type number in pixels at 96 dpi (drawn, gap,
// ...; empty: continuous): the SXF line types 31..45 as the grid's samples,
// the normal ones 2..9 and 16..19 the tool's own, everything else
// continuous.
std::span<const int> Dashes(int ltp);

// ------------------------------------------------------------- picking out

// The SXF colours (101..356) or SXF line types (31..62) picked out; the
// other table is empty.
struct TPickSet {
  std::array<bool, 357> colours{};
  std::array<bool, 63> line_types{};
  bool Any() const;
};
// The rows top..bottom of SG1 (colours) or SG2 (line types).
TPickSet PickColourRows(int top, int bottom);
TPickSet PickLineTypeRows(int top, int bottom);
// Whether a part is picked out.
bool Picked(const TPart& part, const TPickSet& picks);

// The parts of entry i (none for blocks and entries not stored).
int EntityParts(const TJGdata& data, int i, std::array<TPart, 2>& parts);

// The hover tip of entry i: its kind, then per part its colour (the SXF
// colour's number and name as the grid's tips give them, or the normal
// colour) and its line type, one line each; empty for none.
std::u16string EntityTip(const TJGdata& data, int i);

}  // namespace drawing
