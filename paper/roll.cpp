// The printer's own paper: the received bytes rebuilt from the log and printed by the
// printer's rules, one line of 168 x 8 dots at a time.
#include "paper/roll.h"

#include <cstring>

#include "common/cellscreen.h"
#include "common/chars.h"
#include "common/logdecoder.h"

namespace zorppaper {

namespace {

// The escape codes the printer takes after ESC; 1 to 166 are graphics counts.
constexpr BYTE kMostGraphics = 166;
constexpr BYTE kCharsetA = 248;
constexpr BYTE kCharsetB = 249;
constexpr BYTE kUnderlineOff = 250;
constexpr BYTE kUnderlineOn = 251;
constexpr BYTE kExpandedOff = 252;
constexpr BYTE kExpandedOn = 253;
constexpr BYTE kSelfTest = 254;
constexpr BYTE kReset = 255;
constexpr BYTE kSelfTestPerLine = 24;

}  // namespace

RollPrinter::RollPrinter(std::function<void(const Line&)> lineDone)
    : lineDone_(std::move(lineDone)) {
  clearLine();
}

void RollPrinter::clearLine() {
  std::memset(line_.pixels, common::BACKCOLOUR, sizeof line_.pixels);
  line_.chars = 0;
  line_.graphics = false;
  x_ = 0;
}

void RollPrinter::endLine() {
  lineDone_(line_);
  printed_ = true;
  clearLine();
}

void RollPrinter::putColumn(BYTE dots, BYTE colour) {
  for (WORD y = 0; y < 8; ++y) {
    if ((dots >> y) & 1) line_.pixels[y][x_] = colour;
  }
  ++x_;
}

// A character: its glyph's 6 columns and a blank one, each twice in expanded print,
// the bottom dot of each inked while underline is on; on the next line when it does
// not fit whole on this one.
void RollPrinter::putCharacter(BYTE code) {
  const WORD width = expanded_ ? 14 : 7;
  if (x_ + width > kRollDots) endLine();
  for (BYTE k = 0; k < 7; ++k) {
    BYTE dots = k < 6 ? common::FONTDATA[code][k] : 0;
    if (underline_) dots = static_cast<BYTE>(dots | 0x80);
    putColumn(dots, common::TEXTCOLOUR);
    if (expanded_) putColumn(dots, common::TEXTCOLOUR);
  }
  if (line_.chars < kRollMaxChars) line_.codes[line_.chars++] = code;
}

// A graphics column; past the line's last dot it is dropped.
void RollPrinter::putGraphics(BYTE dots) {
  if (x_ >= kRollDots) return;
  putColumn(dots, common::GRAPHICSCOLOUR);
  line_.graphics = true;
}

void RollPrinter::selfTest() {
  for (WORD code = 32; code <= 255; ++code) {
    putCharacter(static_cast<BYTE>(code));
    if ((code - 32 + 1) % kSelfTestPerLine == 0) endLine();
  }
  if (x_ > 0) endLine();
}

void RollPrinter::escapeCode(BYTE code) {
  state_ = State::Text;
  if (code >= 1 && code <= kMostGraphics) {
    state_ = State::Graphics;
    graphicsLeft_ = code;
    return;
  }
  switch (code) {
    case kUnderlineOff:
      underline_ = false;
      break;
    case kUnderlineOn:
      underline_ = true;
      break;
    case kExpandedOff:
      expanded_ = false;
      break;
    case kExpandedOn:
      expanded_ = true;
      break;
    case kSelfTest:
      selfTest();
      break;
    case kReset:
      expanded_ = false;
      underline_ = false;
      clearLine();
      break;
    case kCharsetA:  // one character set only: taken, nothing changes
    case kCharsetB:
    default:  // 0 and 167 to 247 print nothing
      break;
  }
}

void RollPrinter::byte(BYTE b) {
  switch (state_) {
    case State::Graphics:
      putGraphics(b);
      if (--graphicsLeft_ == 0) state_ = State::Text;
      return;
    case State::AfterEscape:
      escapeCode(b);
      return;
    case State::Text:
      break;
  }
  bool cr = false;
  if (b == common::ESCAPE) {
    state_ = State::AfterEscape;
  } else if (b == 13) {
    endLine();
    cr = true;
  } else if (b == 10) {
    if (!afterCr_) endLine();
  } else {
    putCharacter(b);
  }
  afterCr_ = cr;
}

void RollPrinter::finish() {
  if (x_ > 0 || !printed_) endLine();
}

namespace {

// The received bytes rebuilt from the log, one at a time.
class Received {
 public:
  // The next byte; false at the log's end.
  bool next(BYTE& b) {
    if (ended_) return false;
    if (endsAfter_) {
      ended_ = true;
      return false;
    }
    if (countWaiting_) {
      countWaiting_ = false;
      b = count_;
      return true;
    }
    if (blockLeft_ > 0) {
      --blockLeft_;
      if (hexPair(b)) return true;
      ended_ = true;
      return false;
    }
    CHAR c = common::READCHAR();
    if (c == common::CTRLZ) {
      ended_ = true;
      return false;
    }
    if (c == common::BACKSLASH) {
      common::CHCOM = c;
      common::DECODESEQUENCE();
      c = common::CHCOM;
    } else if (c == common::ESCAPE) {
      // The header "(Gfx)" is skipped unread; then the count, then its data bytes.
      bool cut = false;
      for (int skip = 0; skip < 5; ++skip) cut = common::READCHAR() == common::CTRLZ || cut;
      if (cut || !hexPair(count_)) {
        endsAfter_ = true;
      } else {
        countWaiting_ = true;
        blockLeft_ = count_ == 0 ? 256 : count_;
      }
    }
    b = c;
    return true;
  }

