// zorppaper's PDF as a reader sees it, through poppler's tools: each page rendered at a
// whole number of pixels a dot against the PNG of the same log, the images each page
// holds, the text a reader extracts against the transcript, and the document's title.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "harness.h"
#include "paperfixture.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using testsupport::readFile;
using testsupport::readText;
using testsupport::writeFile;
using namespace std::chrono_literals;

// A picture as grey levels, one byte a pixel.
struct Grey {
  int width = 0;
  int height = 0;
  std::vector<BYTE> pixels;
  BYTE at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A PNG of zorppaper's as the grey levels of its palette's colours.
Grey readPng(const std::string& path) {
  e2e::Picture p = paperfixture::readPng(path);
  Grey g{p.width, p.height, std::move(p.pixels)};
  for (BYTE& v : g.pixels) {
    // Only greys are used: black, the screen's grey, white.
    std::uint32_t c = p.palette[v];
    EXPECT_TRUE((c >> 16) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF));
    v = static_cast<BYTE>(c & 0xFF);
  }
  return g;
}

Grey readPgm(const std::string& path) {
  std::vector<BYTE> bytes = readFile(path);
  std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
  std::istringstream in(head);
  std::string magic;
  int maxValue = 0;
  Grey g;
  in >> magic >> g.width >> g.height >> maxValue;
  EXPECT_EQ(magic, "P5");
  std::size_t start = static_cast<std::size_t>(in.tellg()) + 1;
  g.pixels.assign(bytes.begin() + static_cast<long>(start), bytes.end());
  EXPECT_EQ(g.pixels.size(), static_cast<std::size_t>(g.width) * g.height);
  return g;
}

// Non-empty lines, each with its runs of blanks as one blank: how text extraction reads
// a line (it takes the blanks between words as one).
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string joined;
    for (std::string word; w >> word;) joined += (joined.empty() ? "" : " ") + word;
    if (!joined.empty()) out.push_back(joined);
  }
  return out;
}

constexpr double A4WIDTH = 595.275591;  // points: 210 mm
constexpr int MARGIN = 22;              // dots
constexpr int PAGEDOTS = 318 + 2 * MARGIN;

class ZorppaperPdf : public paperfixture::PaperTest {
 protected:
  void SetUp() override {
    PaperTest::SetUp();
    for (const char* tool : {PDFTOPPM_PATH, PDFIMAGES_PATH, PDFTOTEXT_PATH, PDFINFO_PATH}) {
      if (std::string(tool).empty()) GTEST_SKIP() << "poppler-utils is missing";
    }
  }

  int run(const std::vector<std::string>& args) {
    Run r = PaperTest::run(args);
    EXPECT_EQ(r.error, "");
    return r.code;
  }
  std::string tool(const char* path, const std::vector<std::string>& args) {
    Process p(path, args, dir.path().string(), {});
    EXPECT_EQ(p.wait(30s), 0) << path;
    return p.output();
  }

  // Page PAGE of the A4 PDF rendered at N pixels a dot.
  Grey render(const std::string& pdf, int page, int n) {
    // A hair above the exact resolution, so that each dot's edges round the same way.
    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "%.9f", 72.0 * n * PAGEDOTS / A4WIDTH * 1.000001);
    std::string p = std::to_string(page);
    tool(PDFTOPPM_PATH, {"-gray", "-aa", "no", "-aaVector", "no", "-r", resolution, "-f", p, "-l",
                         p, "-singlefile", pdf, "page"});
    return readPgm((dir.path() / "page.pgm").string());
  }

  // The rendered page is the paper's rows FIRST to FIRST + ROWS, N pixels a dot, 22 dots
  // from its top left corner, on white. The renderer may carry the printout's last pixel
  // column and row one pixel further: that line may be either.
  void expectPageIsPaper(const Grey& page, const Grey& paper, int first, int rows, int n) {
    ASSERT_GE(page.width, PAGEDOTS * n);
    int left = MARGIN * n;
    int right = left + 318 * n;
    int bottom = left + 8 * rows * n;
    int wrong = 0;
    for (int y = 0; y < page.height && wrong < 5; ++y) {
      for (int x = 0; x < page.width && wrong < 5; ++x) {
        int want = 255;
        bool inside = x >= left && x < right && y >= left && y < bottom;
        if (inside) want = paper.at((x - left) / n, 8 * first + (y - left) / n);
        int got = page.at(x, y);
        if (!inside && (x == right || y == bottom) && x <= right && y <= bottom && x >= left &&
            y >= left) {
          int edge = paper.at(std::min(x - left, 318 * n - 1) / n,
                              8 * first + std::min(y - left, 8 * rows * n - 1) / n);
          if (got == edge) continue;
        }
        if (got != want) {
          ++wrong;
          ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got << ", not " << want;
        }
      }
    }
  }

  // pdfimages -list: each image's page, type, width and height.
  std::vector<std::string> images(const std::string& pdf) {
    std::vector<std::string> out;
    std::istringstream in(tool(PDFIMAGES_PATH, {"-list", pdf}));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string page, num, type, width, height;
      f >> page >> num >> type >> width >> height;
      out.push_back(page + " " + type + " " + width + "x" + height);
    }
    return out;
  }
};

