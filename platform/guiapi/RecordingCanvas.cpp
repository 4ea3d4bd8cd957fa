/*
 * Appends each drawing call to Ops, stamped with the page current at that moment, and answers
 * queries by scanning that list in drawing order. Picture sizes come from the Pictures map, not
 * from files.
 */
#include "platform/guiapi/RecordingCanvas.h"

// The reference holds only until the next op is appended, which may move the elements of Ops.
TCanvasOp& TRecordingCanvas::NewOp(TCanvasOp::TKind AKind) {
  TCanvasOp& op = Ops.emplace_back();
  op.Kind = AKind;
  op.Page = Page;
  return op;
}

void TRecordingCanvas::StartPage() {
  // Counting first puts the opNewPage entry on the page it opens: from the initial 1, the first
  // call records page 2.
  ++Page;
  NewOp(TCanvasOp::opNewPage);
}

void TRecordingCanvas::DrawLine(int x1, int y1, int x2, int y2) {
  TCanvasOp& op = NewOp(TCanvasOp::opLine);
  op.X = x1;
  op.Y = y1;
  op.X2 = x2;
  op.Y2 = y2;
  op.PenWidth = Pen().Width;
}

void TRecordingCanvas::TextOutClipped(const TRect& AClip, int x, int ABottom, const std::string& text) {
  TCanvasOp& op = NewOp(TCanvasOp::opText);
  op.Clip = AClip;
  op.X = x;
  op.Y = ABottom;
  op.Text = text;
  op.Font = Font();
}

bool TRecordingCanvas::PictureSize(const std::string& AFile, TSize& ASize) {
  const auto it = Pictures.find(AFile);
  if (it == Pictures.end()) return false;
  ASize = it->second;
  return true;
}

void TRecordingCanvas::StretchDraw(const TRect& ARect, const std::string& AFile) {
  TCanvasOp& op = NewOp(TCanvasOp::opPicture);
  op.Clip = ARect;
  op.Text = AFile;
}

std::vector<std::string> TRecordingCanvas::Texts(int APage) const {
  std::vector<std::string> texts;
  for (const TCanvasOp& op : Ops)
    if (op.Kind == TCanvasOp::opText && (APage <= 0 || op.Page == APage)) texts.push_back(op.Text);
  return texts;
}

// The pointer goes into Ops, so further drawing may invalidate it.
const TCanvasOp* TRecordingCanvas::FindText(const std::string& AText, int APage) const {
  for (const TCanvasOp& op : Ops)
    if (op.Kind == TCanvasOp::opText && op.Text == AText && (APage <= 0 || op.Page == APage)) return &op;
  return nullptr;
}