 private:
  // Two hexadecimal digits, high first, as the decoder reads them; false when the log
  // ends before both are there.
  static bool hexPair(BYTE& value) {
    CHAR high = common::READCHAR();
    CHAR low = common::READCHAR();
    if (high == common::CTRLZ || low == common::CTRLZ) return false;
    value = static_cast<BYTE>(16 * common::HEXVALUE(high) + common::HEXVALUE(low));
    return true;
  }

  bool ended_ = false;         // no more bytes
  bool endsAfter_ = false;     // the log was cut after the byte handed out last
  bool countWaiting_ = false;  // a block's count byte comes next
  BYTE count_ = 0;
  WORD blockLeft_ = 0;  // data bytes of the block still to come
};

}  // namespace

void printLog(RollPrinter& printer, const std::function<void(unsigned long long)>& progress) {
  Received received;
  WORD items = 0;
  BYTE b;
  while (received.next(b)) {
    printer.byte(b);
    if (++items == 4096) {
      items = 0;
      progress(common::LOGTAKEN());
    }
  }
  progress(common::LOGTAKEN());
  CLOSEFILE(common::LOGFILE);
  printer.finish();
}

void rollRows(const std::function<void(const PaperRow&)>& row,
              const std::function<void(unsigned long long)>& progress) {
  BYTE pixels[kRowBytes];  // 8 pixel rows of SCREENWIDTH, the line at the left
  std::memset(pixels, common::BACKCOLOUR, sizeof pixels);
  PaperRow record;
  record.pixels = pixels;
  record.width = kRollDots;
  RollPrinter printer([&](const RollPrinter::Line& line) {
    for (WORD y = 0; y < 8; ++y) std::memcpy(pixels + y * SCREENWIDTH, line.pixels[y], kRollDots);
    std::memcpy(record.glyphs.data(), line.codes, line.chars);
    record.glyphCount = line.chars;
    record.graphics = line.graphics;
    row(record);
  });
  printLog(printer, progress);
}

}  // namespace zorppaper