TEST_F(ZorppaperPdf, AOnePageDemoIsThePngDotForDotWithItsTextAndNothingElse) {
  // The demo, the character set and every control code's picture, with the characters
  // a PDF string must escape: 57 rows, one A4 page.
  std::string log = readText(std::string(SAMPLES_DIR) + "/demo.log") +
                    readText(std::string(SAMPLES_DIR) + "/charset.log") + "()\\\\";
  for (int code = 0; code < 32; ++code) {
    char octal[6];
    std::snprintf(octal, sizeof octal, "\\%03o", code);
    log += octal;
  }
  writeFile("demo.log", log + "\r\n");
  ASSERT_EQ(run({"--pdf", "demo.pdf", "--png", "demo.png", "--scale", "1", "--text", "demo.txt",
                 "--paper", "a4", "demo.log"}),
            0);
  Grey paper = readPng((dir.path() / "demo.png").string());
  ASSERT_EQ(paper.height, 57 * 8);
  for (int n : {1, 3}) expectPageIsPaper(render("demo.pdf", 1, n), paper, 0, 57, n);
  EXPECT_EQ(images("demo.pdf"), std::vector<std::string>{"1 stencil 318x456"});
  // The text layer in the order of the rows: the transcript, Braille of the plot too.
  EXPECT_EQ(words(tool(PDFTOTEXT_PATH, {"-raw", "demo.pdf", "-"})), words(readText("demo.txt")));
}

TEST_F(ZorppaperPdf, ALastPageOfOneRowKeepsIt) {
  // A4 holds 58 rows a page: the 59th line is the second page's only row.
  std::string log;
  for (int i = 1; i <= 59; ++i) log += "line " + std::to_string(i) + "\r\n";
  writeFile("l.log", log);
  ASSERT_EQ(run({"--pdf", "l.pdf", "--png", "l.png", "--scale", "1", "--text", "l.txt", "--paper",
                 "a4", "l.log"}),
            0);
  Grey paper = readPng((dir.path() / "l.png").string());
  ASSERT_EQ(paper.height, 59 * 8);
  EXPECT_EQ(images("l.pdf"), (std::vector<std::string>{"1 stencil 318x464", "2 stencil 318x8"}));
  expectPageIsPaper(render("l.pdf", 1, 2), paper, 0, 58, 2);
  expectPageIsPaper(render("l.pdf", 2, 2), paper, 58, 1, 2);
  auto text = words(tool(PDFTOTEXT_PATH, {"-raw", "l.pdf", "-"}));
  EXPECT_EQ(text, words(readText("l.txt")));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), "line 59");
}

