// The progress of a run: the log's bytes read against its size, over one pass of the log
// or two (--roll with --print reads it twice: each pass is its share of the bar).
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace zorppaper {

class Progress {
 public:
  // DRAW is handed the bytes done against the total (0: unknown), and the note (the
  // part being written); null draws nothing.
  using Draw = std::function<void(unsigned long long done, unsigned long long total,
                                  const std::string& note)>;
  Progress(Draw draw, unsigned long long logSize, unsigned passes);

  // The bar on a terminal's standard error (the machine's status line), drawn at most ten
  // times a second.
  static Draw terminalBar();

  // Pass PASS (from 0) of the log begins.
  void pass(unsigned pass);
  // BYTES of the log read in this pass.
  void update(unsigned long long bytes);
  void note(const std::string& note);
  // The whole log read.
  void done();

 private:
  void draw(unsigned long long done);

  Draw draw_;
  unsigned long long logSize_;
  unsigned passes_;
  unsigned pass_ = 0;
  unsigned long long last_ = 0;
  std::string note_;
};

}  // namespace zorppaper
