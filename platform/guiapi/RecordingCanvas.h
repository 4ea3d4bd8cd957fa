// A canvas for tests of paged output: it measures like TFixedCanvas and
// keeps every drawing call, with the font in effect, so a test can ask what
// went onto which page and where without rendering anything.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/guiapi/Canvas.h"

struct TCanvasOp {
  enum TKind { opText, opLine, opPicture, opNewPage };
  TKind Kind = opText;
  int Page = 0;  // counted from 1
  TRect Clip;    // text: the clip rectangle; picture: the target
  int X = 0, Y = 0, X2 = 0, Y2 = 0;  // text: X and the bottom in Y; line: both ends
  std::string Text;                  // text; picture: the file
  TFont Font;
  int PenWidth = 0;
};

class TRecordingCanvas : public TFixedCanvas {
public:
  std::vector<TCanvasOp> Ops;
  // Picture files the canvas can read, with their size in pixels.
  std::map<std::string, TSize> Pictures;
  int Page = 1;

  void StartPage();
  void DrawLine(int x1, int y1, int x2, int y2) override;
  void TextOutClipped(const TRect& AClip, int x, int ABottom, const std::string& text) override;
  bool PictureSize(const std::string& AFile, TSize& ASize) override;
  void StretchDraw(const TRect& ARect, const std::string& AFile) override;

  // The texts drawn, in order; on one page when APage > 0.
  std::vector<std::string> Texts(int APage = 0) const;
  // The first text op with exactly this text; nullptr when none.
  const TCanvasOp* FindText(const std::string& AText, int APage = 0) const;

private:
  TCanvasOp& NewOp(TCanvasOp::TKind AKind);
};