TEST_F(ZorppaperPdf, ScreenColoursAreThePngsGreyTextAndWhiteGraphicsOnBlack) {
  // Text and a plot over two A4 pages, each page's rows on black.
  std::string log = readText(std::string(SAMPLES_DIR) + "/demo.log");
  writeFile("two.log", log + log);
  ASSERT_EQ(run({"--pdf", "two.pdf", "--png", "two.png", "--scale", "1", "--screen-colours",
                 "--paper", "a4", "two.log"}),
            0);
  Grey paper = readPng((dir.path() / "two.png").string());
  int rows = paper.height / 8;
  ASSERT_GT(rows, 58);
  // Grey text, white graphics, black ground: the paper holds all three.
  for (BYTE level : {0, 170, 255})
    EXPECT_NE(std::find(paper.pixels.begin(), paper.pixels.end(), level), paper.pixels.end());
  expectPageIsPaper(render("two.pdf", 1, 2), paper, 0, 58, 2);
  expectPageIsPaper(render("two.pdf", 2, 2), paper, 58, rows - 58, 2);
  std::string last = "2 stencil 318x" + std::to_string(8 * (rows - 58));
  EXPECT_EQ(images("two.pdf"),
            (std::vector<std::string>{"1 stencil 318x464", "1 stencil 318x464", last, last}));
}

