// The undo and redo lists of the value cells.
#include "UndoHistory.h"

#include <utility>

void TUndoHistory::Record(TUndoStep step) {
  undone_.clear();
  // With limit_ 2 and steps A and B held, recording C drops A; with limit_ 0, C itself goes.
  done_.push_back(std::move(step));
  while (done_.size() > limit_) done_.pop_front();
}

const TUndoStep* TUndoHistory::Undo() {
  if (done_.empty()) return nullptr;
  undone_.push_back(std::move(done_.back()));
  done_.pop_back();
  // Points into undone_, so the next Record, Undo or Redo can invalidate it.
  return &undone_.back();
}

const TUndoStep* TUndoHistory::Redo() {
  if (undone_.empty()) return nullptr;
  done_.push_back(std::move(undone_.back()));
  undone_.pop_back();
  return &done_.back();
}
