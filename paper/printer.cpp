#include "paper/printer.h"

#include "common/printer.h"
#include "platform/machine.h"

namespace zorppaper {

PrinterSink::PrinterSink(const std::string& name, bool force, const PrinterOptions& form)
    : file_(name, OutputKind::Printer, force), form_(form) {}

void PrinterSink::begin() {
  // The encoder writes common's PRINTFILE: the output's descriptor, lent to the machine's
  // file table under the output's name, so that a failed write names it.
  BYTE slot = 0;
  if (WORD error = platform::files().adopt(file_.descriptor(), file_.shown(), slot))
    throw FileError(file_.shown(), "cannot write: " + std::string(ERRORREASON(error)));
  common::PRINTFILE.HANDLE = slot;
  common::MODE24[common::MODE24TEXT] = form_.text24;
  common::MODE24[common::MODE24GRAPHICS] = form_.graphics24;
  common::PRINTRESET();
  common::PRINTING = true;
  begun_ = true;
  // What the encoder holds goes out however the program stops.
  SETEXITPROC(common::PRINTFLUSH);
}

void PrinterSink::end() {
  SETEXITPROC(nullptr);
  common::PRINTFLUSH();
  common::PRINTING = false;
  begun_ = false;
  CLOSEFILE(common::PRINTFILE);  // the descriptor stays the output's
}

PrinterSink::~PrinterSink() {
  if (!begun_) return;
  SETEXITPROC(nullptr);
  common::PRINTING = false;
  common::PRINTRESET();
  platform::files().close(common::PRINTFILE.HANDLE);
  common::PRINTFILE.HANDLE = 0;
}

}  // namespace zorppaper
