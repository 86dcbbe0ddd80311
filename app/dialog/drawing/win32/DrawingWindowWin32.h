// The drawing window 「図面 - q274」 on Win32: the selection drawn beside the
// dialog, the current rows' entities picked out, a click that brings up an
// entity's row. Opened by the grids' 図面を表示; closed by Escape, its close
// box, or the dialog's closing.
#pragma once

class TForm1;

namespace drawingwindow {

// Gives the dialog its drawing window (TForm1::OnShowDrawing and
// OnCloseDrawing). Call once the dialog is attached to the Win32 backend.
void Attach(TForm1& form);

}  // namespace drawingwindow
