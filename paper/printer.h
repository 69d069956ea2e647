// The printer sink: ESC/P printer bytes, as zorplog prints the log. It takes no rows: the
// screen's replay drives common's printer encoder character by character, which writes
// the output's descriptor through the machine's file table while the sink is begun.
#pragma once
#include "paper/outputfile.h"
#include "paper/paperrow.h"

namespace zorppaper {

class PrinterSink : public Sink {
 public:
  PrinterSink(const std::string& name, bool force, const PrinterOptions& form);
  ~PrinterSink() override;
  void begin() override;
  void row(const PaperRow&) override {}
  void end() override;
  void finish() override { file_.finish(); }
  std::vector<std::string> written() const override { return {file_.shown()}; }

 private:
  OutputFile file_;
  PrinterOptions form_;
  bool begun_ = false;
};

}  // namespace zorppaper
