// The PNG sink: the paper as a picture, 1-bit (dark on white) or 8-bit indexed with the
// screen's palette (--screen-colours), each screen pixel SCALE x SCALE. A picture that
// would grow taller than --split's rows ends at a line's end, and the paper goes on in
// the next part: NAME, then NAME-2, NAME-3 (before the extension: paper-2.png).
//
// A PNG names its height before its pixels, and the height is known only at the end of
// a part. So the rows are filtered and compressed as they come, into an unnamed
// temporary file, and at the end the header, the palette and that compressed stream go
// out as the PNG. Memory stays the same however long the log.
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "paper/outputfile.h"
#include "paper/paperrow.h"

namespace zorppaper {

// The name of part N (from 1) of a picture named NAME.
std::string partName(const std::string& name, unsigned long part);
// OTHER is the name of a later part (2, 3, ...) of a picture named NAME.
bool isPartName(const std::string& name, const std::string& other);

class RowCompressor;

class PngSink : public Sink {
 public:
  // PAPERWIDTH: the pixels of a row that are paper. ONPART is told each part's name as it
  // is begun, and may refuse it by throwing FileError.
  PngSink(std::string name, const PictureOptions& picture, WORD paperWidth, bool force,
          std::function<void(const std::string&)> onPart);
  ~PngSink() override;
  void begin() override;
  void row(const PaperRow& row) override;
  void end() override;
  // Every part put in place.
  void finish() override;
  // The names of the parts, in order.
  std::vector<std::string> written() const override;
  // After finish(): the later parts of the picture that an earlier, longer run left (the
  // PNGs under the names of the parts that follow this run's last), said in a line for
  // the user; "" when there are none. They are no part of this picture, and are the
  // user's files to remove.
  std::string earlierParts() const;

 private:
  void beginPart();
  void endPart();
  void pack(const BYTE* pixels, BYTE* out) const;

  std::string name_;
  PictureOptions picture_;
  WORD paperWidth_;
  bool force_;
  std::function<void(const std::string&)> onPart_;
  std::vector<std::unique_ptr<OutputFile>> parts_;
  bool inParts_ = false;  // written to files, which may be split
  // Runs, or the fastest level where rows repeat (rowcompress.h), into the spool.
  std::unique_ptr<RowCompressor> compressor_;
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, CloseFile> spool_;  // the part's compressed rows
  unsigned long rowLength_ = 0;  // bytes of a picture row: its filter byte and pixels
  unsigned long height_ = 0;     // of the part being written
  BYTE expand_[256][kMaxScale];  // 1-bit: 8 ink bits, each SCALE times
};

}  // namespace zorppaper
