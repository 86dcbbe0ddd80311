// The undo and redo steps of the dialog's value cells. A step is what one
// change did to the cells, with the current cell and selection of each grid
// before and after it, so that undo and redo put those back too.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

// Where a grid's current cell and selection are.
struct TGridPlace {
  int row = 0, anchor = 0, col = 0;
  bool operator==(const TGridPlace&) const = default;
};

// One cell that a step changed, by its index among the recorded cells.
struct TCellChange {
  int cell = 0;
  std::u16string before, after;
};

struct TUndoStep {
  std::vector<TCellChange> cells;
  std::vector<TGridPlace> before, after;  // one per grid
};

// Keeps the last `limit` steps; a new step drops the steps that were undone.
class TUndoHistory {
 public:
  explicit TUndoHistory(std::size_t limit) : limit_(limit) {}

  void Record(TUndoStep step);
  bool CanUndo() const { return !done_.empty(); }
  bool CanRedo() const { return !undone_.empty(); }
  // The step to take back, now the first to redo; nullptr when none.
  const TUndoStep* Undo();
  // The step to do again, now the last to undo; nullptr when none.
  const TUndoStep* Redo();

 private:
  std::size_t limit_;
  std::deque<TUndoStep> done_;     // oldest first
  std::vector<TUndoStep> undone_;  // the next to redo last
};
