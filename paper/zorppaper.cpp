#include "paper/zorppaper.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "common/cellscreen.h"
#include "common/logdecoder.h"
#include "paper/filekinds.h"
#include "paper/outputfile.h"
#include "paper/pdf.h"
#include "paper/png.h"
#include "paper/printer.h"
#include "paper/replay.h"
#include "paper/roll.h"
#include "paper/text.h"
#include "paper/transcript.h"
#include "platform/dos.h"

namespace zorppaper {

void say(std::string_view line) {
  platform::machine().consoleLine("zorppaper: " + std::string(line));
}

namespace {

// FONT.DAT here, else where the programs are installed (the machine's data directories):
// its name as found.
std::string loadFont() {
  std::string name(FINDDATAFILE("FONT.DAT"));
  if (!common::LOADFONT())
    throw FileError("FONT.DAT", "not found; looked in " + std::string(DATAPLACES()));
  return name;
}

// Writing an output empties it: it must be neither the log about to be read nor the font.
void refuseOverInputs(const std::string& name, const Options& o, const std::string& font) {
  std::string_view file = name == "-" ? std::string_view() : std::string_view(name);
  if (SAMEFILE(file, o.log)) throw FileError(shownName(name), "is the log");
  if (SAMEFILE(file, font)) throw FileError(shownName(name), "is the font");
}

void refuseOutputsOverInputs(const Options& o, const std::string& font) {
  for (OutputKind kind : kEveryOutput) {
    if (o.wants(kind)) refuseOverInputs(*o.output(kind), o, font);
  }
}

// A later part of the picture, named after the first, is no more the log or the font than
// it, nor another output's file (however that is named: the command line could tell only
// the part's own name).
void refuseLaterPart(const std::string& part, const Options& o, const std::string& font) {
  refuseOverInputs(part, o, font);
  for (OutputKind kind : {OutputKind::Pdf, OutputKind::Text, OutputKind::Printer}) {
    if (o.wants(kind) && onePlace(part, *o.output(kind)))
      throw FileError(part, "two outputs into one file: a part of the picture and " +
                                shownName(*o.output(kind)));
  }
}

// The log opened as common's LOGFILE, ready to be read from its start; a picture, a
// document or a compressed stream is no log. What it begins with is looked at as the
// replay reads it, so that a log read from a pipe is checked too, and nothing is lost.
void openLog(const std::string& log) {
  if (WORD code = RESETFILE(common::LOGFILE, log, READACCESS))
    throw FileError(log, ERRORREASON(code));
  common::RESETLOG();
  const CHAR* start = nullptr;
  const WORD n = common::LOGSTART(start, 8);
  FileKind kind = kindOfLogStart(reinterpret_cast<const unsigned char*>(start), n);
  if (kind != FileKind::Other) {
    CLOSEFILE(common::LOGFILE);
    throw FileError(log, "not a log: it is " + std::string(describe(kind)));
  }
}

bool regularFile(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The log's size in bytes, for the progress bar (0 when unknown).
unsigned long long fileSize(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<unsigned long long>(st.st_size);
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// The outputs' sinks, in the order they are begun (the printer first); each opens its
// file as it is made.
struct Sinks {
  std::vector<std::unique_ptr<Sink>> all;
  std::vector<Sink*> rows;  // those fed the rows
  PrinterSink* printer = nullptr;
  PngSink* png = nullptr;
  std::array<Sink*, kOutputKinds> byKind{};
};

Sinks makeSinks(const Options& o, const std::string& font, const GlyphText& glyphs,
                Progress& progress) {
  Sinks sinks;
  const WORD width = o.roll ? kRollDots : kScreenPaperWidth;
  for (OutputKind kind : kEveryOutput) {
    if (!o.wants(kind)) continue;
    const std::string& name = *o.output(kind);
    std::unique_ptr<Sink> sink;
    switch (kind) {
      case OutputKind::Printer: {
        auto printer = std::make_unique<PrinterSink>(name, o.force, o.printer);
        sinks.printer = printer.get();
        sink = std::move(printer);
        break;
      }
      case OutputKind::Png: {
        auto png = std::make_unique<PngSink>(
            name, o.picture, width, o.force,
            [&progress, &o, &font, first = shownName(name)](const std::string& part) {
              if (part != first) refuseLaterPart(part, o, font);
              progress.note(part);
            });
        sinks.png = png.get();
        sink = std::move(png);
        break;
      }
      case OutputKind::Pdf: {
        PdfLook look{o.page, o.page.title, o.picture.screenColours, o.noGraphics, width};
        if (look.title.empty()) look.title = o.log.substr(o.log.rfind('/') + 1);
        sink = std::make_unique<PdfSink>(name, o.force, glyphs, std::move(look));
        break;
      }
      case OutputKind::Text:
        sink = std::make_unique<TextSink>(name, o.force, glyphs, o.noGraphics);
        break;
    }
    if (kind != OutputKind::Printer) sinks.rows.push_back(sink.get());
    sinks.byKind[static_cast<std::size_t>(kind)] = sink.get();
    sinks.all.push_back(std::move(sink));
  }
  return sinks;
}

// The log through the source of the rows into the row sinks, and through the screen's
// replay for the printer.
void feed(const Options& o, Sinks& sinks, Progress& progress) {
  const std::function<void(const PaperRow&)> rows = [&sinks](const PaperRow& row) {
    for (Sink* sink : sinks.rows) sink->row(row);
  };
  const std::function<void(unsigned long long)> read = [&progress](unsigned long long bytes) {
    progress.update(bytes);
  };
  if (!o.roll) {
    replayScreen(&rows, o.wants(OutputKind::Pdf) || o.wants(OutputKind::Text), read);
    return;
  }
  rollRows(rows, read);
  if (!sinks.printer) return;
  // The printer keeps the screen's form: the log is replayed once more for it.
  openLog(o.log);
  progress.pass(1);
  replayScreen(nullptr, false, read);
}

}  // namespace

void run(const Options& o, Progress::Draw draw) {
  try {
    const std::string font = loadFont();
    refuseOutputsOverInputs(o, font);
    const bool twice = o.roll && o.wants(OutputKind::Printer);
    // The printer's pass reads the log again: a pipe would give it nothing the second time.
    if (twice && !regularFile(o.log))
      throw FileError(o.log, "not a regular file, and --print with --roll reads the log twice");
    openLog(o.log);
    GlyphText glyphs;
    if (!draw && o.progress) draw = Progress::terminalBar();
    Progress progress(draw, fileSize(o.log), twice ? 2 : 1);
    Sinks sinks = makeSinks(o, font, glyphs, progress);
    for (auto& sink : sinks.all) sink->begin();
    feed(o, sinks, progress);
    progress.done();
    for (auto& sink : sinks.all) sink->end();
    for (auto& sink : sinks.all) sink->finish();
    if (o.progress) {
      platform::machine().showStatus({});
      for (OutputKind kind :
           {OutputKind::Png, OutputKind::Pdf, OutputKind::Text, OutputKind::Printer}) {
        if (Sink* sink = sinks.byKind[static_cast<std::size_t>(kind)])
          say("wrote " + listed(sink->written()));
      }
    }
    if (sinks.png) {
      if (std::string earlier = sinks.png->earlierParts(); !earlier.empty()) say(earlier);
    }
  } catch (const FileError& error) {
    // The sinks are gone, and with them every output they had begun.
    say(error.what());
    HALT(kErrorExit);
  }
}

namespace {

// A failed read or write: what failed, and the reason from the programs' one table.
std::string failureText(int code) {
  const WORD c = static_cast<WORD>(code);
  const char* verb = c == DOSWRITEERROR || c == DOSACCESSDENIED || c == DOSDEVICEWRITEFAULT
                         ? "cannot write: "
                     : c == DOSDEVICEREADFAULT ? "cannot read: "
                                               : "";
  return verb + std::string(ERRORREASON(c));
}

}  // namespace

int stopped(int code, platform::StopKind kind) {
  OutputFile::discardAll();
  if (kind != platform::StopKind::Error) return code;
  say(platform::machine().failedFile + ": " + failureText(code));
  return kErrorExit;
}

}  // namespace zorppaper
