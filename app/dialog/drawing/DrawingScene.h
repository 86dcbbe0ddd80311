// The selection laid out for one view: the entities' boxes, made once when
// the drawing window opens (16 bytes per entity), cut down to the window,
// clipped to it, sent in runs of one colour, width and dash pattern (at
// once, in steps, or on worker threads in bands of rows), and the hit test
// of a click against what is drawn.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DrawingModel.h"
#include "DrawingView.h"

namespace drawing {

struct TScreenPoint {
  int x = 0, y = 0;
  friend bool operator==(const TScreenPoint&, const TScreenPoint&) = default;
};

// A pen: colour, width in pixels and dash pattern in pixels (empty:
// continuous).
struct TStroke {
  TRgb colour = 0;
  int width = 1;
  std::span<const int> dashes;
  int dash_scale = 1;  // each dash times this
  long long dash_start = 0;  // px of the pattern already walked where each polyline starts
};

// What the window paints: runs of polylines and filled outlines (each
// outline or polyline counts[k] points long, one after the other), and
// texts one by one. Every point lies within the window grown by a few
// pixels.
class TCanvas {
 public:
  virtual ~TCanvas() = default;
  virtual void Lines(const TStroke& stroke, std::span<const TScreenPoint> points,
                     std::span<const int> counts) = 0;
  virtual void Fills(TRgb colour, std::span<const TScreenPoint> points, std::span<const int> counts) = 0;
  // A text: its baseline's start, its height in pixels (bounded), its
  // direction counter-clockwise from +x, and at most as many characters as
  // can show in the window, control characters as blanks.
  virtual void Text(TRgb colour, TScreenPoint at, int height, double angle_degrees,
                    std::u16string_view font, std::u16string_view text) = 0;
};

// A text call kept to be made later (texts go over what is drawn after
// them); its font names a stored record's, its text is its own.
struct TDeferredText {
  TRgb colour;
  TScreenPoint at;
  int height;
  double angle;
  std::u16string_view font;
  std::u16string text;
  void SendTo(TCanvas& canvas) const { canvas.Text(colour, at, height, angle, font, text); }
};

// How the entities are drawn.
struct TLook {
  TStage stage = TStage::kBefore;
  bool highlight = true;  // 使用箇所を強調: picks drawn in colour, the rest grey
  TPickSet picks;
  TMapping mapping;
  int line_width = 1;      // px of a line 1 unit wide at the window's dpi
  int dash_scale = 1;      // dashes times this (2 from 144 dpi)
  int mark_size = 3;       // px from a mark's centre to the end of its arms
};

class TScene;
class TRaster;

// One paint made in steps, so that the window can answer its messages
// between them: each step lays out the next entities in the scene's order
// and the last one finishes the paint. The canvas gets exactly what one
// TScene::Paint would give it, whatever the steps' sizes.
//
// The paint goes over the index three times: the parts not picked out in
// the entities' order (noting the entities that have parts picked out),
// the picked-out parts of those on top, then the texts (and the dots of
// texts beyond the budget) over everything.
class TPaintJob {
 public:
  TPaintJob(const TScene& scene, const TView& view, const TLook& look, TCanvas& canvas);
  // Into a raster on `threads` worker threads (1 or less: in steps, as
  // above), each drawing bands of rows with the same pixels as one paint
  // gives them; Step then waits a little for the workers.
  TPaintJob(const TScene& scene, const TView& view, const TLook& look, TRaster& raster, int threads);
  ~TPaintJob();
  TPaintJob(const TPaintJob&) = delete;
  TPaintJob& operator=(const TPaintJob&) = delete;

  // Lays out at most `entities` more index entries (of the three passes);
  // true once the paint is complete (the picked-out parts and the texts
  // given to the canvas). On worker threads: waits at most kBandWait.
  bool Step(std::size_t entities);
  bool Done() const { return done_; }
  // Index entries walked so far over the three passes, of Total().
  std::size_t Walked() const { return next_; }
  std::size_t Total() const;

  // The worker threads a paint into a raster takes: the machine's
  // processors, at most 8.
  static int DefaultThreads();

  // How long a step of a paint on worker threads waits for them.
  static constexpr std::chrono::milliseconds kBandWait{4};

 private:
  class Layout;
  class Bands;
  const TScene& scene_;
  TView view_;
  TLook look_;
  std::unique_ptr<Layout> layout_;
  std::unique_ptr<Bands> bands_;
  std::size_t next_ = 0;
  bool done_ = false;
};

class TScene {
 public:
  explicit TScene(const TJGdata& data);

  const TBox& Bounds() const { return bounds_; }
  // No entity that can be drawn (the window says so).
  bool Empty() const { return drawn_ == 0; }
  int Entities() const { return static_cast<int>(boxes_.size()); }
  // Bytes the scene holds beyond the container.
  std::size_t Bytes() const {
    return boxes_.capacity() * sizeof(Box) + along_.capacity() * sizeof(Along) +
           texts_.capacity() * sizeof(int);
  }

  // Paints every entity that the view shows. The ones picked out come last,
  // on top, one step wider. The same as a TPaintJob run to its end.
  void Paint(const TView& view, const TLook& look, TCanvas& canvas) const;

  // The index entry drawn last within tolerance pixels of the window pixel
  // (sx, sy), or -1 for none.
  int HitTest(const TView& view, const TLook& look, TPoint screen, double tolerance) const;

  // Whether entry i draws a part that look picks out.
  bool EntryPicked(int i, const TPickSet& picks) const;

 private:
  friend class TPaintJob;
  // Whether entry i is drawn and its box reaches seen.
  bool Reaches(std::size_t i, const TBox& seen) const;
  // Whether entry i is smaller than a pixel at px pixels per unit.
  bool SubPixel(std::size_t i, double px) const;
  // What a pass keeps between entries: the first of along_ not before the
  // entries laid out so far (the passes walk the index forwards), and the
  // list for the curves' points.
  struct Walk {
    std::size_t along = 0;
    std::vector<TPoint> points;
  };
  // Lays out entry i for the paint (sink: the job's layout) when its box
  // reaches seen.
  void PaintEntry(std::size_t i, const TBox& seen, double px, TShapeSink& sink, Walk& walk) const;
  // Lays out the k-th of the texts and dimensions for the texts pass, when
  // it reaches seen and is not drawn as a pixel.
  void TextEntry(std::size_t k, const TBox& seen, double px, TShapeSink& sink, Walk& walk) const;
  // A box in floats, rounded outwards; left > right marks an entity that
  // is not drawn.
  struct Box {
    float left = 1.0f, bottom = 0.0f, right = 0.0f, top = 0.0f;
  };
  // Where a segment of a polyline starts along it, for those not first:
  // its dash pattern goes on from there.
  struct Along {
    int entry;
    float along;
  };
  const TJGdata& data_;
  std::vector<Box> boxes_;
  std::vector<Along> along_;
  std::vector<int> texts_;  // the entries that are texts or dimensions, in order
  TBox bounds_;
  int drawn_ = 0;
};

}  // namespace drawing