TEST_F(ZorppaperPdf, TheTitleIsTheLogsNameOrTheOneGivenWithTheCreatorsVersion) {
  fs::create_directory(dir.path() / "logs");
  writeFile("logs/ZORP.LOG", "HELLO\r\n");
  Process version(ZORPPAPER_PATH, {"--version"}, dir.path().string(), {});
  ASSERT_EQ(version.wait(), 0);
  std::string creator = version.output();  // "zorppaper VERSION\n"
  struct Case {
    std::vector<std::string> title;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{{{}, "ZORP.LOG"},
                                         {{"--title", "Ωmega (1)"}, "Ωmega (1)"},
                                         // Beyond the Basic Multilingual Plane (a surrogate pair),
                                         // and bytes that are no UTF-8 (each U+FFFD).
                                         {{"--title", "a\U0001F600b"}, "a\U0001F600b"},
                                         {{"--title", "x\xFF\xC3y"}, "x\uFFFD\uFFFDy"}}) {
    std::vector<std::string> args = c.title;
    for (const char* a : {"--pdf", "t.pdf", "logs/ZORP.LOG"}) args.push_back(a);
    ASSERT_EQ(run(args), 0);
    std::string info = tool(PDFINFO_PATH, {"t.pdf"});
    EXPECT_NE(info.find("Title:           " + c.shown + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         " + creator), std::string::npos) << info;
    EXPECT_NE(info.find("CreationDate:    "), std::string::npos) << info;
  }
}

// The cross-reference table read as written, with no repair (a reader such as poppler
// mends a broken table without a word): startxref leads to "xref", and each entry N to
// "N 0 obj".
TEST_F(ZorppaperPdf, TheCrossReferenceTableLeadsToEveryObject) {
  std::string log = readText(std::string(SAMPLES_DIR) + "/demo.log");
  for (int i = 0; i < 8; ++i) log += log;  // many pages
  writeFile("x.log", log);
  for (const char* colours : {"", "--screen-colours"}) {
    std::vector<std::string> args = {"--pdf", "x.pdf", "x.log"};
    if (*colours) args.insert(args.begin(), colours);
    ASSERT_EQ(run(args), 0);
    std::string pdf = readText("x.pdf");
    std::size_t at = pdf.rfind("startxref\n");
    ASSERT_NE(at, std::string::npos);
    std::size_t table = std::stoul(pdf.substr(at + 10));
    ASSERT_EQ(pdf.compare(table, 5, "xref\n"), 0) << "startxref " << table;
    std::istringstream in(pdf.substr(table + 5));
    unsigned first = 0, count = 0;
    in >> first >> count;
    ASSERT_EQ(first, 0u);
    ASSERT_GT(count, 10u);
    std::string line;
    std::getline(in, line);
    for (unsigned n = 0; n < count; ++n) {
      ASSERT_TRUE(std::getline(in, line)) << n;
      ASSERT_EQ(line.size(), 19u) << n;  // 20 bytes with the line end
      if (n == 0) continue;
      std::size_t offset = std::stoul(line.substr(0, 10));
      std::string want = std::to_string(n) + " 0 obj\n";
      EXPECT_EQ(pdf.compare(offset, want.size(), want), 0) << "object " << n << " at " << offset;
    }
    EXPECT_NE(pdf.find("/Size " + std::to_string(count) + " "), std::string::npos);
  }
}

// Graphics whose Braille patterns are the bytes a PDF string treats specially (the line
// ends, the parentheses, the backslash): the PDF's text is the transcript's, and each
// Braille word lies exactly over its dots.
TEST_F(ZorppaperPdf, BrailleOfAnyPatternIsTheTranscriptsAndAsWideAsItsGraphics) {
  const std::vector<int> patterns = {0x0D, 0x0A, 0x28, 0x29, 0x5C};
  // The columns of a pattern, in both Braille lines of the row: bit 0 the top pixel.
  auto half = [](int p, bool right) {
    static const int kLeft[4] = {0x01, 0x02, 0x04, 0x40}, kRight[4] = {0x08, 0x10, 0x20, 0x80};
    int column = 0;
    for (int y = 0; y < 4; ++y) column |= (p & (right ? kRight : kLeft)[y]) ? 1 << y : 0;
    return column | column << 4;
  };
  std::string log = "\x1b(Gfx)";
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(2 * patterns.size()));
  log += hex;
  std::string braille;
  for (int p : patterns) {
    for (bool right : {false, true}) {
      std::snprintf(hex, sizeof hex, "%02X", half(p, right));
      log += hex;
    }
    char32_t code = 0x2800 + p;
    braille += static_cast<char>(0xE0 | (code >> 12));
    braille += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    braille += static_cast<char>(0x80 | (code & 0x3F));
  }
  writeFile("b.log", log + "\r\nAB\r\n");
  ASSERT_EQ(run({"--pdf", "b.pdf", "--text", "b.txt", "--paper", "a4", "b.log"}), 0);
  EXPECT_EQ(readText("b.txt"), braille + "\n" + braille + "\nAB\n");
  EXPECT_EQ(words(tool(PDFTOTEXT_PATH, {"-raw", "b.pdf", "-"})), words(readText("b.txt")));

  // Each word's box: the Braille words 10 dots wide from the margin, as their columns are.
  std::string boxes = tool(PDFTOTEXT_PATH, {"-bbox", "b.pdf", "-"});
  const double dot = A4WIDTH / PAGEDOTS;
  int seen = 0;
  for (std::size_t at = boxes.find("<word "); at != std::string::npos;
       at = boxes.find("<word ", at + 1)) {
    auto value = [&](const char* name) {
      std::size_t v = boxes.find(std::string(name) + "=\"", at);
      return std::stod(boxes.substr(v + std::strlen(name) + 2));
    };
    std::size_t close = boxes.find('>', at);
    std::string text = boxes.substr(close + 1, boxes.find("</word>", at) - close - 1);
    if (text != braille) continue;
    ++seen;
    EXPECT_NEAR(value("xMin"), MARGIN * dot, 0.01) << boxes;
    EXPECT_NEAR(value("xMax") - value("xMin"), 2.0 * patterns.size() * dot, 0.01) << boxes;
  }
  EXPECT_EQ(seen, 2) << boxes;

  // A line end in a literal string reads as a line feed whatever it was (a reader may
  // keep it as it is): the text's strings hold none unescaped.
  std::string pdf = readText("b.pdf");
  int strings = 0;
  for (std::size_t at = pdf.find("stream\n"); at != std::string::npos;
       at = pdf.find("stream\n", at + 1)) {
    std::size_t end = pdf.find("\nendstream", at);
    if (end == std::string::npos) break;
    std::vector<BYTE> plain(1 << 20);
    uLongf size = plain.size();
    if (uncompress(plain.data(), &size, reinterpret_cast<const Bytef*>(pdf.data() + at + 7),
                   end - at - 7) != Z_OK)
      continue;
    std::string content(plain.begin(), plain.begin() + static_cast<long>(size));
    for (std::size_t t = content.find("Td ("); t != std::string::npos;
         t = content.find("Td (", t + 1)) {
      ++strings;
      for (std::size_t i = t + 4; i < content.size() && content[i] != ')'; ++i) {
        if (content[i] == '\\') {
          ++i;
          continue;
        }
        EXPECT_NE(content[i], '\r') << "a raw carriage return in a string";
        EXPECT_NE(content[i], '\n') << "a raw line feed in a string";
      }
    }
  }
  EXPECT_EQ(strings, 3);
}

}  // namespace
