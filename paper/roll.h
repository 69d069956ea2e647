// The printer's own paper (--roll): the bytes the printer received, rebuilt from the log,
// printed the way the printer itself prints them. A line is 168 dots wide and 8 high:
// characters of 7 dots (14 in expanded print), graphics columns, and the print modes the
// escape codes 248 to 255 set.
#pragma once
#include <functional>

#include "paper/paperrow.h"
#include "platform/types.h"

namespace zorppaper {

// The printer, fed one received byte at a time; each finished line to the sink.
class RollPrinter {
 public:
  // A printed line: its dots in screen colour values (the text colour for a character's
  // dots and its underline, the graphics colour for graphics columns, the background
  // elsewhere), the characters on it and whether graphics columns are.
  struct Line {
    BYTE pixels[8][kRollDots];
    BYTE codes[kRollMaxChars];
    BYTE chars;
    bool graphics;
  };
  explicit RollPrinter(std::function<void(const Line&)> lineDone);
  void byte(BYTE b);
  // What is left of the last line, and a blank line when nothing was printed at all.
  void finish();

 private:
  enum class State { Text, AfterEscape, Graphics };
  void clearLine();
  void endLine();
  void putColumn(BYTE dots, BYTE colour);
  void putCharacter(BYTE code);
  void putGraphics(BYTE dots);
  void selfTest();
  void escapeCode(BYTE code);

  std::function<void(const Line&)> lineDone_;
  Line line_{};
  WORD x_ = 0;  // the next dot column
  bool expanded_ = false;
  bool underline_ = false;
  State state_ = State::Text;
  WORD graphicsLeft_ = 0;
  bool afterCr_ = false;  // a line feed straight after a carriage return ends no second line
  bool printed_ = false;  // a line has gone to the sink
};

// The whole log (opened as common's LOGFILE and reset, closed here) through a printer:
// the received bytes rebuilt from it (each text code its byte, a graphics block ESC, its count and
// its data bytes, as many as the log holds); PROGRESS now and then with the log bytes read.
void printLog(RollPrinter& printer, const std::function<void(unsigned long long)>& progress);

// The source of the rows for --roll, in place of the screen's replay: each printed line
// as a row of the paper, its 168 dots at the left.
void rollRows(const std::function<void(const PaperRow&)>& row,
              const std::function<void(unsigned long long)>& progress);

}  // namespace zorppaper
