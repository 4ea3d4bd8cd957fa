#include "platform/guiapi/RecordingCanvas.h"

void TRecordingCanvas::StartPage() {
  ++Page;
  TCanvasOp op;
  op.Kind = TCanvasOp::opNewPage;
  op.Page = Page;
  Ops.push_back(op);
}

void TRecordingCanvas::DrawLine(int x1, int y1, int x2, int y2) {
  TCanvasOp op;
  op.Kind = TCanvasOp::opLine;
  op.Page = Page;
  op.X = x1;
  op.Y = y1;
  op.X2 = x2;
  op.Y2 = y2;
  op.PenWidth = Pen().Width;
  Ops.push_back(op);
}

void TRecordingCanvas::TextOutClipped(const TRect& AClip, int x, int ABottom, const std::string& text) {
  TCanvasOp op;
  op.Kind = TCanvasOp::opText;
  op.Page = Page;
  op.Clip = AClip;
  op.X = x;
  op.Y = ABottom;
  op.Text = text;
  op.Font = Font();
  Ops.push_back(op);
}

bool TRecordingCanvas::PictureSize(const std::string& AFile, TSize& ASize) {
  const auto it = Pictures.find(AFile);
  if (it == Pictures.end()) return false;
  ASize = it->second;
  return true;
}

void TRecordingCanvas::StretchDraw(const TRect& ARect, const std::string& AFile) {
  TCanvasOp op;
  op.Kind = TCanvasOp::opPicture;
  op.Page = Page;
  op.Clip = ARect;
  op.Text = AFile;
  Ops.push_back(op);
}

std::vector<std::string> TRecordingCanvas::Texts(int APage) const {
  std::vector<std::string> texts;
  for (const TCanvasOp& op : Ops)
    if (op.Kind == TCanvasOp::opText && (APage <= 0 || op.Page == APage)) texts.push_back(op.Text);
  return texts;
}

const TCanvasOp* TRecordingCanvas::FindText(const std::string& AText, int APage) const {
  for (const TCanvasOp& op : Ops)
    if (op.Kind == TCanvasOp::opText && op.Text == AText && (APage <= 0 || op.Page == APage)) return &op;
  return nullptr;
}
